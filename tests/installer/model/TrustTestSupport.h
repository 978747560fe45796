#pragma once

// Signed application folders for the trust check's tests: throwaway keys made
// with libcrypto, a signed payload, and ways to rewrite its manifest.

#include "InstallerTestSupport.h"

#include "installer/model/PayloadManifest.h"
#include "installer/model/PayloadTree.h"
#include "installer/model/SetupTrust.h"
#include "installer/payload/PayloadSigner.h"
#include "platform/Sha256.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <ftw.h>
#include <sys/stat.h>

namespace vantrel::test {

// Writes a fresh private key of `type` (Ed25519 unless told) as PEM.
inline void writeThrowawayKey(const QString &pemFile, int type = EVP_PKEY_ED25519)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(type, nullptr);
    ASSERT_NE(context, nullptr);
    EVP_PKEY *key = nullptr;
    const bool made = EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1;
    EVP_PKEY_CTX_free(context);
    ASSERT_TRUE(made);
    std::FILE *file = std::fopen(QFile::encodeName(pemFile).constData(), "wb");
    ASSERT_NE(file, nullptr);
    const bool written
        = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    EVP_PKEY_free(key);
    ASSERT_TRUE(written);
}

// The verdict of a check: nothing when it passes, else the case and detail.
struct TrustVerdict
{
    std::optional<InstallationError::Case> which;
    QString detail;
};

inline TrustVerdict verdictOf(const SetupTrust &trust, const QString &folder)
{
    try {
        trust.verify(folder);
        return {};
    } catch (const InstallationError &error) {
        return {error.which(), error.detail()};
    }
}

inline const char *caseName(std::optional<InstallationError::Case> which)
{
    if (!which)
        return "passes";
    switch (*which) {
    case InstallationError::Case::rollback:
        return "rollback";
    case InstallationError::Case::unsafePath:
        return "unsafePath";
    case InstallationError::Case::unrelatedApp:
        return "unrelatedApp";
    case InstallationError::Case::invalidSignature:
        return "invalidSignature";
    case InstallationError::Case::locationUnavailable:
        return "locationUnavailable";
    }
    return "?";
}

inline QString fileMode(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    return QString::number(status.st_mode & 07777, 8);
}

// Flips one byte of a file, keeping its permission bits.
inline void changeOneByte(const QString &path, qint64 offset = 0)
{
    struct stat status;
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(offset));
    char byte = 0;
    ASSERT_TRUE(file.getChar(&byte));
    ASSERT_TRUE(file.seek(offset));
    ASSERT_TRUE(file.putChar(char(byte ^ 0x20)));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), status.st_mode & 07777), 0);
}

inline void setMode(const QString &path, mode_t mode)
{
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

inline void makePipe(const QString &path, mode_t mode)
{
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

inline void makeLink(const QByteArray &text, const QString &path)
{
    ASSERT_EQ(::symlink(text.constData(), QFile::encodeName(path).constData()), 0)
        << path.toStdString();
}

// A signed payload (build "2", version 1.0.2) and two throwaway keys; the
// trust check over the signing key counts the files it hashes.
class SignedPayloadFixture : public InstallerFixture
{
public:
    std::optional<PayloadSigningKey> key;
    std::optional<PayloadSigningKey> otherKey;
    std::shared_ptr<std::atomic<int>> hashes = std::make_shared<std::atomic<int>>(0);

    void SetUp() override
    {
        InstallerFixture::SetUp();
        if (HasFatalFailure())
            return;
        writeThrowawayKey(root + QStringLiteral("/release.pem"));
        writeThrowawayKey(root + QStringLiteral("/other.pem"));
        if (HasFatalFailure())
            return;
        key.emplace(PayloadSigningKey::load(root + QStringLiteral("/release.pem")));
        otherKey.emplace(PayloadSigningKey::load(root + QStringLiteral("/other.pem")));
        signPayload(*key, QStringLiteral("1.0.2"), source);
    }

    // Some cases make names that are not UTF-8, which QTemporaryDir cannot
    // remove by name: the scratch tree goes byte by byte first.
    void TearDown() override
    {
        ::nftw(
            QFile::encodeName(root).constData(),
            [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
        InstallerFixture::TearDown();
    }

    SetupTrust trustWith(QByteArray publicKey) const
    {
        return SetupTrust(std::move(publicKey), [counter = hashes](int fd) {
            ++*counter;
            return sha256OfOpenFile(fd);
        });
    }
    SetupTrust trust() const { return trustWith(key->publicKey()); }

    // A copy of the signed payload, modes and links kept.
    QString copyOfPayload(const QString &name)
    {
        const QString copy = root + u'/' + name;
        copyFolderTree(source, copy);
        return copy;
    }

    static PayloadManifest manifestOf(const QString &folder)
    {
        const std::optional<PayloadManifest> manifest
            = readPayloadManifest(contents(folder + u'/' + PayloadManifest::fileName()));
        EXPECT_TRUE(manifest.has_value());
        return manifest.value_or(PayloadManifest {});
    }

    // Writes `manifest` into the folder and signs its bytes with `signer`.
    static void writeSigned(
        const QString &folder, const PayloadManifest &manifest, const PayloadSigningKey &signer)
    {
        const QByteArray bytes = writePayloadManifest(manifest);
        put(folder + u'/' + PayloadManifest::fileName(), bytes);
        put(folder + u'/' + PayloadManifest::signatureFileName(), signer.sign(bytes));
    }
};

} // namespace vantrel::test
