/*
 * Computes SHA-256 through OpenSSL, in one call for bytes and text, or in pieces for devices and
 * files. The pieces pass through a Sha256 object, which owns its OpenSSL context and copies it
 * when the object is copied. Failed set-up, copying or one-shot hashing throws, while an
 * unreadable device or file gives an empty array.
 */
#include "platform/Sha256.h"

#include <QFile>
#include <QIODevice>

#include <openssl/evp.h>

#include <stdexcept>

namespace vantrel {

namespace {

// The SHA-256 implementation, looked up once: a one-shot digest by name
// would look it up again on every call, a cost comparable to hashing a few
// kilobytes.
const EVP_MD *sha256Implementation()
{
    // The fetched reference is never released, as it serves the whole process. If the fetch fails,
    // OpenSSL's built-in handle is used instead.
    static const EVP_MD *const md = [] {
        const EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return md;
}

} // namespace

struct Sha256::Context
{
    EVP_MD_CTX *ctx = nullptr;
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    m_context->ctx = EVP_MD_CTX_new();
    if (!m_context->ctx || EVP_DigestInit_ex(m_context->ctx, sha256Implementation(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is unavailable");
}

Sha256::Sha256(const Sha256 &other)
    : m_context(std::make_unique<Context>())
{
    m_context->ctx = EVP_MD_CTX_new();
    if (!m_context->ctx || EVP_MD_CTX_copy_ex(m_context->ctx, other.m_context->ctx) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // freeing null is harmless.
        EVP_MD_CTX_free(m_context->ctx);
        throw std::runtime_error("SHA-256 is unavailable");
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context->ctx);
}

void Sha256::update(QByteArrayView bytes)
{
    // An empty view may carry a null pointer, and adding no bytes leaves the hash unchanged.
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_context->ctx, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::finalize()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx, reinterpret_cast<unsigned char *>(digest.data()), &length);
    // A finished context takes no more data until it is initialised again.
    EVP_DigestInit_ex(m_context->ctx, sha256Implementation(), nullptr);
    return digest;
}

namespace {

// The caller provides room for 32 bytes at the digest pointer.
void digestInto(QByteArrayView bytes, unsigned char *digest)
{
    unsigned int length = 0;
    if (EVP_Digest(
            bytes.data(), size_t(bytes.size()), digest, &length, sha256Implementation(), nullptr)
        != 1)
        throw std::runtime_error("SHA-256 is unavailable");
}

} // namespace

QByteArray sha256Digest(QByteArrayView bytes)
{
    QByteArray digest(32, Qt::Uninitialized);
    digestInto(bytes, reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

QString hexString(QByteArrayView bytes)
{
    static constexpr char16_t digits[] = u"0123456789abcdef";
    QString hex(bytes.size() * 2, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(hex.data());
    for (const char byte : bytes) {
        // Plain char may be signed, and a negative value would index outside the digits. Byte 0xA7
        // gives 10 and 7, written "a7".
        const auto value = static_cast<unsigned char>(byte);
        *out++ = digits[value >> 4];
        *out++ = digits[value & 15];
    }
    return hex;
}

QString sha256Hex(QByteArrayView bytes)
{
    unsigned char digest[32];
    digestInto(bytes, digest);
    return hexString(QByteArrayView(reinterpret_cast<const char *>(digest), 32));
}

QString sha256Hex(const QString &text)
{
    return sha256Hex(QByteArrayView(text.toUtf8()));
}

QByteArray sha256Digest(QIODevice &device)
{
    constexpr qint64 kReadSize = 1 << 20;
    Sha256 hasher;
    QByteArray buffer(kReadSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(buffer.data(), kReadSize);
        // A failed read discards what was hashed so far. Empty input differs: it still gives a
        // 32-byte digest.
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hasher.update(QByteArrayView(buffer.constData(), n));
    }
    return hasher.finalize();
}

QByteArray sha256DigestOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return sha256Digest(file);
}

} // namespace vantrel
