/*
 * Changes a fresh copy of a signed payload and compares the trust check's verdict and detail with
 * what that change should bring. Most changes are rows of one table, which a single loop runs:
 * prepare alters the copy, and the check judges the folder it returns. Rows about entries often
 * sign the altered manifest again, so the signature passes and a later check has to refuse. The
 * fixture's hashes counter tells whether file contents were reached, which shows the order of the
 * checks. Further tests cover repeated calls, an empty payload and the key's text form.
 */
#include "TrustTestSupport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace vantrel::test {
namespace {

using Case = InstallationError::Case;
using Type = PayloadEntry::Type;

// Adds nothing to the fixture: the name labels the suite, and the case functions take a reference
// to it to reach root, key and otherKey.
class SetupTrustTest : public SignedPayloadFixture
{ };

// Which key the check is configured with.
enum class Configured { signingKey, otherKey, noKey };

// One row of the table. Being an aggregate, it is filled in member order, and a row that leaves
// out configured gets the signing key.
struct TrustCase
{
    const char *name;
    // Changes a fresh copy of the signed payload; returns the folder to check.
    std::function<QString(SetupTrustTest &, const QString &copy)> prepare;
    std::optional<Case> expected;
    // Part of the diagnostic detail that names the entry and the check.
    QString detail;
    Configured configured = Configured::signingKey;
};

// Adds entries to a copy's manifest and signs it again with the release key.
std::function<QString(SetupTrustTest &, const QString &)> withListed(
    std::vector<PayloadEntry> added)
{
    // The entries are captured by value, because the function is kept in a static table long after
    // this call has returned.
    return [added](SetupTrustTest &test, const QString &copy) {
        PayloadManifest manifest = SetupTrustTest::manifestOf(copy);
        for (const PayloadEntry &entry : added)
            manifest.entries.append(entry);
        // The release key signs the extended manifest, so the signature holds and a refusal has to
        // come from the added entries themselves.
        SetupTrustTest::writeSigned(copy, manifest, *test.key);
        return copy;
    };
}

PayloadEntry listedFile(const QString &path)
{
    // An empty file: size 0 and the SHA-256 of no bytes. Nothing is made on disk, so a row such as
    // "ghost/x" also shows that the path is judged before the file is missed.
    return {path, Type::file, 0644, 0, sha256Hex(QByteArrayView()), {}};
}
PayloadEntry listedLink(const QString &path, const QString &target)
{
    return {path, Type::link, 0777, 0, {}, target};
}

// Links made on disk and listed in the signed manifest, as a payload that
// carries them would be.
std::function<QString(SetupTrustTest &, const QString &)> withLinks(
    std::vector<std::pair<QString, QByteArray>> links)
{
    // A target is followed name by name, and what it passes through has to be a listed folder.
    // Take a -> "." and escape -> "a/b/c/../../..": read as text, three steps down and three up
    // end at the top. But a is the top itself, so b and c are only two steps down and the third
    // ".." leaves the folder. The last name may be a link or missing, as in top -> "bin/.././a".
    return [links](SetupTrustTest &test, const QString &copy) {
        std::vector<PayloadEntry> entries;
        for (const auto &[path, target] : links) {
            makeLink(target, copy + u'/' + path);
            // Listed with the same text as on disk, so comparing the two finds no difference and
            // only where the target leads can matter.
            entries.push_back(listedLink(path, QString::fromUtf8(target)));
        }
        return withListed(entries)(test, copy);
    };
}

std::function<QString(SetupTrustTest &, const QString &)> withIdentifier(
    std::optional<QString> identifier)
{
    // No value leaves the manifest without an identifier. It is signed again, so the signature
    // gives no reason to refuse.
    return [identifier](SetupTrustTest &test, const QString &copy) {
        PayloadManifest manifest = SetupTrustTest::manifestOf(copy);
        manifest.identifier = identifier;
        SetupTrustTest::writeSigned(copy, manifest, *test.key);
        return copy;
    };
}

std::function<QString(SetupTrustTest &, const QString &)> withManifestBytes(QByteArray bytes)
{
    // The manifest is not signed again, so the old signature no longer fits. The rows still expect
    // unrelatedApp: the manifest's own content is judged before its signature.
    return [bytes](SetupTrustTest &, const QString &copy) {
        put(copy + u'/' + PayloadManifest::fileName(), bytes);
        return copy;
    };
}

const std::vector<TrustCase> &trustCases()
{
    // Built on the first call and kept. The rows that expect unrelatedApp come first, then
    // invalidSignature, and those that pass come last.
    static const std::vector<TrustCase> cases = {
        // Not this application: decided before any signature work or hashing.
        {"not a folder",
            [](SetupTrustTest &test, const QString &) {
                const QString file = test.root + QStringLiteral("/plain-file");
                put(file, "vantrel build 2\n");
                return file;
            },
            Case::unrelatedApp, QStringLiteral("not a folder")},
        {"a link to a valid copy",
            [](SetupTrustTest &test, const QString &copy) {
                const QString link = test.root + QStringLiteral("/linked-copy");
                makeLink(QFile::encodeName(copy), link);
                return link;
            },
            Case::unrelatedApp, QStringLiteral("a link")},
        {"no manifest",
            [](SetupTrustTest &, const QString &copy) {
                QFile::remove(copy + QStringLiteral("/manifest.json"));
                return copy;
            },
            Case::unrelatedApp, QStringLiteral("manifest.json: missing")},
        {"a manifest that is a link to a valid one",
            [](SetupTrustTest &test, const QString &copy) {
                // Moved out whole, so reading through the link would give the right bytes; only
                // the entry's kind is wrong.
                const QString moved = test.root + QStringLiteral("/moved-manifest.json");
                EXPECT_TRUE(QFile::rename(copy + QStringLiteral("/manifest.json"), moved));
                makeLink(QFile::encodeName(moved), copy + QStringLiteral("/manifest.json"));
                return copy;
            },
            Case::unrelatedApp, QStringLiteral("manifest.json: not a readable regular file")},
        {"a manifest that is a pipe",
            [](SetupTrustTest &, const QString &copy) {
                const QString manifest = copy + QStringLiteral("/manifest.json");
                QFile::remove(manifest);
                // Nothing ever writes to this pipe: an ordinary blocking open for reading would
                // hang the test instead of giving a verdict.
                makePipe(manifest, 0644);
                return copy;
            },
            Case::unrelatedApp, QStringLiteral("manifest.json: not a readable regular file")},
        {"a manifest that is not JSON", withManifestBytes("{\"identifier\": com.halvorsett"),
            Case::unrelatedApp, QStringLiteral("manifest.json: not JSON")},
        {"a manifest of 16 MiB + 1 byte",
            [](SetupTrustTest &, const QString &copy) {
                // Valid JSON but for its size: trailing blanks.
                QByteArray bytes = contents(copy + QStringLiteral("/manifest.json"));
                // Pads to one byte over the limit, 16777217 in all, whatever the size was: a
                // manifest of 1000 bytes would get 16776217 blanks.
                bytes.append(QByteArray(PayloadManifest::maximumSize + 1 - bytes.size(), ' '));
                put(copy + QStringLiteral("/manifest.json"), bytes);
                return copy;
            },
            Case::unrelatedApp, QStringLiteral("larger than 16 MiB")},
        {"a manifest of another shape",
            withManifestBytes(R"({"identifier": "com.halvorsett.vantrel", "version": "1.0",
                "entries": [{"path": "bin", "type": "folder", "mode": 4096}]})"),
            Case::unrelatedApp, QStringLiteral("entry 0: \"mode\" is not within 0 and 0777")},
        {"a manifest without an identifier", withIdentifier(std::nullopt), Case::unrelatedApp,
            QStringLiteral("no identifier")},
        {"another application's identifier, differing in case only",
            withIdentifier(QStringLiteral("com.halvorsett.Vantrel")), Case::unrelatedApp,
            QStringLiteral("\"com.halvorsett.Vantrel\" is another application's")},

        // The signature of the manifest.
        {"no signature",
            [](SetupTrustTest &, const QString &copy) {
                QFile::remove(copy + QStringLiteral("/manifest.sig"));
                return copy;
            },
            Case::invalidSignature, QStringLiteral("manifest.sig: missing")},
        {"a signature of 63 bytes",
            [](SetupTrustTest &, const QString &copy) {
                // The old contents are read before put is called, so overwriting the same file
                // works. The 63 bytes kept are right, which leaves the length as the fault.
                put(copy + QStringLiteral("/manifest.sig"),
                    contents(copy + QStringLiteral("/manifest.sig")).left(63));
                return copy;
            },
            Case::invalidSignature, QStringLiteral("manifest.sig: not 64 bytes")},
        {"a signature that is a pipe",
            [](SetupTrustTest &, const QString &copy) {
                const QString signature = copy + QStringLiteral("/manifest.sig");
                QFile::remove(signature);
                makePipe(signature, 0644);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("manifest.sig: not a readable regular file")},
        {"a signature by another key",
            [](SetupTrustTest &test, const QString &copy) {
                SetupTrustTest::writeSigned(copy, SetupTrustTest::manifestOf(copy), *test.otherKey);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("manifest.sig: does not verify")},
        {"the wrong key configured", [](SetupTrustTest &, const QString &copy) { return copy; },
            Case::invalidSignature, QStringLiteral("manifest.sig: does not verify"),
            Configured::otherKey},
        {"no key configured", [](SetupTrustTest &, const QString &copy) { return copy; },
            Case::invalidSignature, QStringLiteral("no release key"), Configured::noKey},
        {"a byte changed in the manifest",
            [](SetupTrustTest &, const QString &copy) {
                const QString path = copy + QStringLiteral("/manifest.json");
                // One digit becomes another, so the manifest stays valid JSON with the right
                // identifier and only the signature can tell.
                put(path, contents(path).replace("\"1.0.2\"", "\"1.0.3\""));
                return copy;
            },
            Case::invalidSignature, QStringLiteral("manifest.sig: does not verify")},

        // The files against the manifest.
        {"a byte changed in a file",
            [](SetupTrustTest &, const QString &copy) {
                // The size stays as listed, so the hash is what finds the change.
                changeOneByte(copy + QStringLiteral("/bin/vantrel"), 3);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("bin/vantrel: SHA-256 differs")},
        {"a byte changed in a file of a nested folder",
            [](SetupTrustTest &, const QString &copy) {
                changeOneByte(copy + QStringLiteral("/share/doc/README"));
                return copy;
            },
            Case::invalidSignature, QStringLiteral("share/doc/README: SHA-256 differs")},
        {"a file grown by a byte",
            [](SetupTrustTest &, const QString &copy) {
                const QString path = copy + QStringLiteral("/lib/libvantrel.so.2");
                // The hash is wrong as well, but the detail names the size: it is compared first.
                writeFileWithMode(path, contents(path) + "!", 0644);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("lib/libvantrel.so.2: size differs")},
        {"a file added",
            [](SetupTrustTest &, const QString &copy) {
                // The listed entries are still in order here. The check also has to go from the
                // disk to the manifest to find what was added.
                put(copy + QStringLiteral("/share/extra"), "more");
                return copy;
            },
            Case::invalidSignature, QStringLiteral("share/extra: not in the manifest")},
        {"a file removed",
            [](SetupTrustTest &, const QString &copy) {
                QFile::remove(copy + QStringLiteral("/private/key"));
                return copy;
            },
            Case::invalidSignature, QStringLiteral("private/key: missing")},
        {"a file renamed",
            [](SetupTrustTest &, const QString &copy) {
                // A rename leaves one entry unlisted and one missing. The detail expects the
                // unlisted name, so that is reported before the missing one.
                EXPECT_TRUE(QFile::rename(copy + QStringLiteral("/bin/vantrel"),
                    copy + QStringLiteral("/bin/vantrel-2")));
                return copy;
            },
            Case::invalidSignature, QStringLiteral("bin/vantrel-2: not in the manifest")},
        {"a mode changed from 0755 to 0644",
            [](SetupTrustTest &, const QString &copy) {
                // Fewer bits are refused too: they have to equal the listed ones, not just stay
                // within them.
                setMode(copy + QStringLiteral("/bin/vantrel"), 0644);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("bin/vantrel: permission bits differ")},
        {"a setuid bit",
            [](SetupTrustTest &, const QString &copy) {
                // 04755 is 0755 with the setuid bit added. No manifest can list it, as a mode
                // there ends at 0777, and the detail names the special bit rather than a plain
                // difference.
                setMode(copy + QStringLiteral("/bin/vantrel"), 04755);
                return copy;
            },
            Case::invalidSignature,
            QStringLiteral("bin/vantrel: has a setuid, setgid or sticky bit")},
        {"a sticky bit on a folder",
            [](SetupTrustTest &, const QString &copy) {
                setMode(copy + QStringLiteral("/private"), 01750);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("private: has a setuid, setgid or sticky bit")},
        // Bits that let others swap what is installed, signed or not.
        {"the top folder writable by everyone",
            [](SetupTrustTest &, const QString &copy) {
                // The top folder has no entry whose mode could be compared, so its bits are judged
                // by themselves: 0777 & 0022 = 0022, writable by group and others.
                setMode(copy, 0777);
                return copy;
            },
            Case::invalidSignature,
            QStringLiteral("the top folder: is writable by its group or by others (mode 0777)")},
        {"a group-writable file signed as such",
            [](SetupTrustTest &test, const QString &copy) {
                // Disk and signed manifest agree on 0775, so no comparison fails. The rule on
                // write bits refuses it alone: 0775 & 0022 = 0020, the group's.
                setMode(copy + QStringLiteral("/bin/vantrel"), 0775);
                PayloadManifest manifest = SetupTrustTest::manifestOf(copy);
                for (PayloadEntry &entry : manifest.entries) {
                    if (entry.path == u"bin/vantrel")
                        entry.mode = 0775;
                }
                SetupTrustTest::writeSigned(copy, manifest, *test.key);
                return copy;
            },
            Case::invalidSignature,
            QStringLiteral("bin/vantrel: is writable by its group or by others (mode 0775)")},
        {"a world-writable folder signed as such",
            [](SetupTrustTest &test, const QString &copy) {
                setMode(copy + QStringLiteral("/share/doc"), 0757);
                PayloadManifest manifest = SetupTrustTest::manifestOf(copy);
                for (PayloadEntry &entry : manifest.entries) {
                    if (entry.path == u"share/doc")
                        entry.mode = 0757;
                }
                SetupTrustTest::writeSigned(copy, manifest, *test.key);
                return copy;
            },
            Case::invalidSignature,
            QStringLiteral("share/doc: is writable by its group or by others (mode 0757)")},
        {"a file replaced by a link to the same content",
            [](SetupTrustTest &test, const QString &copy) {
                const QString program = copy + QStringLiteral("/bin/vantrel");
                const QString outside = test.root + QStringLiteral("/same-program");
                // Copied out before the original goes. The link then leads to the same bytes, so a
                // check that followed it would find the right hash.
                EXPECT_TRUE(QFile::copy(program, outside));
                EXPECT_TRUE(QFile::remove(program));
                makeLink(QFile::encodeName(outside), program);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("bin/vantrel: type differs")},
        {"a link's text changed",
            [](SetupTrustTest &, const QString &copy) {
                const QString link = copy + QStringLiteral("/lib/libvantrel.so");
                EXPECT_TRUE(QFile::remove(link));
                makeLink("libvantrel.so.3", link);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("lib/libvantrel.so: link target differs")},
        {"a pipe added",
            [](SetupTrustTest &, const QString &copy) {
                // The pipe is unlisted too, but the detail names its kind: special files are
                // refused before a missing listing is reported.
                makePipe(copy + QStringLiteral("/share/pipe"), 0644);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("share/pipe: a special file")},
        {"a pipe swapped in for a file",
            [](SetupTrustTest &, const QString &copy) {
                const QString program = copy + QStringLiteral("/bin/vantrel");
                EXPECT_TRUE(QFile::remove(program));
                makePipe(program, 0755);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("bin/vantrel: a special file")},
        {"a name that is not UTF-8",
            [](SetupTrustTest &, const QString &copy) {
                // The byte e9 starts a three-byte sequence in UTF-8 and nothing follows it. The
                // name goes to fopen as raw bytes, because a path held as a QString would be
                // encoded on the way and lose it.
                const QByteArray name = QFile::encodeName(copy) + "/share/caf\xe9";
                std::FILE *raw = std::fopen(name.constData(), "wb");
                EXPECT_NE(raw, nullptr);
                if (raw)
                    std::fclose(raw);
                return copy;
            },
            Case::invalidSignature, QStringLiteral("the name is not UTF-8")},

        // Listed links that would lead out of the folder.
        {"a link to \"../outside\"", withLinks({{QStringLiteral("up"), "../outside"}}),
            Case::invalidSignature, QStringLiteral("up: the link's target climbs above the top")},
        {"a link to \"/etc/passwd\"", withLinks({{QStringLiteral("lib/passwd"), "/etc/passwd"}}),
            Case::invalidSignature, QStringLiteral("lib/passwd: the link's target is absolute")},
        {"a link through a link to \".\"",
            withLinks({{QStringLiteral("a"), "."}, {QStringLiteral("escape"), "a/b/c/../../.."}}),
            Case::invalidSignature,
            QStringLiteral("escape: the link's target passes through \"a\", which is not a listed "
                           "folder")},
        {"a link through a file", withLinks({{QStringLiteral("share/into"), "../bin/vantrel/x"}}),
            Case::invalidSignature, QStringLiteral("passes through \"bin/vantrel\"")},

        // Listed paths that are not plain relative names.
        {"a path \"../x\"", withListed({listedFile(QStringLiteral("../x"))}),
            Case::invalidSignature, QStringLiteral("../x: the path has a \"..\" component")},
        {"a path \"/x\"", withListed({listedFile(QStringLiteral("/x"))}), Case::invalidSignature,
            QStringLiteral("/x: the path is absolute")},
        {"a path \"bin//b\"", withListed({listedFile(QStringLiteral("bin//b"))}),
            Case::invalidSignature, QStringLiteral("bin//b: the path has an empty component")},
        {"a path \"bin/./b\"", withListed({listedFile(QStringLiteral("bin/./b"))}),
            Case::invalidSignature, QStringLiteral("bin/./b: the path has a \".\" component")},
        {"an empty path", withListed({listedFile(QString())}), Case::invalidSignature,
            QStringLiteral("the path is empty")},
        {"a path listed twice", withListed({listedFile(QStringLiteral("bin/vantrel"))}),
            Case::invalidSignature, QStringLiteral("bin/vantrel: listed twice")},
        {"a path below a link", withListed({listedFile(QStringLiteral("lib/libvantrel.so/x"))}),
            Case::invalidSignature, QStringLiteral("lib/libvantrel.so/x: it lies below a link")},
        {"a path in an unlisted folder", withListed({listedFile(QStringLiteral("ghost/x"))}),
            Case::invalidSignature, QStringLiteral("ghost/x: its folder is not listed")},
        {"the manifest listed as an entry",
            withListed({listedFile(QStringLiteral("manifest.json"))}), Case::invalidSignature,
            QStringLiteral("manifest.json: the manifest's own files")},

        // Folders that pass.
        {"the signed payload as it is", [](SetupTrustTest &, const QString &copy) { return copy; },
            std::nullopt, {}},
        // A link's own bits are always 0777: its target is what is judged.
        {"a signed link inside", withLinks({{QStringLiteral("share/program"), "../bin/vantrel"}}),
            std::nullopt, {}},
        {"links that stay inside, one dangling",
            withLinks({{QStringLiteral("a"), "."}, {QStringLiteral("share/run"), "../bin/vantrel"},
                {QStringLiteral("share/doc/lib"), "../../lib/libvantrel.so"},
                {QStringLiteral("lib/next"), "libvantrel.so.3"},
                {QStringLiteral("top"), "bin/.././a"}}),
            std::nullopt, {}},
    };
    return cases;
}

TEST_F(SetupTrustTest, EachChangeOfASignedPayloadIsRefusedByTheFirstFailingCheck)
{
    int index = 0;
    for (const TrustCase &trustCase : trustCases()) {
        SCOPED_TRACE(trustCase.name);
        // Each case gets a copy of its own, case-0, case-1 and so on, so no change reaches the
        // next case.
        const QString copy = copyOfPayload(QStringLiteral("case-%1").arg(index++));
        const QString folder = trustCase.prepare(*this, copy);
        // The key the check holds, which is not always the one that signed: rows can ask for the
        // other key or for none.
        const QByteArray configured = trustCase.configured == Configured::signingKey
            ? key->publicKey()
            : trustCase.configured == Configured::otherKey ? otherKey->publicKey()
                                                           : QByteArray();
        *hashes = 0;
        // The counter was cleared after the copying and signing, so it holds only what this one
        // check hashes.
        const TrustVerdict verdict = verdictOf(trustWith(configured), folder);
        EXPECT_STREQ(caseName(verdict.which), caseName(trustCase.expected))
            << verdict.detail.toStdString();
        // Many rows share the verdict invalidSignature; the detail ties the refusal to the check
        // the row is about.
        EXPECT_TRUE(verdict.detail.contains(trustCase.detail))
            << verdict.detail.toStdString() << " lacks " << trustCase.detail.toStdString();
        // Another application is recognised from its manifest alone.
        if (trustCase.expected == Case::unrelatedApp) {
            EXPECT_EQ(hashes->load(), 0);
        }
    }
}

TEST_F(SetupTrustTest, AModifiedManifestIsRefusedBeforeAnyFileIsHashed)
{
    // Two faults at once: a path that climbs out and a signature by the wrong key. Either would be
    // refused, so the count of zero is what shows that no file content was read first.
    PayloadManifest manifest = manifestOf(source);
    manifest.entries.append(listedFile(QStringLiteral("../x")));
    writeSigned(source, manifest, *otherKey);
    EXPECT_EQ(verdictOf(trust(), source).which, Case::invalidSignature);
    EXPECT_EQ(hashes->load(), 0);
}

// Every entry's bytes, kind, permission bits and times, manifest included.
QMap<QString, QString> snapshotOf(const QString &root)
{
    QMap<QString, QString> snapshot = treeOf(root);
    // Modification time tells of a write, change time also of a rewrite whose modification time
    // was set back, since programs cannot set it directly. Access time is left out, because
    // reading alone may move it.
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        struct stat status;
        if (::lstat(QFile::encodeName(root + u'/' + it.key()).constData(), &status) == 0)
            it.value() += QStringLiteral(" m%1.%2 c%3.%4")
                              .arg(status.st_mtim.tv_sec)
                              .arg(status.st_mtim.tv_nsec)
                              .arg(status.st_ctim.tv_sec)
                              .arg(status.st_ctim.tv_nsec);
    }
    return snapshot;
}

TEST_F(SetupTrustTest, ASignedPayloadPassesEveryCallHashingEveryFileAndStaysUnchanged)
{
    const QMap<QString, QString> before = snapshotOf(source);
    ASSERT_TRUE(before.contains(QStringLiteral("manifest.json")));
    // One object serves all three calls, so results it kept from an earlier call would show as a
    // missing count: the total has to read 4, 8 and 12.
    const SetupTrust check = trust();
    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(verdictOf(check, source).which, std::nullopt);
        // Nothing is cached: the four files are hashed again on every call.
        EXPECT_EQ(hashes->load(), 4 * call);
    }
    EXPECT_EQ(snapshotOf(source), before);
}

TEST_F(SetupTrustTest, AnEmptyPayloadPassesWhenItsManifestListsNothing)
{
    const QString empty = root + QStringLiteral("/empty");
    makeFolderWithMode(empty, 0755);
    signPayload(*key, QStringLiteral("3"), empty);
    // The manifest and its signature are in the folder by now, yet the manifest lists neither.
    EXPECT_EQ(manifestOf(empty).entries, QList<PayloadEntry> {});
    EXPECT_EQ(verdictOf(trust(), empty).which, std::nullopt);
}

TEST_F(SetupTrustTest, TheReleaseKeyIsStrictBase64OfThirtyTwoBytes)
{
    const QByteArray raw = key->publicKey();
    // 32 bytes make 44 characters: ten groups of three bytes give 40 digits, the last two bytes
    // give three digits and one "=" as padding.
    const QString text = QString::fromLatin1(raw.toBase64());
    EXPECT_EQ(SetupTrust::decodePublicKey(text), raw);
    // The last digit's two spare bits set: other text for the same bytes.
    const QString digits
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString strayBits = text;
    // The last two bytes are 16 bits in three digits of 6, so digit 42 ends in two zero bits.
    // Flipping the lowest turns Y (24) into Z (25), for example, which a lenient decoder reads as
    // the same bytes.
    strayBits[42] = digits[digits.indexOf(text[42]) ^ 1];
    // Some of these fail by content and not by length: 31 bytes also encode to 44 characters,
    // ending in "==", and the 64 hex digits are all valid Base64 digits but decode to 48 bytes.
    for (const QString &bad :
        {QString(), text.left(43), text + u'=', text.left(42) + QStringLiteral("!="), strayBits,
            text.left(42) + QStringLiteral("\u00C9="), QString::fromLatin1(raw.left(31).toBase64()),
            QString::fromLatin1(raw.toHex())}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(SetupTrust::decodePublicKey(bad).isEmpty());
    }
    // A check made from a key that is not 32 bytes trusts nothing.
    EXPECT_EQ(verdictOf(trustWith(raw.left(31)), source).which, Case::invalidSignature);
}

} // namespace
} // namespace vantrel::test
