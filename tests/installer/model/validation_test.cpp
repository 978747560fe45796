/*
 * Tests how an ApplicationInstaller judges a folder offered as install location and an item
 * already standing where the copy would go. Both fixtures share the state that InstallerFixture
 * prepares: the installer, its folders and the files object that records the installer's calls.
 * The items are built on disk with real links and modes, then handed to the installer. Whatever it
 * throws is folded into a plain value, an optional case for locations and a string for existing
 * items, so that one expectation can compare it with a table row.
 */
#include "InstallerTestSupport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

using Case = InstallationError::Case;

// An accepted folder gives nullopt. Only InstallationError is turned into a value; an exception of
// another type escapes and fails the test.
std::optional<Case> locationVerdict(const ApplicationInstaller &installer, const QString &folder)
{
    try {
        installer.validateLocation(folder);
        return std::nullopt;
    } catch (const InstallationError &error) {
        return error.which();
    }
}

class LocationValidationTest : public InstallerFixture
{ };

TEST_F(LocationValidationTest, RefusesEveryFolderThatIsNotPlainlyWhatItSays)
{
    // The link leads to the destination, which is accepted under its own path in the next test, so
    // only the link can be the reason for the refusal.
    const QString linked = root + QStringLiteral("/linked");
    ASSERT_EQ(::symlink(QFile::encodeName(destination).constData(),
                  QFile::encodeName(linked).constData()),
        0);
    // With this folder in place, linked/inner leads to a real folder. Its last part is no link, so
    // the check has to look at the parents too.
    makeFolderWithMode(destination + QStringLiteral("/inner"), 0755);
    const QString file = root + QStringLiteral("/plain");
    writeFileWithMode(file, "not a folder", 0644);

    const struct
    {
        const char *name;
        QString folder;
    } cases[] = {
        {"the root folder", QStringLiteral("/")},
        {"the root folder spelled longer", QStringLiteral("/opt/..")},
        {"nothing", QString()},
        {"a relative path", QStringLiteral("opt")},
        {"a folder that is a link", linked},
        {"a folder below a linked parent", linked + QStringLiteral("/inner")},
        {"a file", file},
        {"a missing folder", root + QStringLiteral("/missing")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(locationVerdict(installer, each.folder), Case::unsafePath);
    }
}

TEST_F(LocationValidationTest, AcceptsStandardizedSpellingsOfAPlainFolder)
{
    // Gives the last spelling a real folder to step into and out of: "/./x/.." after the
    // destination reduces to the destination itself.
    makeFolderWithMode(destination + QStringLiteral("/x"), 0755);
    for (const QString &folder :
        {QStringLiteral("/opt"), QStringLiteral("/opt/"), QStringLiteral("/opt/./x/.."),
            destination, destination + u'/', destination + QStringLiteral("/./x/..")}) {
        // A machine may have no /opt folder. Its three spellings are then skipped, and the
        // destination's three are still checked.
        if (folder.startsWith(u"/opt") && !QFileInfo(QStringLiteral("/opt")).isDir())
            continue;
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(locationVerdict(installer, folder), std::nullopt);
    }
}

TEST_F(LocationValidationTest, AFolderTheUserCannotWriteIsUnavailable)
{
    // Marked in the files object instead of through mode bits, which would not stop a test run as
    // root.
    files->unwritable.insert(destination);
    EXPECT_EQ(locationVerdict(installer, destination), Case::locationUnavailable);
    // The standardized path is the one asked about.
    EXPECT_EQ(
        locationVerdict(installer, destination + QStringLiteral("/./")), Case::locationUnavailable);
    // Covers both calls above: neither may find out about write access by making a folder.
    EXPECT_EQ(files->count(FileCall::Kind::createFolder), 0);
}

// Items that stand where a copy would be installed and must never be
// replaced: each is refused by validateExisting and by install, left as it
// was, and no staging folder is made.
class ExistingItemTest : public InstallerFixture
{
protected:
    struct Item
    {
        const char *name;
        // The fixture is an argument because items() is static and has no test object at hand.
        std::function<void(ExistingItemTest &)> make;
        // The error's description: an installer case or the callback's.
        QString expected;
    };

    static QString verdict(const std::function<void()> &run)
    {
        try {
            run();
            return QStringLiteral("accepted");
        } catch (const InstallationError &error) {
            // All other cases share one text that no row expects, so a wrong case fails the
            // comparison.
            return error.which() == Case::unrelatedApp ? QStringLiteral("unrelatedApp")
                                                       : QStringLiteral("other installer case");
        } catch (const CopyRefused &error) {
            // Keeps the last part of the path only, so that the table can expect a fixed text such
            // as "refused vantrel" wherever the test folder lies.
            return QStringLiteral("refused ") + QFileInfo(error.path).fileName();
        }
    }

    static std::vector<Item> items()
    {
        return {
            {"a file named like the application",
                [](ExistingItemTest &test) {
                    writeFileWithMode(test.target, "vantrel build 1\n", 0755);
                },
                QStringLiteral("unrelatedApp")},
            {"a link to a valid copy",
                [](ExistingItemTest &test) {
                    // The copy behind the link is a valid one, which leaves the link itself as the
                    // reason to refuse.
                    const QString elsewhere = test.root + QStringLiteral("/elsewhere/vantrel");
                    writeApplication(elsewhere, "1");
                    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                                  QFile::encodeName(test.target).constData()),
                        0);
                },
                QStringLiteral("unrelatedApp")},
            {"a dangling link",
                [](ExistingItemTest &test) {
                    // A check that follows links finds nothing here and would take the place for
                    // free. The link must still count as an item in the way.
                    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(test.target).constData()), 0);
                },
                QStringLiteral("unrelatedApp")},
            {"a folder the callback refuses",
                [](ExistingItemTest &test) {
                    // A real folder with the right name gets as far as the callback, which then
                    // refuses it for its content.
                    makeFolderWithMode(test.target + QStringLiteral("/bin"), 0755);
                    writeFileWithMode(
                        test.target + QStringLiteral("/bin/vantrel"), "another program", 0755);
                },
                QStringLiteral("refused vantrel")},
        };
    }
};

TEST_F(ExistingItemTest, UnrelatedItemsAreRefusedAndLeftUntouched)
{
    for (const Item &item : items()) {
        SCOPED_TRACE(item.name);
        // Every row uses the same target, so the item of the previous row has to go first;
        // ::symlink fails on a path that is taken.
        DurableFile::removeQuietly(target);
        item.make(*this);
        const auto before = treeOf(destination);
        // Asked through a separate InstallationFiles, not the recording one. The identity is
        // compared as well as the tree, since an equal item put in its place would leave the tree
        // looking the same.
        const auto identity = InstallationFiles().identity(target);

        EXPECT_EQ(verdict([&] { installer.validateExisting(target); }), item.expected);
        // Drops what validateExisting did, so that the counts below speak of install alone.
        files->calls.clear();
        EXPECT_EQ(verdict([&] { installer.install(source, destination); }), item.expected);

        EXPECT_EQ(treeOf(destination), before);
        EXPECT_EQ(InstallationFiles().identity(target), identity);
        EXPECT_EQ(files->count(FileCall::Kind::createFolder), 0);
        EXPECT_EQ(files->count(FileCall::Kind::move), 0);
        EXPECT_TRUE(stagingFolders().isEmpty());
    }
}

TEST_F(ExistingItemTest, OnlyAFolderNamedLikeTheApplicationCanBeAnExistingCopy)
{
    // Differs from the accepted name in its capital letter only, so the comparison of names has to
    // respect case.
    const QString other = destination + QStringLiteral("/Vantrel");
    writeApplication(other, "1");
    EXPECT_EQ(verdict([&] { installer.validateExisting(other); }), QStringLiteral("unrelatedApp"));
    writeApplication(target, "1");
    EXPECT_EQ(verdict([&] { installer.validateExisting(target); }), QStringLiteral("accepted"));
    // Reduces to the target, so the path is judged in its standardized form here as well.
    EXPECT_EQ(verdict([&] { installer.validateExisting(target + QStringLiteral("/bin/..")); }),
        QStringLiteral("accepted"));
    // A valid copy reached through a linked parent folder is not this one.
    const QString linked = root + QStringLiteral("/linked");
    ASSERT_EQ(::symlink(QFile::encodeName(destination).constData(),
                  QFile::encodeName(linked).constData()),
        0);
    EXPECT_EQ(verdict([&] { installer.validateExisting(linked + QStringLiteral("/vantrel")); }),
        QStringLiteral("unrelatedApp"));
}

} // namespace
} // namespace vantrel::test
