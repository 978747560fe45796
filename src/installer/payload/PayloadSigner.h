#pragma once

#include "platform/VantrelError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace vantrel {

// A refusal of the payload tool: a key it cannot use, a version or a folder
// it will not sign.
class PayloadToolError : public VantrelError
{
public:
    explicit PayloadToolError(QString message)
        : m_message(std::move(message))
    { }
    QString userMessage() const override { return m_message; }

private:
    QString m_message;
};

// The maker's Ed25519 release key, read from a PEM file named by the person
// who signs; no key is ever kept with the sources.
class PayloadSigningKey
{
public:
    // Throws PayloadToolError when the file cannot be read or holds no
    // Ed25519 private key.
    static PayloadSigningKey load(const QString &pemFile);
    ~PayloadSigningKey();
    PayloadSigningKey(PayloadSigningKey &&) noexcept;
    PayloadSigningKey &operator=(PayloadSigningKey &&) noexcept;

    // The 32 bytes of the public key; its Base64 is the build value.
    QByteArray publicKey() const;
    // The 64-byte signature of `message`.
    QByteArray sign(QByteArrayView message) const;

private:
    struct Key;
    explicit PayloadSigningKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> m_key;
};

// Lists every entry of the application folder in "manifest.json" (version
// `version`, this application's identifier) and signs it in "manifest.sig",
// replacing both where they stand. Refuses, with nothing written, a version
// that is not dotted numbers and any folder that the installer's check would
// refuse; throws PayloadToolError or InstallationError naming the entry.
void signPayload(const PayloadSigningKey &key, const QString &version, const QString &folder);

} // namespace vantrel
