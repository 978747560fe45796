#include "TrustTestSupport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vantrel::test {
namespace {

using Case = InstallationError::Case;

class PayloadSigningTest : public SignedPayloadFixture
{ };

// The refusal of signPayload: its message, or nothing when it signed.
std::optional<QString> signingRefusal(
    const PayloadSigningKey &key, const QString &version, const QString &folder)
{
    try {
        signPayload(key, version, folder);
        return std::nullopt;
    } catch (const InstallationError &error) {
        EXPECT_EQ(error.which(), Case::invalidSignature);
        return error.detail();
    } catch (const PayloadToolError &error) {
        return error.userMessage();
    }
}

TEST_F(PayloadSigningTest, SigningRefusesWhatTheCheckWouldRefuseAndWritesNothing)
{
    struct Refused
    {
        const char *name;
        QString version;
        std::function<void(const QString &folder)> change;
        QString message;
    };
    const std::vector<Refused> cases = {
        {"a version with a letter", QStringLiteral("1.x"), {},
            QStringLiteral("\"1.x\" is not dotted numbers")},
        {"an empty version", QString(), {}, QStringLiteral("is not dotted numbers")},
        {"a version with an empty part", QStringLiteral("1..2"), {},
            QStringLiteral("not dotted numbers")},
        {"a pipe", QStringLiteral("1"),
            [](const QString &folder) { makePipe(folder + QStringLiteral("/bin/pipe"), 0644); },
            QStringLiteral("bin/pipe: a special file")},
        {"a setuid program", QStringLiteral("1"),
            [](const QString &folder) { setMode(folder + QStringLiteral("/bin/vantrel"), 04755); },
            QStringLiteral("bin/vantrel: has a setuid")},
        {"a top folder writable by everyone", QStringLiteral("1"),
            [](const QString &folder) { setMode(folder, 0777); },
            QStringLiteral("the top folder: is writable by its group or by others")},
        {"a group-writable library", QStringLiteral("1"),
            [](const QString &folder) {
                setMode(folder + QStringLiteral("/lib/libvantrel.so.2"), 0664);
            },
            QStringLiteral("lib/libvantrel.so.2: is writable by its group or by others")},
        {"a name that is not UTF-8", QStringLiteral("1"),
            [](const QString &folder) {
                std::FILE *file
                    = std::fopen((QFile::encodeName(folder) + "/bin/\xff").constData(), "wb");
                EXPECT_NE(file, nullptr);
                if (file)
                    std::fclose(file);
            },
            QStringLiteral("the name is not UTF-8")},
        {"a link out of the folder", QStringLiteral("1"),
            [](const QString &folder) {
                makeLink("../../elsewhere", folder + QStringLiteral("/bin/out"));
            },
            QStringLiteral("bin/out: the link's target climbs above the top")},
        {"an absolute link", QStringLiteral("1"),
            [](const QString &folder) {
                makeLink("/usr/bin/env", folder + QStringLiteral("/bin/env"));
            },
            QStringLiteral("bin/env: the link's target is absolute")},
        {"a link through a link to \".\"", QStringLiteral("1"),
            [](const QString &folder) {
                makeLink(".", folder + QStringLiteral("/a"));
                makeLink("a/b/c/../../..", folder + QStringLiteral("/escape"));
            },
            QStringLiteral("escape: the link's target passes through \"a\"")},
    };
    int index = 0;
    for (const Refused &refused : cases) {
        SCOPED_TRACE(refused.name);
        const QString folder = root + QStringLiteral("/unsigned-%1").arg(index++);
        writeApplication(folder, "2");
        if (refused.change)
            refused.change(folder);
        const std::optional<QString> message = signingRefusal(*key, refused.version, folder);
        ASSERT_TRUE(message.has_value());
        EXPECT_TRUE(message->contains(refused.message)) << message->toStdString();
        EXPECT_FALSE(DurableFile::entryExists(folder + QStringLiteral("/manifest.json")));
        EXPECT_FALSE(DurableFile::entryExists(folder + QStringLiteral("/manifest.sig")));
    }
}

TEST_F(PayloadSigningTest, TheManifestListsEveryEntryOfTheFolder)
{
    const PayloadManifest manifest = manifestOf(source);
    EXPECT_EQ(manifest.identifier, QStringLiteral("com.halvorsett.vantrel"));
    EXPECT_EQ(manifest.version, QStringLiteral("1.0.2"));
    QStringList listed;
    for (const PayloadEntry &entry : manifest.entries)
        listed.append(entry.path + u' ' + QString::number(entry.mode, 8));
    EXPECT_EQ(listed,
        QStringList({QStringLiteral("bin 755"), QStringLiteral("bin/vantrel 755"),
            QStringLiteral("lib 755"), QStringLiteral("lib/libvantrel.so 777"),
            QStringLiteral("lib/libvantrel.so.2 644"), QStringLiteral("private 750"),
            QStringLiteral("private/key 600"), QStringLiteral("share 755"),
            QStringLiteral("share/doc 755"), QStringLiteral("share/doc/README 444")}));
    EXPECT_EQ(manifest.entries[1].sha256, sha256Hex(QByteArrayView("vantrel build 2\n")));
    EXPECT_EQ(manifest.entries[3].target, QStringLiteral("libvantrel.so.2"));
    EXPECT_EQ(contents(source + QStringLiteral("/manifest.sig")).size(), 64);
}

TEST_F(PayloadSigningTest, SigningAgainReplacesTheManifestOfAChangedFolder)
{
    put(source + QStringLiteral("/share/doc/NEWS"), "news");
    EXPECT_EQ(verdictOf(trust(), source).which, Case::invalidSignature);
    signPayload(*key, QStringLiteral("1.0.3"), source);
    EXPECT_EQ(verdictOf(trust(), source).which, std::nullopt);
    EXPECT_EQ(manifestOf(source).version, QStringLiteral("1.0.3"));
}

TEST_F(PayloadSigningTest, OnlyAnEd25519PrivateKeyIsAccepted)
{
    writeThrowawayKey(root + QStringLiteral("/exchange.pem"), EVP_PKEY_X25519);
    put(root + QStringLiteral("/garbage.pem"), "-----BEGIN PRIVATE KEY-----\nAAAA\n");
    for (const QString &file : {root + QStringLiteral("/exchange.pem"),
             root + QStringLiteral("/garbage.pem"), root + QStringLiteral("/missing.pem")}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_THROW(PayloadSigningKey::load(file), PayloadToolError);
    }
}

TEST(PayloadManifestTest, WhatIsReadIsWrittenToTheSameBytes)
{
    PayloadManifest manifest;
    manifest.identifier = QStringLiteral("com.halvorsett.vantrel");
    manifest.version = QStringLiteral("2.10.0");
    manifest.entries = {{QStringLiteral("bin"), PayloadEntry::Type::folder, 0755, 0, {}, {}},
        {QStringLiteral("bin/caf\u00e9"), PayloadEntry::Type::file, 0644, 5,
            sha256Hex(QByteArrayView("hello")), {}},
        {QStringLiteral("current"), PayloadEntry::Type::link, 0777, 0, {}, QStringLiteral("bin")}};
    const QByteArray bytes = writePayloadManifest(manifest);
    EXPECT_EQ(readPayloadManifest(bytes), manifest);
    EXPECT_EQ(writePayloadManifest(*readPayloadManifest(bytes)), bytes);
}

TEST(PayloadManifestTest, ReadingRefusesEveryOtherShape)
{
    const QByteArray digest = sha256Hex(QByteArrayView()).toUtf8();
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"[]", QStringLiteral("not a JSON object")},
        {R"({"version": "1", "entries": [], "extra": 1})", QStringLiteral("unknown key \"extra\"")},
        {R"({"identifier": 7, "version": "1", "entries": []})",
            QStringLiteral("\"identifier\" is not a string")},
        {R"({"entries": []})", QStringLiteral("\"version\" is missing")},
        {R"({"version": "1.0-beta", "entries": []})", QStringLiteral("not dotted numbers")},
        {R"({"version": "1"})", QStringLiteral("\"entries\" is missing")},
        {R"({"version": "1", "entries": {}})", QStringLiteral("not an array")},
        {R"({"version": "1", "entries": [3]})", QStringLiteral("entry 0: not an object")},
        {R"({"version": "1", "entries": [{"path": "a", "type": "pipe", "mode": 420}]})",
            QStringLiteral("unknown type \"pipe\"")},
        {R"({"version": "1", "entries": [{"path": "a", "type": "folder", "mode": -1}]})",
            QStringLiteral("not within 0 and 0777")},
        {R"({"version": "1", "entries": [{"path": "a", "type": "folder", "mode": 493.5}]})",
            QStringLiteral("\"mode\" is not an integer")},
        {R"({"version": "1", "entries": [{"path": "a", "type": "folder", "mode": 493, "size": 1}]})",
            QStringLiteral("unknown key \"size\"")},
        {R"({"version": "1", "entries": [{"path": "a", "type": "file", "mode": 420, "size": -1, "sha256": ")"
                + digest + R"("}]})",
            QStringLiteral("\"size\" is negative")},
        {R"({"version": "1", "entries": [{"path": "a", "type": "file", "mode": 420, "size": 0, "sha256": ")"
                + digest.toUpper() + R"("}]})",
            QStringLiteral("64 lower-case hexadecimal digits")},
        {R"({"version": "1", "entries": [{"path": "a", "type": "link", "mode": 511}]})",
            QStringLiteral("\"target\" is missing")},
        {"{\"version\": \"1\", \"entries\": [], \"identifier\": \"\xff\"}",
            QStringLiteral("not JSON")},
    };
    for (const auto &[bytes, why] : cases) {
        SCOPED_TRACE(bytes.toStdString());
        QString whyNot;
        EXPECT_EQ(readPayloadManifest(bytes, &whyNot), std::nullopt);
        EXPECT_TRUE(whyNot.contains(why)) << whyNot.toStdString();
    }
}

} // namespace
} // namespace vantrel::test
