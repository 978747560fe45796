#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;

namespace vantrel {

// SHA-256 on OpenSSL's libcrypto. Digests are written as 64 lower-case
// hexadecimal digits wherever they are stored or compared.
QByteArray sha256Digest(QByteArrayView bytes);
QString sha256Hex(QByteArrayView bytes);
QString sha256Hex(const QString &text); // of the text's UTF-8 bytes
QString hexString(QByteArrayView bytes);

// Incremental hashing for data that arrives in pieces.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    // A copy continues from the same point: a long input's state can be kept
    // at a boundary and resumed when only what follows it changes.
    Sha256(const Sha256 &other);
    Sha256 &operator=(const Sha256 &) = delete;

    void update(QByteArrayView bytes);
    QByteArray finalize(); // 32 bytes; the hasher starts over afterwards

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// Hashes everything a device yields, reading 1 MiB at a time. Returns an
// empty array if the device fails to read.
QByteArray sha256Digest(QIODevice &device);
// Hashes a file by path; empty if it cannot be opened or read.
QByteArray sha256DigestOfFile(const QString &path);

} // namespace vantrel
