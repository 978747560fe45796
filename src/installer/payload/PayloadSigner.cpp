/*
 * Lists an application folder in a manifest, signs that list with an Ed25519 key loaded from a PEM
 * file, and stores both in the folder. `signPayload` builds the entries from a walk of the tree,
 * checks their paths, then serializes once and uses those bytes for both the file and the
 * signature. It ends by running `SetupTrust::verify` with the public half of the same key. If that
 * check throws, both files are unlinked and the exception goes on to the caller.
 */
#include "installer/payload/PayloadSigner.h"

#include "installer/model/InstallationError.h"
#include "installer/model/PayloadManifest.h"
#include "installer/model/PayloadTree.h"
#include "installer/model/SetupTrust.h"
#include "platform/Sha256.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace vantrel {

namespace {

struct SignerKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct SignerDigestFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes `bytes` as the new file `name` of the open folder, mode 0644,
// replacing what stood there without following a link.
void writeIntoFolder(
    int folder, const QString &folderPath, const QString &name, const QByteArray &bytes)
{
    const QByteArray fileName = name.toUtf8();
    // Removing the name first means that a link standing there is itself removed and its target
    // left alone. ENOENT is the ordinary case of a folder not signed before.
    if (::unlinkat(folder, fileName.constData(), 0) != 0 && errno != ENOENT)
        throw PayloadToolError(folderPath + u'/' + name + QStringLiteral(" cannot be replaced: ")
            + systemError(errno));
    // O_EXCL makes the open fail if the name has come back since the removal, instead of writing
    // into whatever now stands there.
    const PayloadDescriptor file(::openat(
        folder, fileName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // The mode given to `openat` is cut by the process's umask: with 077, 0644 would become 0600.
    // `fchmod` sets the intended bits whatever the umask.
    if (!file.isOpen() || ::fchmod(file.get(), 0644) != 0)
        throw PayloadToolError(
            folderPath + u'/' + name + QStringLiteral(" cannot be written: ") + systemError(errno));
    qsizetype written = 0;
    // `write` may take fewer bytes than offered, so the loop goes on from `written`; empty input
    // leaves an empty file.
    while (written < bytes.size()) {
        const ssize_t n
            = ::write(file.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw PayloadToolError(folderPath + u'/' + name + QStringLiteral(" cannot be written: ")
                + systemError(errno));
        written += n;
    }
}

} // namespace

// Defined here so that the header needs no OpenSSL types.
struct PayloadSigningKey::Key
{
    std::unique_ptr<EVP_PKEY, SignerKeyFree> key;
};

PayloadSigningKey::PayloadSigningKey(std::unique_ptr<Key> key)
    : m_key(std::move(key))
{ }
// The destructor and the moves are defaulted here, where `Key` is complete, because `unique_ptr`
// must be able to delete it. A moved-from object holds no key, so `publicKey` and `sign` must not
// be called on it.
PayloadSigningKey::~PayloadSigningKey() = default;
PayloadSigningKey::PayloadSigningKey(PayloadSigningKey &&) noexcept = default;
PayloadSigningKey &PayloadSigningKey::operator=(PayloadSigningKey &&) noexcept = default;

PayloadSigningKey PayloadSigningKey::load(const QString &pemFile)
{
    std::FILE *file = std::fopen(QFile::encodeName(pemFile).constData(), "rb");
    if (!file)
        throw PayloadToolError(pemFile + QStringLiteral(" cannot be read: ") + systemError(errno));
    // With no callback and no pass phrase given, OpenSSL falls back on its own prompt for an
    // encrypted PEM file.
    std::unique_ptr<EVP_PKEY, SignerKeyFree> key(
        PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    // Closed before the key is judged, so the refusal below does not leave the file open.
    std::fclose(file);
    // Covers both a file that yields no private key and one that holds another kind, such as RSA.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw PayloadToolError(pemFile + QStringLiteral(" holds no Ed25519 private key"));
    auto holder = std::make_unique<Key>();
    holder->key = std::move(key);
    return PayloadSigningKey(std::move(holder));
}

QByteArray PayloadSigningKey::publicKey() const
{
    QByteArray raw(32, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written, which is why it is
    // tested afterwards.
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(
            m_key->key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length)
            != 1
        || length != 32)
        throw PayloadToolError(
            QStringLiteral("the public key cannot be read from the private key"));
    return raw;
}

QByteArray PayloadSigningKey::sign(QByteArrayView message) const
{
    const std::unique_ptr<EVP_MD_CTX, SignerDigestFree> context(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // The tests run in order, so a null context is not used. No digest is named, matching
    // `signatureHolds`, and a length other than 64 would fail the installer's size test.
    if (!context
        || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key->key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()),
               &length, reinterpret_cast<const unsigned char *>(message.data()),
               size_t(message.size()))
            != 1
        || length != 64)
        throw PayloadToolError(QStringLiteral("the manifest cannot be signed"));
    return signature;
}

void signPayload(const PayloadSigningKey &key, const QString &version, const QString &folder)
{
    // Tested before the folder is opened, so a bad version costs no walk and no hashing.
    if (!PayloadManifest::isVersion(version))
        throw PayloadToolError(
            QStringLiteral("the version \"%1\" is not dotted numbers (such as 1.2.0)")
                .arg(version));
    const PayloadDescriptor top = openPayloadTop(folder);
    if (!top.isOpen())
        throw PayloadToolError(folder + QStringLiteral(" is not a folder, or is a link"));

    PayloadManifest manifest;
    manifest.identifier = SetupTrust::bundleIdentifier();
    manifest.version = version;
    walkPayloadTree(top.get(), [&](const PayloadTreeEntry &found) {
        PayloadEntry entry;
        entry.path = found.path;
        entry.type = found.type;
        // Keeps only the ordinary permission bits, while `verify` compares the special ones too;
        // an entry with setuid, for example, is therefore refused by the closing check.
        entry.mode = int(found.status.st_mode & 0777);
        if (found.type == PayloadEntry::Type::link) {
            entry.target = QString::fromUtf8(found.linkText);
        } else if (found.type == PayloadEntry::Type::file) {
            entry.size = qint64(found.status.st_size);
            // Uses the same hash and the same `hexString` form that `verify` compares by default;
            // the two must change together.
            const QByteArray digest = sha256OfOpenFile(found.fd);
            if (digest.isEmpty())
                throw PayloadToolError(found.path + QStringLiteral(": cannot be read"));
            entry.sha256 = hexString(digest);
        }
        manifest.entries.append(entry);
        return true;
    });
    // Comes before the first write, so a fault in the paths leaves an earlier manifest and
    // signature as they were.
    const QString fault = payloadEntriesFault(manifest.entries);
    if (!fault.isEmpty())
        throw InstallationError(InstallationError::Case::invalidSignature, fault);

    // Serialized once: the signature covers these exact bytes, and a second, differently formatted
    // copy would not verify.
    const QByteArray bytes = writePayloadManifest(manifest);
    writeIntoFolder(top.get(), folder, PayloadManifest::fileName(), bytes);
    writeIntoFolder(top.get(), folder, PayloadManifest::signatureFileName(), key.sign(bytes));
    // The last word is the installer's own check: a folder that changed while
    // it was listed is not left signed.
    try {
        // Uses the public half of the signing key, not the release key of the build, so the check
        // does not depend on which key the tool was built with.
        SetupTrust(key.publicKey()).verify(folder);
    } catch (...) {
        ::unlinkat(top.get(), PayloadManifest::signatureFileName().toUtf8().constData(), 0);
        ::unlinkat(top.get(), PayloadManifest::fileName().toUtf8().constData(), 0);
        // Passes on the original exception, so the caller still learns which entry failed and why.
        throw;
    }
}

} // namespace vantrel
