/*
 * Tests loading one folder level into a page of entries, and the sorting of those entries, mostly
 * against real files in a temporary folder. FaultyReader wraps the system's reader, so real names
 * pass through it, and a test switches faults on by setting its fields before the load.
 * ProjectListing supplies the folder and turns a page into short names to compare. Successful
 * loads are checked for names, order, count and the limited flag, failed ones for their exact
 * message. The fixtures need a Unix file system that accepts links, pipes, sockets, names
 * differing only in case and names that are not UTF-8.
 */
#include "sidebar/model/ProjectDirectoryPage.h"

#include "platform/DirectoryReader.h"
#include "searchmodel/TextSearchError.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel {
namespace {

using namespace Qt::StringLiterals;

using Kind = DirectoryStream::Kind;

// The system's reader with faults put in front of it: the folder refuses to
// open, the walk fails after some children, a child cannot be inspected, or
// the file system reports no kinds, so that every child is inspected.
struct FaultyReader : DirectoryReader
{
    int openError = 0;
    int failWalkAfter = -1; // children read before the walk fails with EIO
    bool unknownKinds = false;
    std::function<int(const QByteArray &)> inspectError; // errno for a child, 0 for none

    // An open error is thrown before the system's reader is asked, so the folder itself can be
    // sound. Otherwise the real stream is wrapped; the wrapper keeps a reference to this reader,
    // which must therefore outlive it.
    std::unique_ptr<DirectoryStream> open(const QString &path) const override
    {
        if (openError != 0)
            throw FileError(FileError::Operation::list, path, openError);
        return std::make_unique<Stream>(*this, DirectoryReader::system().open(path), path);
    }

    struct Stream : DirectoryStream
    {
        Stream(const FaultyReader &reader, std::unique_ptr<DirectoryStream> inner, QString path)
            : reader(reader)
            , inner(std::move(inner))
            , path(std::move(path))
        { }
        std::optional<Child> next() override
        {
            // The count moves only while this fault is set, because the first test short-circuits.
            // With 3, the calls that see 0, 1 and 2 pass and the fourth throws; with 0 the first
            // call throws.
            if (reader.failWalkAfter >= 0 && read++ == reader.failWalkAfter)
                throw FileError(FileError::Operation::list, path, EIO);
            // The real child is read first and only its kind is hidden, so the name stays true and
            // the end of the listing passes through as no value.
            std::optional<Child> child = inner->next();
            if (child && reader.unknownKinds)
                child->kind = Kind::unknown;
            return child;
        }
        Kind inspect(const QByteArray &name) override
        {
            ++inspected;
            // A code of 0 falls through to the real inspection, so a fault can be aimed at a
            // single name while its siblings are answered by the file system.
            if (reader.inspectError) {
                if (const int code = reader.inspectError(name))
                    throw FileError(
                        FileError::Operation::inspect, path + u'/' + QString(name), code);
            }
            return inner->inspect(name);
        }
        const FaultyReader &reader;
        std::unique_ptr<DirectoryStream> inner;
        QString path;
        int read = 0;
        int inspected = 0;
    };
};

class ProjectListing : public ::testing::Test
{
protected:
    // Creates the folder below the temporary root and returns its full path. The expectation
    // records a failure but does not stop the test.
    QString folder(const QString &name)
    {
        const QString path = m_root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // Writes count small files named from 0 upwards, so five files run from file0.txt to
    // file4.txt.
    static void files(const QString &folder, int count, const QString &stem = u"file"_s)
    {
        for (int i = 0; i < count; ++i)
            test::put(folder + u'/' + stem + QString::number(i) + u".txt"_s, "x");
    }
    // Reduces a page to the last component of each path, with a slash after folders, so one string
    // list checks names, kinds and order together. On the way it checks that an entry's path is
    // exactly the folder, a slash and that name.
    static QStringList names(const ProjectDirectoryPage &page, const QString &folder)
    {
        QStringList shown;
        for (const ProjectEntry &entry : page.entries) {
            EXPECT_EQ(entry.path, folder + u'/' + entry.path.section(u'/', -1));
            shown.append(entry.path.section(u'/', -1) + (entry.directory ? u"/"_s : QString()));
        }
        return shown;
    }

    QTemporaryDir m_root;
};

// Every fixture is read twice: with the kinds the file system reports while
// listing, and with none reported, so that each child is inspected without
// following it.
TEST_F(ProjectListing, KeepsFoldersAndRegularFilesInFileManagerOrder)
{
    const QString odd = folder(u"odd"_s);
    QDir().mkpath(odd + u"/.git"_s);
    QDir().mkpath(odd + u"/src"_s);
    test::put(odd + u"/.env"_s, "SECRET=1");
    test::put(odd + u"/README.md"_s, "x");
    test::put(odd + u"/target.txt"_s, "x");
    ASSERT_EQ(symlink((odd + u"/src"_s).toUtf8().constData(),
                  (odd + u"/linkToFolder"_s).toUtf8().constData()),
        0);
    ASSERT_EQ(symlink((odd + u"/target.txt"_s).toUtf8().constData(),
                  (odd + u"/linkToFile"_s).toUtf8().constData()),
        0);
    ASSERT_EQ(symlink((odd + u"/nowhere"_s).toUtf8().constData(),
                  (odd + u"/dangling"_s).toUtf8().constData()),
        0);
    // A pipe would block a reader that opened it, so it serves as a child that is neither a folder
    // nor a regular file.
    ASSERT_EQ(mkfifo((odd + u"/pipe"_s).toUtf8().constData(), 0600), 0);
    const int socketFile = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFile, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = (odd + u"/socket"_s).toUtf8();
    // The socket path has to fit the fixed array in the address. The strict comparison leaves at
    // least one byte of the zeroed structure as the terminator.
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(bind(socketFile, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the name that bind created, so the socket file is
    // still there to be listed.
    close(socketFile);
    // The bytes ff and fe cannot occur in UTF-8. The name is kept as raw bytes and goes straight
    // to the system call, since a QString could not carry it unchanged.
    const QByteArray notUtf8 = QFile::encodeName(odd) + "/bad\xff\xfe.txt";
    const int badFile = ::open(notUtf8.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(badFile, 0);
    close(badFile);
    // The temporary folder's removal cannot name it.
    const auto removeBadFile = qScopeGuard([&] { ::unlink(notUtf8.constData()); });

    const QString mixed = folder(u"mixed"_s);
    // The names are created out of order, and file10 comes before file2 both here and in a plain
    // character comparison. Only a comparison of the numbers by value puts 2 first.
    for (const char *name : {"file10.txt", "Alpha.md", "file2.txt"})
        test::put(mixed + u'/' + QString::fromUtf8(name), "x");
    for (const char *name : {"src", "Docs"})
        QDir().mkpath(mixed + u'/' + QString::fromUtf8(name));

    const QString cased = folder(u"cased"_s);
    // Needs a file system that tells case apart; otherwise the three folders would fall together
    // into one and the count of 6 would not be reached.
    for (const char *name : {"b.txt", "Notes", "A.txt", "notes", "a.txt", "NOTES"}) {
        if (QByteArray(name).endsWith(".txt"))
            test::put(cased + u'/' + QString::fromUtf8(name), "x");
        else
            QDir().mkpath(cased + u'/' + QString::fromUtf8(name));
    }

    const QString hiddenOnly = folder(u"hiddenOnly"_s);
    test::put(hiddenOnly + u"/.profile"_s, "x");
    // The target is a folder that exists, so the link is left out for being a link and not for
    // being broken.
    ASSERT_EQ(symlink("/", (hiddenOnly + u"/root"_s).toUtf8().constData()), 0);

    const QString exactly = folder(u"exactly"_s);
    files(exactly, 1000);
    const QString beyond = folder(u"beyond"_s);
    files(beyond, 1001);
    // Skipped children do not count against the limit.
    const QString padded = folder(u"padded"_s);
    files(padded, 1000);
    // This makes 1020 children, of which 1000 can be shown. A limit applied before the hidden
    // names are dropped would wrongly mark the page as cut.
    for (int i = 0; i < 20; ++i)
        test::put(padded + u"/.hidden"_s + QString::number(i), "x");

    struct Case
    {
        const char *what;
        QString folder;
        int limit;
        QStringList names; // empty: only the count below is checked
        qsizetype count;
        bool limited;
    };
    const QList<Case> cases = {
        {"links, pipes, sockets, hidden and undecodable names are left out", odd, 1000,
            {u"src/"_s, u"README.md"_s, u"target.txt"_s}, 3, false},
        {"folders first, then names by value and without case", mixed, 1000,
            {u"Docs/"_s, u"src/"_s, u"Alpha.md"_s, u"file2.txt"_s, u"file10.txt"_s}, 5, false},
        {"names that differ only in case keep one fixed order", cased, 1000,
            {u"notes/"_s, u"Notes/"_s, u"NOTES/"_s, u"a.txt"_s, u"A.txt"_s, u"b.txt"_s}, 6, false},
        {"an empty folder", folder(u"empty"_s), 1000, {}, 0, false},
        {"a folder of hidden names and links is empty", hiddenOnly, 1000, {}, 0, false},
        {"exactly the limit is complete", exactly, 1000, {}, 1000, false},
        {"one beyond the limit is cut", beyond, 1000, {}, 1000, true},
        {"skipped children do not count", padded, 1000, {}, 1000, false},
        {"a small limit", mixed, 2, {}, 2, true},
    };
    // The expected pages are the same in both rounds, which ties the result of inspecting a child
    // to the kind reported while listing.
    for (const bool unknownKinds : {false, true}) {
        FaultyReader reader;
        reader.unknownKinds = unknownKinds;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unknownKinds ? " (kinds inspected)" : ""));
            const ProjectDirectoryPage page = loadDirectoryPage(c.folder, c.limit, reader);
            EXPECT_EQ(page.entries.size(), c.count);
            EXPECT_EQ(page.limited, c.limited);
            // Called even when no names are expected, because it also checks the full path of each
            // entry.
            const QStringList shown = names(page, c.folder);
            if (!c.names.isEmpty()) {
                EXPECT_EQ(shown, c.names);
            }
        }
    }
    // The system's own reader gives the same pages.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without a third argument the load uses its default reader, so the wrapper cannot be what
        // makes the cases pass.
        const ProjectDirectoryPage page = loadDirectoryPage(c.folder, c.limit);
        EXPECT_EQ(page.entries.size(), c.count);
        EXPECT_EQ(page.limited, c.limited);
    }
}

TEST_F(ProjectListing, FailuresGiveTheirTextAndNoPage)
{
    const QString listed = folder(u"listed"_s);
    files(listed, 5);
    const QString unavailable = kFolderUnavailableText.toString();
    // Turns a load into one comparable string. An unexpected success becomes a text with its entry
    // count, so a mismatch shows what came back; exceptions outside VantrelError are not caught
    // here.
    const auto failureOf = [](const std::function<ProjectDirectoryPage()> &load) -> QString {
        try {
            const ProjectDirectoryPage page = load();
            return u"a page of %1 entries"_s.arg(page.entries.size());
        } catch (const VantrelError &error) {
            return error.userMessage();
        }
    };
    struct Case
    {
        const char *what;
        QString path;
        std::function<void(FaultyReader &)> fault;
        QString message;
    };
    const QList<Case> cases = {
        {"a missing folder", m_root.filePath(u"gone"_s), {}, unavailable},
        {"a file where the folder was", listed + u"/file0.txt"_s, {}, unavailable},
        {"a folder that refuses to open", listed, [](FaultyReader &r) { r.openError = EACCES; },
            unavailable},
        {"an empty path would list the working folder", QString(), {}, unavailable},
        {"a relative path would list the working folder", u"listed"_s, {}, unavailable},
        {"a walk that fails half-way", listed, [](FaultyReader &r) { r.failWalkAfter = 3; },
            u"Cannot list the folder “%1”: Input/output error."_s.arg(listed)},
        {"a walk that fails at once", listed, [](FaultyReader &r) { r.failWalkAfter = 0; },
            u"Cannot list the folder “%1”: Input/output error."_s.arg(listed)},
        {"a child that cannot be inspected", listed,
            [](FaultyReader &r) {
                // Kinds must be hidden as well: the injected error sits in inspect, which has to
                // be reached for file3.txt to fail.
                r.unknownKinds = true;
                r.inspectError
                    = [](const QByteArray &name) { return name == "file3.txt" ? EACCES : 0; };
            },
            u"Cannot inspect “%1/file3.txt”: Permission denied."_s.arg(listed)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FaultyReader reader;
        // Cases without a fault hold an empty function, and calling one would throw.
        if (c.fault)
            c.fault(reader);
        EXPECT_EQ(failureOf([&] { return loadDirectoryPage(c.path, 1000, reader); }), c.message);
    }
    // The unavailable failure is the search's own error, as its callers expect.
    EXPECT_THROW(loadDirectoryPage(QString(), 1000), TextSearchError);
}

TEST_F(ProjectListing, SkipsAChildThatWentAwayBeforeItWasInspected)
{
    const QString listed = folder(u"listed"_s);
    files(listed, 4);
    FaultyReader reader;
    reader.unknownKinds = true;
    // A missing child is dropped and the rest of the page kept, whereas the permission error in
    // the failure cases ends the whole load.
    reader.inspectError = [](const QByteArray &name) { return name == "file2.txt" ? ENOENT : 0; };
    const ProjectDirectoryPage page = loadDirectoryPage(listed, 1000, reader);
    EXPECT_EQ(names(page, listed), (QStringList {u"file0.txt"_s, u"file1.txt"_s, u"file3.txt"_s}));
    EXPECT_FALSE(page.limited);
}

TEST(ProjectEntryOrder, SortsFoldersFirstAndKeepsEqualNamesInPlace)
{
    // In the expected order Z leads as the only folder, although its name would sort late. The
    // entry /p/a/x comes last because x is compared and not a, item 9 precedes item 10 by value,
    // and the plain A stands before the full-width one.
    QList<ProjectEntry> entries = {
        {u"/p/b"_s, false},
        {u"/p/Z"_s, true},
        {u"/p/a/x"_s, false}, // only the last component counts
        {u"/p/item 10"_s, false},
        {u"/p/item 9"_s, false},
        {u"/p/\uFF21"_s, false}, // a full-width A beside the plain one
        {u"/q/A"_s, false},
    };
    sortProjectEntries(entries);
    QStringList paths;
    for (const ProjectEntry &entry : entries)
        paths.append(entry.path);
    EXPECT_EQ(paths,
        (QStringList {u"/p/Z"_s, u"/q/A"_s, u"/p/\uFF21"_s, u"/p/b"_s, u"/p/item 9"_s,
            u"/p/item 10"_s, u"/p/a/x"_s}));
}

} // namespace
} // namespace vantrel
