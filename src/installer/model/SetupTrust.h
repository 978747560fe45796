#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>

namespace vantrel {

// Decides whether an application folder is the maker's own, untouched build.
// The folder carries its proof: "manifest.json" names the application and
// lists every entry below the top (type, permission bits, size and SHA-256 of
// a file, text of a link), and "manifest.sig" is the Ed25519 signature of the
// manifest's exact bytes by the maker's release key.
//
// `verify` refuses with InstallationError: unrelatedApp for a folder that is
// not this application (checked before any signature work or hashing),
// invalidSignature for one whose proof does not hold. It hashes every file
// on every call, writes nothing, holds no mutable state and may run on any
// thread; it is the installation engine's verification callback as it stands.
class SetupTrust
{
public:
    // The SHA-256 of every byte of an open file, or empty when it cannot be
    // read; tests count the calls.
    using FileHasher = std::function<QByteArray(int fd)>;

    // Trusts folders signed with the release key of this build; a build
    // without one trusts nothing.
    SetupTrust();
    // `publicKey`: the 32 bytes of an Ed25519 public key; anything else
    // trusts nothing.
    explicit SetupTrust(QByteArray publicKey, FileHasher hasher = {});

    void verify(const QString &folder) const;
    void operator()(const QString &folder) const { verify(folder); }

    // "com.halvorsett.vantrel".
    static QString bundleIdentifier();
    // The release key compiled into this build, or empty when it has none.
    static QByteArray releasePublicKey();
    // The 32 bytes that strict Base64 text stands for, or empty when it is
    // not that.
    static QByteArray decodePublicKey(QStringView base64);

private:
    QByteArray m_publicKey;
    FileHasher m_hasher;
};

} // namespace vantrel
