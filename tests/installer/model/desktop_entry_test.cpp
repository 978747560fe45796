// The applications-menu entry written after an installation: its Exec key
// read back the way a desktop reads it, where it goes, and how it is replaced.
#include "SetupTestSupport.h"

#include "platform/DurableFile.h"
#include "platform/WorkPools.h"

#include <QMap>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrel {
namespace {

using namespace test;

// The keys of a desktop entry's one group, values as written.
QMap<QString, QString> keysOf(const QByteArray &text)
{
    // SkipEmptyParts drops the empty piece after the last newline. `value(0)` gives an empty
    // string when there are no lines, so an empty text fails the expectation below instead of
    // indexing out of range.
    QMap<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const QString &line : lines.mid(1)) {
        // The first `=` ends the key, so a value may hold more of them. An index of -1 is a line
        // without `=` and 0 one without a key; both fail.
        const qsizetype equals = line.indexOf(u'=');
        EXPECT_GT(equals, 0) << line.toStdString();
        // QMap::insert replaces an existing value, so a repeated key would pass unnoticed without
        // this check.
        EXPECT_FALSE(keys.contains(line.left(equals))) << line.toStdString();
        keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// A string value's escapes undone: \s \n \t \r \\.
QString unescapedValue(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        // Taking the second character here keeps it from starting an escape itself: two
        // backslashes and an s give a backslash and an s, not a backslash and a space.
        const QChar next = value[++i];
        if (next == u's')
            text += u' ';
        else if (next == u'n')
            text += u'\n';
        else if (next == u't')
            text += u'\t';
        else if (next == u'r')
            text += u'\r';
        else if (next == u'\\')
            text += u'\\';
        else
            ADD_FAILURE() << "unknown escape \\" << QString(next).toStdString();
    }
    return text;
}

// The arguments of an Exec value, as a desktop splits it: the string escapes
// first, then arguments apart at spaces outside quotes, quoted ones with \",
// \`, \$ and \\ undone, %% made %, and field codes kept as "%F".
QStringList execArguments(const QString &value)
{
    // A dollar sign shows the two layers: two backslashes and `$` in the file become `\$` after
    // this call, and the quote handling below makes that `$`. In the other order the quoted text
    // would be read with its backslashes still doubled.
    const QString line = unescapedValue(value);
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from no argument: `""` sets it while `current` stays empty.
    bool inArgument = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u' ') {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            inArgument = true;
            // Starts after the opening quote and stops on the closing one, which the outer loop
            // then steps over. The argument stays open, so `a"b c"d` comes out as the single
            // argument `ab cd`.
            for (++i; i < line.size() && line[i] != u'"'; ++i) {
                if (line[i] == u'\\') {
                    ++i;
                    // With the backslash last on the line, the null QChar stands in, fails the
                    // check below and avoids a read past the end.
                    const QChar escaped = i < line.size() ? line[i] : QChar();
                    EXPECT_TRUE(QStringLiteral("\"`$\\").contains(escaped))
                        << "a backslash before " << QString(escaped).toStdString();
                    current += escaped;
                } else if (line[i] == u'%') {
                    // Inside quotes a percent sign must come doubled, so `100%%F` reads back as
                    // `100%F`.
                    ++i;
                    EXPECT_TRUE(i < line.size() && line[i] == u'%') << "a field code inside quotes";
                    current += u'%';
                } else {
                    current += line[i];
                }
            }
            EXPECT_LT(i, line.size()) << "unterminated quote";
        } else {
            // `%` is not in this list, which lets a bare `%F` through unchanged.
            EXPECT_FALSE(QStringLiteral("\"`$\\'<>~|&;*?#()").contains(c))
                << "a reserved character outside quotes: " << QString(c).toStdString();
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

TEST(DesktopEntry, TheProgramPathIsReadBackExactlyWhateverItHolds)
{
    // The newline case would open a second Exec key if it were written raw, and the percent case
    // would yield a field code. The last path mixes several kinds, where the escape for one could
    // disturb another.
    const QString cases[] = {
        QStringLiteral("/opt/vantrel"),
        QStringLiteral("/home/someone/my apps/vantrel"),
        QStringLiteral("/opt/say \"hi\"/vantrel"),
        QStringLiteral("/opt/$HOME/vantrel"),
        QStringLiteral("/opt/`id`/vantrel"),
        QStringLiteral("/opt/back\\slash\\\\/vantrel"),
        QStringLiteral("/opt/100%F done %%/vantrel"),
        QStringLiteral("/opt/line\nExec=/bin/false/vantrel"),
        QStringLiteral("/opt/all \"$`\\% \t\r of them/vantrel"),
    };
    for (const QString &application : cases) {
        SCOPED_TRACE(application.toStdString());
        const QByteArray text = DesktopEntry::text(application);
        // Five lines whatever the path: none of it starts a key of its own.
        EXPECT_EQ(text.count('\n'), 5);
        const QMap<QString, QString> keys = keysOf(text);
        // QMap returns its keys sorted, so this list is alphabetical whatever order the entry
        // uses.
        EXPECT_EQ(keys.keys(), (QStringList {"Exec", "Icon", "Name", "Type"}));
        EXPECT_EQ(keys.value("Type"), QStringLiteral("Application"));
        EXPECT_EQ(keys.value("Name"), QStringLiteral("Vantrel"));
        EXPECT_EQ(unescapedValue(keys.value("Icon")),
            application + QStringLiteral("/share/icons/hicolor/256x256/apps/vantrel.png"));
        // The path must stay one argument even with spaces in it, and `%F` must stay a separate
        // one outside the quotes.
        EXPECT_EQ(execArguments(keys.value("Exec")),
            (QStringList {application + QStringLiteral("/bin/vantrel"), QStringLiteral("%F")}));
    }
}

ino_t inodeOf(const QString &path)
{
    // lstat reads the entry itself, so a symbolic link would give its own inode and not its
    // target's.
    struct stat status
    { };
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_ino;
}

TEST_F(SetupFixture, TheEntryGoesToTheSharedFolderOnlyForTheWritableSystemFolder)
{
    const QString sharedParent = DurableFile::folderOf(systemApplications);
    const struct
    {
        const char *name;
        bool intoSystemFolder;
        bool sharedExists;
        // The shared folder's, or its parent's when it is missing.
        bool writable;
        bool intoShared;
    } cases[] = {
        {"system folder, shared entries writable", true, true, true, true},
        {"system folder, shared entries read-only", true, true, false, false},
        // A stock system has no shared folder until someone makes it.
        {"system folder, shared entries missing, parent writable", true, false, true, true},
        {"system folder, shared entries missing, parent read-only", true, false, false, false},
        {"another folder", false, true, true, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        startAfresh();
        if (!each.sharedExists) {
            ASSERT_TRUE(QDir(systemApplications).removeRecursively());
        }
        // A missing folder cannot be the unwritable one, so the fault goes on the parent in which
        // it would be made.
        if (!each.writable)
            files->unwritable.insert(each.sharedExists ? systemApplications : sharedParent);
        SetupController controller(seams(), WorkPools::current().userInitiated());
        const QString folder
            = each.intoSystemFolder ? systemFolder : root + QStringLiteral("/apps");
        ASSERT_TRUE(QDir().mkpath(folder));
        controller.setLocation(folder);
        installWith(controller);
        ASSERT_EQ(controller.installed(), folder + QStringLiteral("/vantrel"));
        // Other users of a shared copy are told to be missing it.
        const bool accountOnly = each.intoSystemFolder && !each.intoShared;
        EXPECT_EQ(controller.notice(),
            accountOnly ? std::optional(SetupController::accountOnlyMenuText()) : std::nullopt);
        const QString written = entryIn(each.intoShared ? systemApplications : applications);
        const QString untouched = entryIn(each.intoShared ? applications : systemApplications);
        EXPECT_EQ(contents(written), DesktopEntry::text(folder + QStringLiteral("/vantrel")));
        EXPECT_FALSE(QFileInfo::exists(untouched));
        // The shared folder may come into being just for an entry that goes there. In the fourth
        // row it is missing, its parent is read-only, and it must still be missing afterwards.
        EXPECT_EQ(QFileInfo::exists(systemApplications), each.sharedExists || each.intoShared);
        struct stat shared
        { };
        if (each.intoShared
            && ::stat(QFile::encodeName(systemApplications).constData(), &shared) == 0) {
            EXPECT_EQ(shared.st_mode & 07777, 0755u);
        }
    }
}

TEST_F(SetupFixture, AnUpdateReplacesTheEntryByRenamingANewFileOverIt)
{
    writeApplication(target, "1");
    put(entryIn(applications), "[Desktop Entry]\nName=an older entry\n");
    files->unwritable.insert(systemApplications);
    const ino_t before = inodeOf(entryIn(applications));
    SetupController controller(seams(), WorkPools::current().userInitiated());
    installWith(controller);
    ASSERT_EQ(controller.installed(), target);
    EXPECT_EQ(contents(entryIn(applications)), DesktopEntry::text(target));
    // Equal contents would not tell a rename from writing into the old file. With a rename the new
    // file exists before the old one is released, so the two inodes differ.
    EXPECT_NE(inodeOf(entryIn(applications)), before) << "rewritten in place";
    EXPECT_EQ(entries(applications), QStringList {DesktopEntry::fileName()});
}

TEST_F(SetupFixture, AnEntryThatCannotBeWrittenLeavesTheCopyInstalledAndSaysSo)
{
    // Both places have to fail: this closes the shared one, and the plain file below keeps the
    // account's folder from being created beneath it.
    files->unwritable.insert(systemApplications);
    // A file where the applications folder would be.
    put(root + QStringLiteral("/home/someone/.local/share"), "not a folder");
    SetupController controller(seams(), WorkPools::current().userInitiated());
    installWith(controller);
    EXPECT_EQ(controller.installed(), target);
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.notice(),
        QStringLiteral(
            "Vantrel is installed, but it could not be added to the applications menu."));
    EXPECT_EQ(programOf(target), "vantrel build 2\n");
}

} // namespace
} // namespace vantrel
