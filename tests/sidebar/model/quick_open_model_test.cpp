/*
 * Tests Quick Open from the inputs computed for a search to the rows, selection and messages it
 * publishes. Library stands for the registry and derives those inputs from the model's scope, so
 * scope and query are set before a search runs. Document scopes match titles and paths in memory;
 * project scopes run a folder scanner, either the real one or a shell script put in its place.
 * Other tests hold on to unfinished searches to check cancelling, newer runs and the end of child
 * processes. The project fixture compares the process's pipes before and after each test.
 */
#include "sidebar/model/QuickOpenModel.h"

#include "platform/AppInfo.h"
#include "platform/Uuid.h"
#include "search/SearchFileFakes.h"
#include "search/TextFolderScanner.h"
#include "sidebar/model/LibraryTitleFilter.h"
#include "support/Coroutines.h"
#include "support/QtPrinting.h"
#include "support/EventLoopWait.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The debounce without the wait: the run goes on at once unless its task was
// already stopped.
QCoro::Task<bool> noSleep(std::chrono::milliseconds, CancellationFlag flag)
{
    // True tells the search that its task was stopped while it slept, so it must not go on.
    co_return flag.isCancelled();
}

RecoveryDocument header(const QString &title, std::optional<QString> path = std::nullopt)
{
    RecoveryDocument document;
    document.id = QUuid::createUuid();
    document.title = title;
    document.externalPath = std::move(path);
    return document;
}

RecoveryWindow windowWith(QList<QUuid> documents)
{
    RecoveryWindow window;
    window.documents = std::move(documents);
    return window;
}

// The name is the last component of the path. The id stays as construction left it, so callers
// read it back from the result to build a scope.
VantrelProject projectAt(const QString &path)
{
    VantrelProject project;
    project.name = QDir(path).dirName();
    project.path = path;
    return project;
}

// The registry's state a search reads, and one search over it computed the
// way the sheet computes its inputs.
struct Library
{
    QList<RecoveryDocument> headers;
    QList<RecoveryWindow> windows;
    QList<VantrelProject> projects;

    // Candidates and project both depend on the model's current scope, so setScope must come
    // before this call. It returns once the run has ended, with the model ready to be checked.
    void search(QuickOpenModel &model, CancellationFlag task = {}) const
    {
        const QSet<QUuid> open = quickOpenOpenDocumentIDs(windows);
        test::runTask(model.search(quickOpenCandidates(model.scope(), headers, open),
            quickOpenProject(model.scope(), projects), open, task));
    }
};

QStringList titles(const QList<QuickOpenEntry> &rows)
{
    QStringList result;
    for (const QuickOpenEntry &row : rows)
        result << row.title;
    return result;
}

QStringList numberedTitles(int count, const QString &stem = QStringLiteral("doc"))
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << stem + QString::number(i);
    return result;
}

TEST(QuickOpenEntry, IdentityAndSubtitle)
{
    const QUuid id = QUuid::createUuid();
    struct Case
    {
        QuickOpenEntry entry;
        QString id;
        QString subtitle;
    };
    // The id falls back step by step: the document's id if there is one, else the path, else the
    // title. The first entry has both an id and a path and must answer with the id, and the last
    // has only a title.
    const Case cases[] = {
        {{id, QStringLiteral("/home/a/notes.md"), QStringLiteral("Draft"),
             QuickOpenEntry::Availability::open},
            uuidString(id), QStringLiteral("Open · /home/a/notes.md")},
        {{id, std::nullopt, QStringLiteral("Draft"), QuickOpenEntry::Availability::closed},
            uuidString(id), QStringLiteral("Closed · kept in Library")},
        {{std::nullopt, QStringLiteral("/p/src/a.c"), QStringLiteral("a.c"),
             QuickOpenEntry::Availability::file},
            QStringLiteral("/p/src/a.c"), QStringLiteral("File on disk · /p/src/a.c")},
        {{std::nullopt, std::nullopt, QStringLiteral("lonely"),
             QuickOpenEntry::Availability::closed},
            QStringLiteral("lonely"), QStringLiteral("Closed · kept in Library")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.entry.id(), c.id);
        EXPECT_EQ(c.entry.subtitle(), c.subtitle);
    }
}

TEST(QuickOpenInputs, OpenDocumentsCandidatesAndTheScopesProject)
{
    const RecoveryDocument a = header("a"), b = header("b"), c = header("c");
    const QList<RecoveryDocument> headers {a, b, c};
    // c is a tab of two windows, a of none.
    const QList<RecoveryWindow> windows {windowWith({c.id, b.id}), windowWith({c.id})};
    const QSet<QUuid> open = quickOpenOpenDocumentIDs(windows);
    EXPECT_EQ(open, (QSet<QUuid> {b.id, c.id}));
    // Header order, not window order.
    QStringList openTitles;
    for (const RecoveryDocument &d : quickOpenCandidates("open", headers, open))
        openTitles << d.title;
    EXPECT_EQ(openTitles, (QStringList {"b", "c"}));
    EXPECT_EQ(quickOpenCandidates("library", headers, open), headers);
    // Scope names are matched exactly. In capitals this is not the library scope, so only the two
    // open documents come back and not all three headers.
    EXPECT_EQ(quickOpenCandidates("LIBRARY", headers, open).size(), 2);

    const VantrelProject first = projectAt("/p/one"), second = projectAt("/p/two");
    EXPECT_EQ(quickOpenProject(uuidString(second.id), {first, second}), second);
    // A project's scope must be spelt exactly as uuidString writes it; the lower-case form finds
    // nothing.
    EXPECT_EQ(quickOpenProject(uuidString(second.id).toLower(), {first, second}), std::nullopt);
    EXPECT_EQ(quickOpenProject("open", {first, second}), std::nullopt);
    EXPECT_EQ(quickOpenProject("library", {first, second}), std::nullopt);
}

TEST(QuickOpenModel, StartsEmptyInTheOpenScope)
{
    QuickOpenModel model(noSleep);
    EXPECT_EQ(model.query(), QString());
    EXPECT_EQ(model.scope(), "open");
    EXPECT_TRUE(model.rows().isEmpty());
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_EQ(model.message(), std::nullopt);
    EXPECT_FALSE(model.searching());
}

TEST(QuickOpenModel, MatchesDocumentTitlesAndPaths)
{
    // The title holds a plain e followed by a combining accent, the query the single accented
    // letter. They differ in code units and must still match.
    const QString nfd = QStringLiteral("Cafe\u0301 menu");
    const QString nfcQuery = QStringLiteral("caf\u00E9");
    Library library;
    library.headers = {header("Alpha"), header("Draft", "/home/me/notes.md"),
        header(QStringLiteral("R\u00E9sum\u00E9")), header(nfd), header("Beta", "/srv/alpha.txt")};
    // The model starts in the open scope, so each document needs a window or it would not be a
    // candidate at all.
    for (const RecoveryDocument &document : library.headers)
        library.windows.append(windowWith({document.id}));
    struct Case
    {
        const char *query;
        QString typed;
        QStringList titles;
    };
    // The first field only labels a failure; the text searched for is the second. "ALPHA" finds
    // Beta through its path /srv/alpha.txt, while "resume" finds nothing because accents are not
    // dropped.
    const Case cases[] = {
        {"blank", "", {"Alpha", "Draft", QStringLiteral("R\u00E9sum\u00E9"), nfd, "Beta"}},
        {"spaces and line breaks", " \n\t ",
            {"Alpha", "Draft", QStringLiteral("R\u00E9sum\u00E9"), nfd, "Beta"}},
        {"title or path, any case", "ALPHA", {"Alpha", "Beta"}},
        {"path only", "notes", {"Draft"}},
        {"trimmed", "  notes\n", {"Draft"}},
        {"accents count", "resume", {}},
        {"upper case with accents", QStringLiteral("R\u00C9SUM\u00C9"),
            {QStringLiteral("R\u00E9sum\u00E9")}},
        {"composed query, decomposed title", nfcQuery, {nfd}},
        {"no match", "zzz", {}},
    };
    for (const Case &c : cases) {
        // A new model for each case, so no rows or selection can carry over from the one before.
        QuickOpenModel model(noSleep);
        model.setQuery(c.typed);
        library.search(model);
        EXPECT_EQ(titles(model.rows()), c.titles) << c.query;
        EXPECT_FALSE(model.searching()) << c.query;
        EXPECT_EQ(model.message(), std::nullopt) << c.query;
        // The first row is selected after a run, and nothing is selected when there are no rows.
        EXPECT_EQ(model.selected(),
            model.rows().isEmpty() ? std::nullopt : std::optional(model.rows().first().id()))
            << c.query;
    }
}

TEST(QuickOpenModel, AvailabilityFollowsTheWindowsTabs)
{
    Library library;
    const RecoveryDocument twice = header("twice", "/f/twice.txt"), kept = header("kept");
    library.headers = {twice, kept};
    // Two windows show the same document. It must still give one row, marked as open.
    library.windows = {windowWith({twice.id}), windowWith({twice.id})};
    QuickOpenModel model(noSleep);
    model.setScope("library");
    library.search(model);
    ASSERT_EQ(model.rows().size(), 2);
    EXPECT_EQ(model.rows().at(0),
        (QuickOpenEntry {twice.id, QStringLiteral("/f/twice.txt"), QStringLiteral("twice"),
            QuickOpenEntry::Availability::open}));
    EXPECT_EQ(model.rows().at(1).subtitle(), "Closed · kept in Library");

    // Changing the scope does not change the rows by itself here; the search that follows drops
    // the document without a window.
    model.setScope("open");
    library.search(model);
    EXPECT_EQ(titles(model.rows()), QStringList {"twice"});
}

TEST(QuickOpenModel, KeepsTheFirst200MatchesAndSaysWhenThereWereMore)
{
    // The first count meets the cap exactly and must give no notice; 201 is the smallest that
    // must. In all three the last row kept is doc199, so the cut falls at the end and the order of
    // the headers holds.
    for (const int count : {200, 201, 450}) {
        Library library;
        for (const QString &title : numberedTitles(count))
            library.headers.append(header(title));
        QuickOpenModel model(noSleep);
        model.setScope("library");
        library.search(model);
        EXPECT_EQ(model.rows().size(), 200) << count;
        EXPECT_EQ(model.rows().last().title, "doc199") << count;
        EXPECT_EQ(model.message(),
            count > 200 ? std::optional(QuickOpenModel::kLimitNotice) : std::nullopt)
            << count;
        EXPECT_EQ(model.emptyText(), std::nullopt) << count;
    }
}

TEST(QuickOpenModel, EmptyTextsAndTheLibraryOffer)
{
    // No project is registered under this id, so the scope is well formed but names nothing.
    const QString project = uuidString(QUuid::createUuid());
    struct Case
    {
        QString scope;
        QString query;
        QString text;
        bool offersLibrary;
    };
    const Case cases[] = {
        {"open", "x", "No matching open documents.", true},
        {"open", " \n", "No open documents.", true},
        {"library", "x", "No matching document names or paths in Library.", false},
        {"library", "", "No document names or paths in Library.", false},
        // A scope naming no registered project searches the open documents
        // but speaks of the project.
        {project, "x", "No matching file names or paths in this project.", true},
        {project, "", "No file names or paths in this project.", true},
    };
    for (const Case &c : cases) {
        QuickOpenModel model(noSleep);
        model.setScope(c.scope);
        model.setQuery(c.query);
        // An empty registry leaves no rows whatever the query, so the texts depend on scope and
        // query alone. A query of only spaces and line breaks counts as no query.
        Library {}.search(model);
        EXPECT_EQ(model.emptyText(), c.text) << c.scope.toStdString();
        EXPECT_EQ(model.offersLibrarySearch(), c.offersLibrary) << c.scope.toStdString();
    }

    // A removed project's scope lists the open documents.
    Library library;
    // With the scope still naming the unknown project, only the document that has a window is
    // listed. Once there is a row, both the empty text and the offer to search the library go
    // away.
    library.headers = {header("open one"), header("closed one")};
    library.windows = {windowWith({library.headers.first().id})};
    QuickOpenModel model(noSleep);
    model.setScope(project);
    library.search(model);
    EXPECT_EQ(titles(model.rows()), QStringList {"open one"});
    EXPECT_EQ(model.emptyText(), std::nullopt);
    EXPECT_FALSE(model.offersLibrarySearch());
}

TEST(QuickOpenModel, ASearchStartsFromNothingAndPublishesOnlyAtItsEnd)
{
    Library library;
    library.headers = {header("one")};
    library.windows = {windowWith({library.headers.first().id})};
    // Built without the replacement sleep, so this model waits for its real debounce.
    QuickOpenModel model;
    library.search(model);
    ASSERT_EQ(model.rows().size(), 1);

    // While the debounce runs: searching, nothing listed, no empty text.
    const QSet<QUuid> open = quickOpenOpenDocumentIDs(library.windows);
    QElapsedTimer clock;
    // Started before the search, so the time measured includes the whole debounce.
    clock.start();
    // The task begins to run when it is created and pauses at the debounce. That is why the rows
    // of the earlier search are already gone before the event loop has turned.
    auto running = model.search(library.headers, std::nullopt, open, {});
    EXPECT_TRUE(model.searching());
    EXPECT_TRUE(model.rows().isEmpty());
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_EQ(model.emptyText(), std::nullopt);
    EXPECT_FALSE(model.offersLibrarySearch());
    test::runTask(std::move(running));
    // The debounce timer is coarse: it may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), 114);
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(titles(model.rows()), QStringList {"one"});
}

TEST(QuickOpenModel, AStoppedTaskOrANewerRunChangesNothing)
{
    Library library;
    library.headers = {header("one"), header("two")};
    library.windows = {windowWith({library.headers.at(0).id, library.headers.at(1).id})};
    const QSet<QUuid> open = quickOpenOpenDocumentIDs(library.windows);

    // The task stopped during the debounce: the run ends where it was.
    QuickOpenModel model;
    CancellationFlag first;
    auto sleeping = model.search(library.headers, std::nullopt, open, first);
    // Cancelling a flag already handed to the search reaches the run, since the copies share one
    // state.
    first.cancel();
    test::runTask(std::move(sleeping));
    // A stopped run returns without touching the model, so searching stays as the start of the run
    // set it. Only a later run that reaches its end clears it.
    EXPECT_TRUE(model.searching());
    EXPECT_TRUE(model.rows().isEmpty());

    // A run superseded during its debounce drops its result; the newer run's
    // publishes.
    CancellationFlag older;
    auto superseded = model.search(library.headers, std::nullopt, open, older);
    // The query changes while the older run sleeps. If that run still published, or the newer one
    // used the old empty query, "one" would appear in the rows.
    model.setQuery("two");
    older.cancel();
    auto newer = model.search(library.headers, std::nullopt, open, {});
    // The older run is finished first, so its result would have had its chance before the newer
    // one publishes.
    test::runTask(std::move(superseded));
    test::runTask(std::move(newer));
    EXPECT_EQ(titles(model.rows()), QStringList {"two"});

    // cancel() empties the rows and leaves the rest.
    auto cancelled = model.search(library.headers, std::nullopt, open, {});
    // The task's own flag is not cancelled here, so it is the model's cancel that makes the
    // waiting run drop its result.
    model.cancel();
    test::runTask(std::move(cancelled));
    EXPECT_TRUE(model.rows().isEmpty());
    EXPECT_TRUE(model.searching());
}

TEST(QuickOpenModel, ContentSearchRuleTakesTheQueryAsTyped)
{
    QuickOpenModel model(noSleep);
    model.setQuery("  needle ");
    // Without a project the rule covers the retained scope; with one it names that project's id.
    // The surrounding spaces stay in both, unlike in the name search, which trims them.
    const TextSearchRule library = model.contentSearchRule(std::nullopt);
    TextSearchRule expected;
    expected.query = "  needle ";
    expected.scope = {TextScopeKind::retained, std::nullopt};
    EXPECT_EQ(library, expected);
    const VantrelProject project = projectAt("/p/x");
    expected.scope = {TextScopeKind::project, project.id};
    EXPECT_EQ(model.contentSearchRule(project), expected);
}

// The pipes this process has open: every lister's two, until it is reaped.
// (Pool threads add descriptors of their own as they start.)
qsizetype openPipeCount()
{
    qsizetype pipes = 0;
    // On Linux this folder holds a link for each open descriptor, and the target of a pipe's link
    // begins with "pipe:". Other descriptors are passed over.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(name)).contains(QStringLiteral("pipe:")))
            ++pipes;
    }
    return pipes;
}

// Project scopes: the real folder scanner, and fake listers in its place.
class QuickOpenProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        // The project sits below a folder named "src", which no query may
        // reach.
        m_root = m_temporary.path() + QStringLiteral("/src/project");
        ASSERT_TRUE(QDir().mkpath(m_root));
        m_tools = m_temporary.path() + QStringLiteral("/tools");
        ASSERT_TRUE(QDir().mkpath(m_tools));
        // Taken before any lister starts, so pipes opened elsewhere in the process are part of the
        // baseline and do not fail the check at the end.
        m_pipes = openPipeCount();
    }
    void TearDown() override
    {
        // The override belongs to the whole process, so it is removed here; otherwise the next
        // test would start this test's script.
        AppInfo::clearOverrides();
        EXPECT_EQ(openPipeCount(), m_pipes);
        EXPECT_FALSE(test::hasUnreapedChild());
    }

    // The body is shell code that must print names the way the scanner does, each starting with ./
    // and ending in a zero byte. The override lasts until TearDown or the next call.
    void useLister(const QByteArray &body)
    {
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kFolderScanner),
            test::writeFakeLister(m_tools, QStringLiteral("lister"), body));
    }

    // One search in the project's scope.
    void search(QuickOpenModel &model, const QString &query, const QString &path = {})
    {
        Library library;
        // An empty path means the fixture's own folder, so a project whose path really is empty
        // cannot be tested through this helper.
        library.projects = {projectAt(path.isEmpty() ? m_root : path)};
        model.setScope(uuidString(library.projects.first().id));
        model.setQuery(query);
        library.search(model);
    }

    // Strips the project folder and the slash after it. It also checks that each row is a file
    // without a document whose title is the last component, so calling it is a check in itself.
    QStringList relativePaths(const QList<QuickOpenEntry> &rows) const
    {
        QStringList result;
        for (const QuickOpenEntry &row : rows) {
            EXPECT_EQ(row.documentID, std::nullopt);
            EXPECT_EQ(row.availability, QuickOpenEntry::Availability::file);
            EXPECT_EQ(row.title, row.path->section(u'/', -1));
            result << row.path->mid(m_root.size() + 1);
        }
        return result;
    }

    QTemporaryDir m_temporary;
    QString m_root;
    QString m_tools;
    qsizetype m_pipes = 0;
};

TEST_F(QuickOpenProjectTest, MatchesPathsBelowTheProjectFolderOnly)
{
    test::put(m_root + "/src/main.c", "");
    test::put(m_root + "/src/lib/util.c", "");
    test::put(m_root + "/docs/src-notes.md", "");
    test::put(m_root + "/README", "");
    test::put(m_root + "/.hidden", "");
    // The ignore file hides the build folder from the real scanner, which is why "out.o" finds
    // nothing although the file exists.
    test::put(m_root + "/.ignore", "build/\n");
    test::put(m_root + "/build/out.o", "");
    struct Case
    {
        const char *query;
        QStringList paths;
    };
    // The query "project" occurs in the full path of each file but in no path below the project
    // folder, so it must find nothing.
    const Case cases[] = {
        {"", {"README", "docs/src-notes.md", "src/lib/util.c", "src/main.c"}},
        {"src/", {"src/lib/util.c", "src/main.c"}},
        {"project", {}},
        {"UTIL", {"src/lib/util.c"}},
        {"hidden", {}},
        {"out.o", {}},
    };
    // The same folder with and without a final slash must give the same paths. A doubled slash or
    // a lost character would show in the comparison.
    for (const QString &root : {m_root, m_root + u'/'}) {
        for (const Case &c : cases) {
            QuickOpenModel model(noSleep);
            search(model, c.query, root);
            QStringList paths;
            for (const QuickOpenEntry &row : model.rows())
                paths << row.path->mid(m_root.size() + 1);
            EXPECT_EQ(paths, c.paths) << c.query << " in " << root.toStdString();
            // Called only for the checks it makes; the list it returns is not needed.
            if (root == m_root)
                relativePaths(model.rows());
            EXPECT_EQ(model.message(), std::nullopt) << c.query;
            if (c.paths.isEmpty()) {
                EXPECT_EQ(model.emptyText(),
                    QStringLiteral("No %1 names or paths in this project.")
                        .arg(*c.query ? "matching file" : "file"));
            }
        }
    }
}

TEST_F(QuickOpenProjectTest, RowsAreTheListingFilteredByTheFoldedQuery)
{
    // ASCII names in both cases beside names that compose or fold.
    for (const QString &name :
        {QStringLiteral("drivers/usb/serial.c"), QStringLiteral("drivers/USB/Host.c"),
            QStringLiteral("Docs/Caf\u00E9.md"), QStringLiteral("Docs/Cafe\u0301 menu.md"),
            QStringLiteral("Stra\u00DFe/plan.txt"), QStringLiteral("\uFB01le.c"),
            QStringLiteral("KELVIN.txt"), QStringLiteral("misc/readme")})
        test::put(m_root + u'/' + name, "");
    // An empty query gives the full listing in the scanner's order, which serves as the reference
    // for the filtered runs below.
    QuickOpenModel all(noSleep);
    search(all, "");
    const QStringList listing = relativePaths(all.rows());
    ASSERT_EQ(listing.size(), 8);
    struct Case
    {
        QString query;
        qsizetype rows;
    };
    // The Kelvin sign folds to k and finds KELVIN.txt, the sharp s folds to ss, and the fi
    // ligature matches its two letters. "cafe" finds nothing, because the accent is part of the
    // key in both spellings. A slash finds 6 of the 8 paths, since two files lie directly in the
    // project folder.
    const Case cases[] = {
        {"usb", 2},
        {"USB/h", 1},
        {QStringLiteral("caf\u00E9"), 2},
        {QStringLiteral("CAFE\u0301"), 2},
        {"cafe", 0},
        {"STRASSE/", 1},
        {QStringLiteral("\u212A"), 1},
        {"fi", 1},
        {QStringLiteral("\u00E9"), 2},
        {".C", 3},
        {"/", 6},
    };
    for (const Case &c : cases) {
        // The plain filter: every listed path's key searched for the query's.
        const QString key = libraryTitleKey(c.query);
        QStringList expected;
        for (const QString &path : listing) {
            if (libraryTitleKey(path).contains(key))
                expected << path;
        }
        QuickOpenModel model(noSleep);
        search(model, c.query);
        EXPECT_EQ(relativePaths(model.rows()), expected) << c.query.toStdString();
        // The fixed count guards the reference itself: if the key folding broke, the filter and
        // the expectation could still agree with each other.
        EXPECT_EQ(expected.size(), c.rows) << c.query.toStdString();
    }
}

TEST_F(QuickOpenProjectTest, StopsTheListingAfter200Matches)
{
    // The numbers are padded to three digits, f000 to f199, so that order by name is also order by
    // number and g.txt comes after them all.
    for (int i = 0; i < 200; ++i)
        test::put(m_root + QStringLiteral("/f%1.txt").arg(i, 3, 10, QChar(u'0')), "");
    QuickOpenModel exact(noSleep);
    search(exact, "");
    EXPECT_EQ(exact.rows().size(), 200);
    EXPECT_EQ(exact.message(), std::nullopt);

    test::put(m_root + "/g.txt", "");
    QuickOpenModel over(noSleep);
    // A single space is trimmed to an empty query, so all 201 files match and the last one is cut.
    search(over, " ");
    EXPECT_EQ(over.rows().size(), 200);
    EXPECT_EQ(over.rows().last().title, "f199.txt");
    EXPECT_EQ(over.message(), QuickOpenModel::kLimitNotice);

    // A listing far beyond the cap ends at the 201st match.
    useLister("yes './a' | head -n 900000 | tr '\\n' '\\0'; sleep 60");
    QuickOpenModel many(noSleep);
    // The script writes 900,000 names, below the one million at which a scan is refused, and then
    // sleeps for a minute. Ending within 30 seconds is possible only if the lister is stopped and
    // not waited for.
    QElapsedTimer clock;
    clock.start();
    search(many, "a");
    EXPECT_EQ(many.rows().size(), 200);
    EXPECT_EQ(many.message(), QuickOpenModel::kLimitNotice);
    EXPECT_LT(clock.elapsed(), 30'000);
}

TEST_F(QuickOpenProjectTest, ListerFailuresAreShownAsTheyAre)
{
    struct Case
    {
        const char *what;
        QByteArray body; // empty: no lister at all
        QString message;
    };
    // The standard error case exits with status 0, so output there is enough to fail the listing,
    // and it is shown with its line break. The last case writes 1,000,001 names, one more than a
    // million.
    const Case cases[] = {
        {"missing", {}, "The bundled folder scanner is missing. Reinstall Vantrel."},
        {"exit status 2", "printf './a\\0'; exit 2", "Folder scanner exited with status 2."},
        {"standard error", "echo 'rg: ./locked: Permission denied' >&2",
            "rg: ./locked: Permission denied\n"},
        {"not UTF-8", "printf './ok\\0./b\\377.txt\\0'",
            "A filename is not valid UTF-8; folder results are incomplete."},
        {"too many", "yes './a' | head -n 1000001 | tr '\\n' '\\0'",
            "Folder scan reached one million files. Narrow the project scope."},
    };
    for (const Case &c : cases) {
        // An override naming a file that does not exist stands for a scanner that was not
        // installed.
        if (c.body.isEmpty())
            AppInfo::setOverride(
                QString::fromLatin1(AppInfo::kFolderScanner), m_tools + QStringLiteral("/absent"));
        else
            useLister(c.body);
        QuickOpenModel model(noSleep);
        // The query matches none of the names the scripts print, so the rows stay empty in each
        // case and the failure text takes the place of the usual empty text.
        search(model, "zzz");
        EXPECT_EQ(model.message(), c.message) << c.what;
        EXPECT_TRUE(model.rows().isEmpty()) << c.what;
        EXPECT_EQ(model.selected(), std::nullopt) << c.what;
        EXPECT_FALSE(model.searching()) << c.what;
        EXPECT_EQ(model.emptyText(), std::nullopt) << c.what;
        EXPECT_FALSE(model.offersLibrarySearch()) << c.what;

        // The message stays until the next run starts.
        model.setSelected(std::nullopt);
        // Lets pending events run, so anything still queued by the finished search would have its
        // chance to clear the message.
        test::spinFor(10ms);
        EXPECT_EQ(model.message(), c.message) << c.what;
        // The message must be gone as soon as the next run starts, before that run is waited for.
        // With no candidates and no project it starts no lister.
        auto next = model.search({}, std::nullopt, {}, {});
        EXPECT_EQ(model.message(), std::nullopt) << c.what;
        test::runTask(std::move(next));
    }
}

TEST_F(QuickOpenProjectTest, AProjectWithoutAnAbsoluteFolderIsUnavailable)
{
    // Listed from the working folder, these would find the program's files;
    // a moved folder would fail to start the lister in it.
    useLister("printf './from-working-folder\\0'");
    for (const QString &path :
        {QString(), QStringLiteral("relative/folder"), m_root + QStringLiteral("/moved")}) {
        QuickOpenModel model(noSleep);
        Library library;
        // The project is built here because the fixture's search would replace an empty path with
        // the project folder.
        VantrelProject project = projectAt(m_root);
        project.path = path;
        library.projects = {project};
        model.setScope(uuidString(project.id));
        library.search(model);
        EXPECT_TRUE(model.rows().isEmpty()) << path.toStdString();
        // The script prints a name wherever it runs, so a lister started in the wrong folder would
        // give a row in place of this message.
        EXPECT_EQ(model.message(), "This folder is unavailable. Locate it again or refresh.")
            << path.toStdString();
    }
}

TEST_F(QuickOpenProjectTest, ASupersededListingPublishesNothingAndLeavesNoChild)
{
    // The first listing blocks after one name; later ones finish at once.
    const QString mark = m_temporary.path() + QStringLiteral("/first");
    useLister("if mkdir '" + mark.toUtf8()
        + "' 2>/dev/null; then printf './slow.txt\\0'; exec sleep 60; fi\nprintf './fast.txt\\0'");
    VantrelProject project = projectAt(m_root);
    QuickOpenModel model(noSleep);
    model.setScope(uuidString(project.id));
    QElapsedTimer clock;
    clock.start();
    CancellationFlag slowTask;
    auto slow = model.search({}, project, {}, slowTask);
    // Waits until the first script has made its mark. Only one mkdir can succeed, so the later
    // listing is certain to take the quick branch.
    ASSERT_TRUE(test::waitUntil([&] { return QDir(mark).exists(); }));
    // The new query matches slow.txt as well as fast.txt, so a name leaking from the older listing
    // would be seen in the rows.
    model.setQuery("t");
    slowTask.cancel();
    auto fast = model.search({}, project, {}, {});
    // The newer run is finished first. The older one ends afterwards and must not overwrite the
    // published rows.
    test::runTask(std::move(fast));
    test::runTask(std::move(slow));
    EXPECT_EQ(relativePaths(model.rows()), QStringList {"fast.txt"});
    EXPECT_EQ(model.message(), std::nullopt);
    // The blocked lister was ended, not waited for.
    EXPECT_LT(clock.elapsed(), 30'000);
}

TEST_F(QuickOpenProjectTest, ManyQuickChangesLeaveNoChildRunning)
{
    useLister("i=0; while [ $i -lt 20000 ]; do printf './f%d\\0' $i; i=$((i+1)); done");
    VantrelProject project = projectAt(m_root);
    QuickOpenModel model(noSleep);
    model.setScope(uuidString(project.id));
    std::vector<QCoro::Task<void>> runs;
    // Holds the flag of the latest run. Each round cancels it and then puts a new flag in its
    // place, so only the last of the 100 runs is left uncancelled.
    std::optional<CancellationFlag> previous;
    for (int i = 0; i < 100; ++i) {
        model.setQuery(QStringLiteral("f%1").arg(i % 10));
        if (previous)
            previous->cancel();
        previous.emplace();
        runs.push_back(model.search({}, project, {}, *previous));
    }
    // All tasks are finished, cancelled ones included, because the checks in TearDown need each
    // lister to have ended.
    for (QCoro::Task<void> &run : runs)
        test::runTask(std::move(run));
    EXPECT_EQ(model.rows().size(), 200);
    // The last round has i = 99, so the query is f9. Among f0 to f19999 it matches f9, f90 to f99,
    // f900 to f999 and f9000 to f9999, 1111 names and well over the cap of 200.
    EXPECT_EQ(model.rows().first().title, "f9");
    EXPECT_EQ(model.message(), QuickOpenModel::kLimitNotice);
    // TearDown checks that every lister was reaped and its pipes closed.
}

TEST_F(QuickOpenProjectTest, DiscardingTheModelEndsItsListing)
{
    const QString mark = m_temporary.path() + QStringLiteral("/started");
    useLister("mkdir '" + mark.toUtf8() + "'; exec sleep 60");
    VantrelProject project = projectAt(m_root);
    QElapsedTimer clock;
    clock.start();
    // Declared outside the block so that the task outlives the model it was started from.
    std::optional<QCoro::Task<void>> run;
    {
        QuickOpenModel model(noSleep);
        run.emplace(model.search({}, project, {}, {}));
        // The model may go only once the lister is known to run; otherwise the test could pass
        // without a child to end.
        ASSERT_TRUE(test::waitUntil([&] { return QDir(mark).exists(); }));
    }
    // The task must still finish after its model is gone, without the script's minute of sleep
    // being waited out.
    test::runTask(std::move(*run));
    EXPECT_LT(clock.elapsed(), 30'000);
}

} // namespace
} // namespace vantrel
