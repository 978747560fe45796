/*
 * Checks an application folder against the signed manifest it carries and throws InstallationError
 * at the first thing that does not fit. `verify` opens the folder once and reads the manifest into
 * one buffer, which is both parsed and checked against the signature, so the list it acts on is
 * the list that was signed. The steps go from cheap to costly: shape and identifier, the
 * signature, the listed paths, and last the walk that hashes files. The walk refuses what the
 * manifest does not list, and a closing pass refuses what the walk did not meet.
 */
#include "installer/model/SetupTrust.h"

#include "installer/model/InstallationError.h"
#include "installer/model/PayloadManifest.h"
#include "installer/model/PayloadTree.h"
#include "platform/Sha256.h"
#include "platform/JsonCoding.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>

namespace vantrel {

namespace {

using Case = InstallationError::Case;
using Type = PayloadEntry::Type;

// `[[noreturn]]` matters to the switches in `verify`: their refusing cases have no `break`, so a
// `refuse` that returned would fall into the next case and on into the later steps.
[[noreturn]] void refuse(Case which, const QString &detail)
{
    throw InstallationError(which, detail);
}

enum class SmallRead { read, missing, notRegular, tooLarge };

// Reads the whole of the regular file `name` in the open folder, up to
// `limit` bytes, never following a link and never waiting.
SmallRead readSmallFile(int folder, const QString &name, qint64 limit, QByteArray &bytes)
{
    // A failed open is told apart by `errno`, so nothing that could change it may come between
    // this line and the test.
    const PayloadDescriptor file = openPayloadEntry(folder, name.toUtf8());
    if (!file.isOpen())
        return errno == ENOENT ? SmallRead::missing : SmallRead::notRegular;
    struct stat status;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return SmallRead::notRegular;
    // Refusing by the reported size first avoids allocating a buffer for a huge file.
    if (status.st_size > limit)
        return SmallRead::tooLarge;
    // One byte beyond the limit tells a file that grew since its status.
    bytes.resize(qsizetype(status.st_size) + 1);
    qint64 total = 0;
    for (;;) {
        // A full buffer means the file has outgrown its status. With a limit of 64 and a reported
        // size of 10, the buffer starts at 11 bytes and grows to 23, 47 and then 65; once the 65th
        // byte has been read, the file is refused as too large.
        if (total == bytes.size()) {
            if (total > limit)
                return SmallRead::tooLarge;
            bytes.resize(qsizetype(std::min<qint64>(limit + 1, total * 2 + 1)));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SmallRead::notRegular;
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > limit)
        return SmallRead::tooLarge;
    // Drops the spare room, so that the caller gets exactly the file's bytes; the signature is
    // checked over them and its own length is compared.
    bytes.truncate(qsizetype(total));
    return SmallRead::read;
}

// OpenSSL objects must go back through their own free functions; these deleters let a `unique_ptr`
// do that on every return path.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

bool signatureHolds(
    const QByteArray &publicKey, const QByteArray &signature, const QByteArray &message)
{
    // A key that OpenSSL does not accept gives null here, which the test below reports as a
    // signature that does not hold.
    const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519,
        nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
        size_t(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the message itself: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL may also return a negative value for an error, which would
    // count as true in a plain test.
    return EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char *>(signature.constData()),
               size_t(signature.size()),
               reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
        == 1;
}

QString typeText(Type type)
{
    switch (type) {
    case Type::file:
        return QStringLiteral("a file");
    case Type::folder:
        return QStringLiteral("a folder");
    case Type::link:
        return QStringLiteral("a link");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can point out a type added later.
    return {};
}

// Compares one entry met on disk with the manifest's word for it.
void judgeEntry(
    const PayloadTreeEntry &found, const PayloadEntry &listed, const SetupTrust::FileHasher &hasher)
{
    // `refuse` throws, so each check below may rely on the ones before it: once the types agree,
    // testing `listed.type` also settles what was found.
    const auto differs = [&](const QString &what) {
        refuse(Case::invalidSignature, found.path + QStringLiteral(": ") + what);
    };
    if (found.type != listed.type)
        differs(QStringLiteral("type differs (%1 where the manifest lists %2)")
                    .arg(typeText(found.type), typeText(listed.type)));
    // The mask includes the setuid, setgid and sticky bits. A file listed as 755 that is 4755 on
    // disk is refused, although its ordinary permissions agree.
    if (int(found.status.st_mode & 07777) != listed.mode)
        differs(QStringLiteral("permission bits differ (%1 where the manifest lists %2)")
                    .arg(QString::number(found.status.st_mode & 07777, 8),
                        QString::number(listed.mode, 8)));
    // A folder has nothing more to compare here; what it contains arrives as entries of its own.
    if (listed.type == Type::link) {
        if (QString::fromUtf8(found.linkText) != listed.target)
            differs(QStringLiteral("link target differs"));
    } else if (listed.type == Type::file) {
        // Comes before hashing, so a file of the wrong length is refused without being read.
        if (qint64(found.status.st_size) != listed.size)
            differs(QStringLiteral("size differs"));
        // Hashes through the descriptor the walk supplies, not through a path that would have to
        // be looked up again.
        const QByteArray digest = hasher(found.fd);
        if (digest.isEmpty())
            differs(QStringLiteral("cannot be read"));
        if (hexString(digest) != listed.sha256)
            differs(QStringLiteral("SHA-256 differs"));
    }
}

} // namespace

SetupTrust::SetupTrust()
    : SetupTrust(releasePublicKey())
{ }

// An empty `hasher` is replaced here, so `verify` can call `m_hasher` without testing it. The
// key's length is not judged until `verify` needs it.
SetupTrust::SetupTrust(QByteArray publicKey, FileHasher hasher)
    : m_publicKey(std::move(publicKey))
    , m_hasher(hasher ? std::move(hasher) : FileHasher(sha256OfOpenFile))
{ }

// `signPayload` writes this value and `verify` compares with it, so changing it makes folders
// signed earlier fail as unrelatedApp.
QString SetupTrust::bundleIdentifier()
{
    return QStringLiteral("com.halvorsett.vantrel");
}

// A build value that does not decode to 32 bytes comes back empty, and `verify` then refuses at
// its signature step.
QByteArray SetupTrust::releasePublicKey()
{
    return decodePublicKey(QStringLiteral(VANTREL_RELEASE_PUBLIC_KEY));
}

QByteArray SetupTrust::decodePublicKey(QStringView base64)
{
    std::optional<QByteArray> decoded = decodeCanonicalBase64(base64);
    // Text that decodes to 31 or 33 bytes gives the same empty result as text that does not
    // decode, so callers have one failure to handle.
    if (!decoded || decoded->size() != 32)
        return {};
    return *std::move(decoded);
}

// A normal return is the only sign of acceptance. Everything is read through `top`, so the
// manifest, the signature and the entries come from the same folder even if its path is given to
// another one meanwhile.
void SetupTrust::verify(const QString &folder) const
{
    // 1. A real folder with a manifest of the right shape.
    const PayloadDescriptor top = openPayloadTop(folder);
    if (!top.isOpen())
        refuse(Case::unrelatedApp, folder + QStringLiteral(": not a folder, or a link"));
    QByteArray manifestBytes;
    switch (readSmallFile(
        top.get(), PayloadManifest::fileName(), PayloadManifest::maximumSize, manifestBytes)) {
    case SmallRead::read:
        break;
    case SmallRead::missing:
        refuse(Case::unrelatedApp, PayloadManifest::fileName() + QStringLiteral(": missing"));
    case SmallRead::notRegular:
        refuse(Case::unrelatedApp,
            PayloadManifest::fileName() + QStringLiteral(": not a readable regular file"));
    case SmallRead::tooLarge:
        refuse(Case::unrelatedApp,
            PayloadManifest::fileName() + QStringLiteral(": larger than 16 MiB"));
    }
    QString whyNot;
    const std::optional<PayloadManifest> manifest = readPayloadManifest(manifestBytes, &whyNot);
    if (!manifest)
        refuse(Case::unrelatedApp, PayloadManifest::fileName() + QStringLiteral(": ") + whyNot);

    // 2. This application, and no other.
    if (!manifest->identifier)
        refuse(Case::unrelatedApp, PayloadManifest::fileName() + QStringLiteral(": no identifier"));
    if (*manifest->identifier != bundleIdentifier())
        refuse(Case::unrelatedApp,
            PayloadManifest::fileName()
                + QStringLiteral(": identifier \"%1\" is another "
                                 "application's")
                      .arg(*manifest->identifier));

    // 3. The maker's signature of the manifest's very bytes.
    if (m_publicKey.size() != 32)
        refuse(Case::invalidSignature, QStringLiteral("no release key is configured"));
    QByteArray signature;
    switch (readSmallFile(top.get(), PayloadManifest::signatureFileName(),
        PayloadManifest::signatureSize, signature)) {
    case SmallRead::read:
        break;
    case SmallRead::missing:
        refuse(Case::invalidSignature,
            PayloadManifest::signatureFileName() + QStringLiteral(": missing"));
    case SmallRead::notRegular:
        refuse(Case::invalidSignature,
            PayloadManifest::signatureFileName() + QStringLiteral(": not a readable regular file"));
    // Left to the length test below: `readSmallFile` returns this with the buffer still empty, or
    // holding 65 bytes when the file grew, so the size cannot be 64.
    case SmallRead::tooLarge:
        break;
    }
    if (signature.size() != PayloadManifest::signatureSize)
        refuse(Case::invalidSignature,
            PayloadManifest::signatureFileName() + QStringLiteral(": not 64 bytes"));
    if (!signatureHolds(m_publicKey, signature, manifestBytes))
        refuse(Case::invalidSignature,
            PayloadManifest::signatureFileName()
                + QStringLiteral(": does not verify the manifest with the release key"));

    // 4. Paths and link texts that stay inside the folder.
    const QString fault = payloadEntriesFault(manifest->entries);
    // A valid signature does not show that the paths are well formed, so they are judged
    // separately, before any of them is matched with the disk.
    if (!fault.isEmpty())
        refuse(Case::invalidSignature, fault);

    // 5. The folder holds exactly what the manifest lists.
    QHash<QString, qsizetype> listed;
    listed.reserve(manifest->entries.size());
    // Maps each path to its index, which is also its place in `seen`. If two entries had the same
    // path, the later index would win and the earlier entry would be refused as missing.
    for (qsizetype i = 0; i < manifest->entries.size(); ++i)
        listed.insert(manifest->entries[i].path, i);
    std::vector<bool> seen(size_t(manifest->entries.size()), false);
    walkPayloadTree(top.get(), [&](const PayloadTreeEntry &found) {
        const auto it = listed.constFind(found.path);
        if (it == listed.cend())
            refuse(Case::invalidSignature, found.path + QStringLiteral(": not in the manifest"));
        const PayloadEntry &entry = manifest->entries[*it];
        judgeEntry(found, entry, m_hasher);
        // Set only after `judgeEntry` has returned, so a mark means both found and matching.
        seen[size_t(*it)] = true;
        return true;
    });
    // The walk alone cannot notice an absence. If the manifest lists a, b and c and the disk has a
    // and c, the walk marks 0 and 2, and this loop refuses b as missing.
    for (qsizetype i = 0; i < manifest->entries.size(); ++i) {
        if (!seen[size_t(i)])
            refuse(Case::invalidSignature, manifest->entries[i].path + QStringLiteral(": missing"));
    }
}

} // namespace vantrel
