/*
 * Checks that starting a session from a starter writes its documents, window, optional return note
 * and optional search View as one unit, and that the registry shows the same result afterwards. A
 * start is compared with the starter's templates, then with the published library, the stored
 * library and the loaded buffer. Further tests break the start at different points, nest it in a
 * caller's transaction, overlap it with a window save, and kill the process after it. Most tests
 * take counts or copies before the start, because the later checks are differences from that
 * baseline.
 */
#include "registry/DocumentRegistry.h"
#include "registry/ReturnNoteText.h"
#include "registry/SessionStarter.h"

#include "RegistryTestSupport.h"

#include "support/FaultInjectionVfs.h"
#include "text/DocumentTitle.h"

#include <QFile>
#include <QProcess>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel {
namespace {

using namespace test;

// Takes the task by rvalue and moves it into the run, so a task can be used for one call only.
// When nothing fails the result is the marker "(no failure)", which callers compare against.
template <typename T> QString startFailureOf(QCoro::Task<T> &&task)
{
    return failureMessageOf([&] { runFallible(std::move(task)); });
}

// Counts are read from the store's table, not from the registry's memory, so a row left behind by
// a failed start shows up even if the registry has forgotten it.
qint64 rowsOf(RecoveryStore &store, const char *table)
{
    return rowCount(store, QString::fromLatin1(table));
}

// Returns a pointer into the given library's session list, or null when no session holds the
// window. The library must outlive the pointer and its session list must not change meanwhile, so
// pass a named library when the result is kept.
const VantrelSession *sessionOfWindow(const SessionLibrary &library, const QUuid &windowID)
{
    for (const VantrelSession &session : library.sessions) {
        for (const RecoveryWindow &window : session.windows) {
            if (window.id == windowID)
                return &session;
        }
    }
    return nullptr;
}

// ---- The starters and their templates.

TEST(SessionStarterTemplates, RawValuesLengthsAndTitles)
{
    const QList<SessionStarter> all = SessionStarter::allCases();
    // Stops the test here on a wrong count, because the loop below indexes the list of raw values
    // with the same positions.
    ASSERT_EQ(all.size(), 4);
    // The raw values are matched exactly and in this order, and each must lead back to the same
    // starter. Changing one breaks the round trip for any text that holds the old value.
    const QStringList raw {QStringLiteral("Blank"), QStringLiteral("Meeting & follow-up"),
        QStringLiteral("Investigation"), QStringLiteral("Writing & publication")};
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all.at(i).rawValue(), raw.at(i));
        EXPECT_EQ(SessionStarter::fromRawValue(raw.at(i)), all.at(i));
    }
    // Lookup is strict: a different case, a part of a raw value, a leading space and a null string
    // all give no starter.
    for (const QString &other :
        {QStringLiteral("blank"), QStringLiteral("Writing"), QStringLiteral(" Blank"), QString()})
        EXPECT_FALSE(SessionStarter::fromRawValue(other)) << other.toStdString();

    // Every listed title is the title the text itself gives, in its language.
    const QList<qsizetype> lengths {0, 116, 69, 139, 147, 116, 157, 107, 83, 174};
    // Sizes are gathered across all starters into one flat list: one template for blank, then
    // three each for the other starters, ten in all.
    QList<qsizetype> found;
    for (const SessionStarter starter : all) {
        for (const StarterTemplate &each : starter.templates()) {
            SCOPED_TRACE(each.title.toStdString());
            // Counts UTF-8 bytes, not QString characters, so a non-ASCII character in a template
            // would count for more than one.
            found.append(each.text.toUtf8().size());
            RecoveryDocument record;
            // The title depends on the record's language as well as the text, so the record is
            // given the language the start stores: Markdown for every starter but blank, which has
            // none.
            if (starter != SessionStarter::blank)
                record.languageName = QStringLiteral("Markdown");
            EXPECT_EQ(documentTitle(record, each.text), each.title);
            // Blank's empty text is the one exception to the closing line break.
            EXPECT_TRUE(each.text.isEmpty() || each.text.endsWith(u'\n'));
        }
    }
    EXPECT_EQ(found, lengths);
    // The first investigation template must keep its fenced block intact, with the line breaks
    // around both fences, so that pasted evidence lands inside it.
    const QString evidence = SessionStarter(SessionStarter::investigation).templates().first().text;
    EXPECT_TRUE(
        evidence.contains(QStringLiteral("\n```text\nPaste relevant evidence here.\n```\n")));
    EXPECT_EQ(returnNoteTemplate().toUtf8().size(), 225);
}

// ---- Starting.

TEST(SessionStarters, EachStarterMakesItsSessionWindowDocumentsAndView)
{
    struct Case
    {
        // Label for the failure trace only; the session name handed to the start is name_ below.
        const char *name;
        SessionStarter starter;
        QString name_;
        bool note;
        bool view;
        // Each case holds a value here, even when that value is an empty string. A session without
        // a given name is thus expected to store an empty name, not a missing one, and the
        // dereference further down is valid.
        std::optional<QString> storedName;
        // Expected document titles in tab order. The return note, when asked for, comes last, so
        // writing with a note gives 3 + 1 = 4 titles.
        QStringList titles;
    };
    const QList<Case> cases {
        {"blank, no name, no options", SessionStarter::blank, QString(), false, false, QString(),
            {QStringLiteral("Untitled")}},
        {"a name of white space only is stored empty", SessionStarter::blank,
            QStringLiteral(" \n\t\r\n "), false, false, QString(), {QStringLiteral("Untitled")}},
        {"a name is trimmed", SessionStarter::meeting, QStringLiteral("  Notes \n"), false, false,
            QStringLiteral("Notes"),
            {QStringLiteral("Meeting notes"), QStringLiteral("Decisions"),
                QStringLiteral("Follow-up draft")}},
        {"investigation", SessionStarter::investigation, QStringLiteral("Crash"), false, false,
            QStringLiteral("Crash"),
            {QStringLiteral("Evidence"), QStringLiteral("Hypotheses"),
                QStringLiteral("Working explanation")}},
        {"writing with both options", SessionStarter::writing, QStringLiteral("Essay"), true, true,
            QStringLiteral("Essay"),
            {QStringLiteral("Article draft"), QStringLiteral("Source notes"),
                QStringLiteral("Editorial checklist"),
                QStringLiteral("Next: Write the next action here.")}},
        {"blank with both options and no name", SessionStarter::blank, QString(), true, true,
            QString(),
            {QStringLiteral("Untitled"), QStringLiteral("Next: Write the next action here.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        // A fixed clock lets the creation times of the session and its documents be compared
        // exactly.
        const QDateTime started = referenceTime(800'000'000);
        registry.now = [started] { return started; };
        // The same zone is used below to work out the expected display title, so a title made from
        // the date cannot differ by the machine's local zone.
        registry.timeZone = [] { return QTimeZone::utc(); };
        // An earlier active session gives the start something to replace; otherwise the checks on
        // the active and most recent session would prove less.
        const QUuid earlierSession = registry.ensureActiveSession();
        // Puts an id into the window order up front, so the final check can tell adding to the
        // front from replacing the whole order.
        registry.modifyLibrary(
            [](SessionLibrary &library) { library.windowOrder = QList<QUuid> {newUuid()}; });
        VantrelWorkspace workspace;
        workspace.sessionID = earlierSession;
        // An open, focused workspace is set up so that the start has a focus to clear, both in the
        // library and in the registry.
        workspace.isOpen = true;
        registry.modifyLibrary(
            [&](SessionLibrary &library) { library.workspaces.append(workspace); });
        registry.setFocusedWorkspaceID(workspace.id);
        runFallible(registry.saveWindows());
        // Read after the save, so that whatever the save does to the order is already part of the
        // baseline. The dereference relies on the order having been set above.
        const QList<QUuid> orderBefore = *registry.library().windowOrder;
        const qsizetype viewsBefore = registry.searchViews().size();

        const QUuid windowID
            = runFallible(registry.startSession(c.starter, c.name_, c.note, c.view));

        const SessionLibrary &library = registry.library();
        // The pointer leads into the registry's own session list, so nothing between here and the
        // last check may change that list.
        const VantrelSession *session = sessionOfWindow(library, windowID);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->name, c.storedName);
        EXPECT_FALSE(session->parentID);
        EXPECT_EQ(session->createdAt, started);
        EXPECT_TRUE(session->isOpen);
        EXPECT_TRUE(session->projectIDs.isEmpty());
        ASSERT_EQ(session->windows.size(), 1);
        const RecoveryWindow &window = session->windows.first();
        ASSERT_EQ(window.documents.size(), c.titles.size());
        EXPECT_EQ(window.selected, window.documents.first());
        EXPECT_EQ(window.sessionID, session->id);
        // A missing tab map counts as zero tabs and fails the check, since every case expects at
        // least one title.
        EXPECT_EQ(window.tabIDs.value_or(QMap<QUuid, QUuid> {}).size(), c.titles.size());
        QStringList titles;
        for (qsizetype i = 0; i < window.documents.size(); ++i) {
            const std::optional<RecoveryDocument> header = registry.header(window.documents.at(i));
            ASSERT_TRUE(header);
            titles.append(header->title);
            EXPECT_EQ(header->createdAt, started);
            // The note has no template of its own in the starter, so it is recognised by its
            // position as the last document.
            const bool isNote = c.note && i == window.documents.size() - 1;
            // Only blank's own document goes without a language. In a blank start with a note,
            // index 0 has none and index 1, the note, is Markdown.
            const std::optional<QString> language = c.starter == SessionStarter::blank && !isNote
                ? std::nullopt
                : std::optional<QString>(QStringLiteral("Markdown"));
            EXPECT_EQ(header->languageName, language) << i;
            // The note is tested for first because its index lies past the starter's templates:
            // writing has indexes 0 to 2, and its note sits at 3.
            EXPECT_EQ(open.storedHeadText(header->id),
                isNote ? returnNoteTemplate() : c.starter.templates().at(i).text);
        }
        EXPECT_EQ(titles, c.titles);
        // Without the option the session must hold no note id at all, so no ordinary document is
        // taken for the note.
        EXPECT_EQ(session->returnNoteID,
            c.note ? std::optional<QUuid>(window.documents.last()) : std::nullopt);

        // The display title falls back to the date when the name is empty.
        const QString displayTitle = session->sessionDisplayTitle(QLocale(), QTimeZone::utc());
        if (c.storedName->isEmpty()) {
            EXPECT_TRUE(displayTitle.startsWith(QStringLiteral("Session \u00B7 ")));
        }
        // The View is optional, so the list must stay the same length when it was not asked for.
        ASSERT_EQ(registry.searchViews().size(), viewsBefore + (c.view ? 1 : 0));
        if (c.view) {
            const LiveSearchView &view = registry.searchViews().last();
            EXPECT_EQ(view.name, displayTitle + QStringLiteral(" \u00B7 TODOs"));
            TextSearchRule rule;
            rule.query = QStringLiteral("TODO");
            // The rule is bound to the new session's id, so the search covers this session and
            // does not depend on its name.
            rule.scope = TextSearchScope {TextScopeKind::session, session->id};
            rule.mode = TextMatchMode::literal;
            rule.field = TextSearchField::content;
            rule.wholeWord = true;
            EXPECT_EQ(view.rule, rule);
            EXPECT_FALSE(view.pinned);
            // The lock is held while the store is read directly, and is released at the end of
            // this block.
            const auto lock = open.store().lock();
            EXPECT_EQ(open.store().searchViews().last(), view);
        }

        // Afterwards it is the active, most recent session; its window is
        // focused, first in the order and open; no workspace is focused.
        EXPECT_EQ(library.activeSessionID, session->id);
        // A missing or empty list yields a null id here, which fails the comparison instead of
        // reading out of range.
        EXPECT_EQ(library.recentSessionIDs.value_or(QList<QUuid> {}).value(0), session->id);
        EXPECT_EQ(library.focusedWindowID, windowID);
        // The new window goes to the front and the earlier order follows unchanged: an order of
        // [A] becomes [new, A].
        EXPECT_EQ(library.windowOrder, QList<QUuid> {windowID} + orderBefore);
        EXPECT_FALSE(library.focusedWorkspaceID);
        EXPECT_FALSE(registry.focusedWorkspaceID());
        const auto live = std::find_if(registry.windows().cbegin(), registry.windows().cend(),
            [&](const RecoveryWindow &each) { return each.id == windowID; });
        // The iterator is dereferenced next, so a window missing from the registry's list must end
        // the test here.
        ASSERT_NE(live, registry.windows().cend());
        EXPECT_EQ(live->documents, window.documents);
        // The stored library is the published one.
        EXPECT_EQ(loadStoredLibrary(open.store()).session(session->id)->windows, session->windows);

        // The selected tab's buffer is there before anything asked for it.
        const std::shared_ptr<RecoveryBuffer> buffer
            = registry.loadedBuffer(window.documents.first());
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->text(), c.starter.templates().first().text);
        // The text was committed by the start itself, so the fresh buffer must not count as edited
        // and cause another write.
        EXPECT_FALSE(buffer->needsStoring());
    }
}

// A registry whose library was never opened must refuse with the missing-content message and leave
// its own lists empty, though the note and the View were asked for too.
TEST(SessionStarters, WithoutAnOpenStoreNothingIsWritten)
{
    DocumentRegistry closed;
    EXPECT_EQ(startFailureOf(
                  closed.startSession(SessionStarter::writing, QStringLiteral("x"), true, true)),
        RecoveryError::missingContent().userMessage());
    EXPECT_TRUE(closed.library().sessions.isEmpty());
    EXPECT_TRUE(closed.headers().isEmpty());
}

// Each case makes a different step of the start fail, then compares rows, stored library and
// registry lists with copies taken before. A start that published anything before its commit
// succeeded would differ in one of them.
TEST(SessionStarters, AFailedStartLeavesNoTraceInTheStoreOrTheRegistry)
{
    // Has to come before the stores are opened, because SQLite binds a connection to its VFS at
    // opening. The last line of the test switches the default back for the tests that follow.
    FaultInjectionVfs::makeDefault(true);
    struct Case
    {
        const char *name;
        // Arranges the fault; returns the message of the failure, empty when
        // any will do.
        std::function<QString(OpenRegistry &, std::shared_ptr<std::function<void()>> &)> arrange;
        // Set where the fault itself adds a session to the registry's library, so that the
        // expected library can allow for it.
        bool repeatsSession = false;
    };
    const QList<Case> cases {
        {"the third template's commit",
            [](OpenRegistry &open, std::shared_ptr<std::function<void()>> &) {
                // The trigger counts the rows before each insert. With one document present the
                // limit is 3: the first two templates see 1 and 2 rows and pass, the third sees 3
                // and is refused, after two documents were already added.
                const qint64 third = rowsOf(open.store(), "documents") + 2;
                open.store().execute(
                    QStringLiteral("CREATE TEMP TRIGGER refuse_third BEFORE INSERT ON documents "
                                   "WHEN (SELECT count(*) FROM documents) >= %1 "
                                   "BEGIN SELECT RAISE(ABORT, 'third template refused'); END")
                        .arg(third));
                return QStringLiteral("third template refused");
            }},
        {"the View's row",
            [](OpenRegistry &open, std::shared_ptr<std::function<void()>> &) {
                // Refuses the View's insert. A temporary trigger belongs to this connection and
                // leaves the stored schema as it was.
                open.store().execute(
                    QStringLiteral("CREATE TEMP TRIGGER refuse_views BEFORE INSERT ON search_views "
                                   "BEGIN SELECT RAISE(ABORT, 'view refused'); END"));
                return QStringLiteral("view refused");
            }},
        {"the library save",
            [](OpenRegistry &open, std::shared_ptr<std::function<void()>> &) {
                // The clock is read as the library is copied for the start's
                // transaction: a session repeated there refuses the save.
                open.registry->now = clockRepeatingSession(
                    *open.registry, open.registry->library().sessions.first().id);
                return QStringLiteral("Duplicate session or window identity.");
            },
            true},
        {"the commit hook",
            [](OpenRegistry &, std::shared_ptr<std::function<void()>> &inStart) {
                *inStart = [] { throw RecoveryError::storage(QStringLiteral("disk full")); };
                // The exception is thrown from the hook before the commit, when the start's rows
                // are already written but not yet permanent.
                return QStringLiteral("disk full");
            }},
        {"COMMIT",
            [](OpenRegistry &, std::shared_ptr<std::function<void()>> &inStart) {
                *inStart = failNextSync;
                // The sync fault is armed from inside the commit hook, so it strikes the commit
                // and not an earlier write. The message is left open, and only the fact of a
                // failure is checked.
                return QString();
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any fault left from the previous case before a new store is opened.
        FaultInjectionVfs::instance().reset();
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        RecoveryStore &store = open.store();
        // A document shown in a saved window gives the registry and the store contents that a
        // faulty rollback could damage.
        const RecoveryDocument shown = open.listedDocument(QStringLiteral("kept"));
        open.openInWindow(shown.id);
        runFallible(registry.saveWindows());
        // Acts in the transaction that adds documents: the start's.
        auto inStart = std::make_shared<std::function<void()>>();
        const qint64 documents = rowsOf(store, "documents");
        // Window saves commit through the same hook, so the row count tells the start apart: only
        // a transaction that has added documents runs the fault. The function is shared by pointer
        // because the case fills it in after the hook is set.
        store.setBeforeCommit([inStart, &store, documents] {
            if (*inStart && rowsOf(store, "documents") > documents)
                (*inStart)();
        });
        const QString expected = c.arrange(open, inStart);
        // The baselines from here on are taken after the case has arranged its fault, so that its
        // own preparation is not mistaken for a trace of the start.
        const qint64 views = rowsOf(store, "search_views");
        const SessionLibrary storedBefore = loadStoredLibrary(store);
        const QList<RecoveryDocument> headersBefore = registry.headers();
        const QList<RecoveryWindow> windowsBefore = registry.windows();
        const QList<LiveSearchView> viewsBefore = registry.searchViews();
        // A copy, since the reference would follow later changes. In the repeated-session case the
        // clock adds the duplicate during the start, so the expected copy gets the same extra
        // session.
        SessionLibrary libraryBefore = registry.library();
        if (c.repeatsSession)
            libraryBefore.sessions.append(libraryBefore.sessions.first());

        const QString failure = startFailureOf(
            registry.startSession(SessionStarter::meeting, QStringLiteral("Lost"), true, true));
        // The checks below read the store again, so no fault may remain armed for them.
        FaultInjectionVfs::instance().reset();
        if (expected.isEmpty())
            EXPECT_NE(failure, QStringLiteral("(no failure)"));
        else
            EXPECT_EQ(failure, expected);
        // A depth above zero would mean the failed start left its transaction open, and later
        // writes would silently join it.
        EXPECT_EQ(store.transactionDepth(), 0);
        EXPECT_EQ(rowsOf(store, "documents"), documents);
        EXPECT_EQ(rowsOf(store, "search_views"), views);
        EXPECT_EQ(loadStoredLibrary(store), storedBefore);
        EXPECT_EQ(registry.library(), libraryBefore);
        EXPECT_EQ(registry.headers(), headersBefore);
        EXPECT_EQ(registry.windows(), windowsBefore);
        EXPECT_EQ(registry.searchViews(), viewsBefore);
    }
    FaultInjectionVfs::makeDefault(false);
}

// Covers both ways of writing a starter session: inside a caller's transaction it must issue no
// BEGIN or COMMIT of its own, and alone it must use exactly one pair.
TEST(SessionStarters, OneTransactionOfItsOwnOrNoneInsideACallers)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryStore &store = open.store();
    registry.ensureActiveSession();
    runFallible(registry.saveWindows());
    std::atomic<int> hooks {0};
    // Counts commits from here on. It is set after the window save, so that save is not included.
    store.setBeforeCommit([&] { ++hooks; });
    const qint64 documents = rowsOf(store, "documents");
    const qint64 views = rowsOf(store, "search_views");
    {
        // This transaction is never committed, so leaving the block rolls it back together with
        // everything the start wrote inside it.
        RecoveryStore::Transaction caller(store);
        TransactionStatements log(store);
        const DocumentRegistry::StarterSessionCreation made = DocumentRegistry::writeStarterSession(
            store, SessionStarter::writing, QStringLiteral("Inside"), true, true,
            registry.library(), referenceTime(10), QTimeZone::utc());
        // The empty log and the depth of 1 show that the start joined the caller's transaction,
        // which leaves the decision to commit with the caller.
        EXPECT_EQ(log.taken(), QStringList {});
        EXPECT_EQ(store.transactionDepth(), 1);
        EXPECT_EQ(made.documents.size(), 4);
        EXPECT_TRUE(made.view);
        // The rows are visible on this connection before any commit; the checks after the block
        // show them gone again.
        EXPECT_EQ(rowsOf(store, "documents"), documents + 4);
    }
    EXPECT_EQ(hooks.load(), 0);
    EXPECT_EQ(rowsOf(store, "documents"), documents);
    EXPECT_EQ(rowsOf(store, "search_views"), views);

    TransactionStatements log(store);
    const DocumentRegistry::StarterSessionCreation made = DocumentRegistry::writeStarterSession(
        store, SessionStarter::writing, QStringLiteral("Alone"), true, true, registry.library(),
        referenceTime(10), QTimeZone::utc());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the start cannot get halfway on a read
    // lock and then be refused the write.
    EXPECT_EQ(
        log.taken(), (QStringList {QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("COMMIT")}));
    EXPECT_EQ(hooks.load(), 1);
    EXPECT_EQ(rowsOf(store, "documents"), documents + 4);
    EXPECT_EQ(rowsOf(store, "search_views"), views + 1);
    const SessionLibrary stored = loadStoredLibrary(store);
    ASSERT_TRUE(sessionOfWindow(stored, made.windowID));
    EXPECT_EQ(sessionOfWindow(stored, made.windowID)->name, QStringLiteral("Alone"));
}

// Holds the start just before its commit, asks for a window save in that gap, then lets both
// finish. A save working from a library without the new session would otherwise remove it from
// disk.
TEST(SessionStarters, AWindowSaveAskedForDuringTheStartKeepsTheSessionOnDisk)
{
    QUuid windowID;
    const TemporaryDataRoot root;
    {
        // Held by pointer so the registry can be destroyed in this block while the data folder
        // stays for the second opening.
        auto registry = std::make_unique<DocumentRegistry>();
        runTask(registry->openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
        ASSERT_TRUE(registry->ready());
        registry->ensureActiveSession();
        runFallible(registry->saveWindows());
        RecoveryStore &store = *registry->store();
        const qint64 documents = rowsOf(store, "documents");
        auto released = std::make_shared<std::atomic<bool>>(false);
        auto holding = std::make_shared<std::atomic<bool>>(false);
        // Blocks the first commit that has added documents until the test releases it. The commit
        // must run on another thread, since this thread sets the release flag; the holding flag
        // lets later commits pass.
        store.setBeforeCommit([released, holding, &store, documents] {
            if (!holding->load() && rowsOf(store, "documents") > documents) {
                *holding = true;
                while (!released->load())
                    QThread::msleep(1);
            }
        });
        auto starting = registry->startSession(SessionStarter::meeting, QString(), false, false);
        // Only once the hook is holding is the start known to have written its rows without
        // committing them, which is the moment the save must be asked for.
        ASSERT_TRUE(waitUntil([&] { return holding->load(); }));
        auto saving = registry->saveWindows();
        *released = true;
        windowID = runFallible(std::move(starting));
        runFallible(std::move(saving));
        // Fetched before the reset, because the registry pointer is null afterwards while its
        // background work still has to be waited for.
        WorkPools &pools = registry->pools();
        registry.reset();
        pools.waitForLibraryWork();
    }
    // A new store on the same folder reads what reached the disk, not what the old registry had in
    // memory.
    RecoveryStore fresh(root.path());
    const SessionLibrary stored = loadStoredLibrary(fresh);
    const VantrelSession *session = sessionOfWindow(stored, windowID);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->windows.first().documents.size(), 3);
}

// The child of the crash test: starts a session on the data root it is given,
// says so and waits to be killed.
TEST(SessionStarterCrashChild, StartsASessionAndWaits)
{
    const QString root = qEnvironmentVariable("VANTREL_STARTER_CRASH_ROOT");
    // In a normal run of the whole suite the variable is unset and this test skips itself; the
    // crash test sets it for its child process.
    if (root.isEmpty())
        GTEST_SKIP() << "run by the crash test only";
    DocumentRegistry registry;
    runTask(registry.openLibrary(RecoveryConfiguration {root, std::nullopt}));
    ASSERT_TRUE(registry.ready());
    const QUuid windowID = runFallible(
        registry.startSession(SessionStarter::investigation, QStringLiteral("Crash"), true, false));
    QFile out;
    ASSERT_TRUE(out.open(stdout, QIODevice::WriteOnly));
    // The line break marks the id as complete, as the parent waits for it before reading. The
    // flush is needed because the process is killed without a chance to write out buffered output.
    out.write("started " + windowID.toString(QUuid::WithoutBraces).toUtf8() + '\n');
    out.flush();
    // No event loop runs from here: no later save can happen.
    QFile in;
    ASSERT_TRUE(in.open(stdin, QIODevice::ReadOnly));
    // Blocks on standard input, to which the parent writes nothing, so the process stays alive
    // until it is killed.
    in.readLine();
}

// Runs this same test program as a child, kills it once the start has been reported, and checks
// that the session is on disk without any later window save.
TEST(SessionStarters, AStartSurvivesAKillBeforeTheNextWindowSave)
{
    const TemporaryDataRoot root;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_STARTER_CRASH_ROOT"), root.path());
    child.setProcessEnvironment(environment);
    // Error output goes straight to the parent's own, so the text searched below holds standard
    // output alone.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // On Linux this link names the running program, and the filter limits the child to the one
    // test that plays its part.
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        {QStringLiteral("--gtest_filter=SessionStarterCrashChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(waitUntil(
        [&] {
            output += child.readAllStandardOutput();
            const qsizetype at = output.indexOf("started ");
            // Output can arrive in pieces, so the wait ends only when the line break after the
            // marker is there too. It also ends when the child stops, so an early failure does not
            // use up the full 120 seconds.
            return (at >= 0 && output.indexOf('\n', at) > at)
                || child.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(120)));
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    // A crash exit shows that the child was still running when killed; one that had ended by
    // itself would report a normal exit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // The test framework prints its own lines first, so the marker is searched for; the 8 skips
    // the length of "started ".
    const qsizetype at = output.indexOf("started ") + 8;
    const QUuid windowID
        = QUuid::fromString(QString::fromUtf8(output.mid(at, output.indexOf('\n', at) - at)));
    ASSERT_FALSE(windowID.isNull()) << output.constData();

    // Kept outside the block so that the stored order can be compared with the reopened registry's
    // window after the direct store has been closed.
    QList<QUuid> documents;
    {
        RecoveryStore store(root.path());
        const SessionLibrary stored = loadStoredLibrary(store);
        const VantrelSession *session = sessionOfWindow(stored, windowID);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->name, QStringLiteral("Crash"));
        EXPECT_TRUE(session->isOpen);
        documents = session->windows.first().documents;
        // Three investigation templates and the return note make four.
        ASSERT_EQ(documents.size(), 4);
        EXPECT_EQ(session->returnNoteID, documents.last());
        const auto lock = store.lock();
        // The window's list of ids alone is not enough; each document it names must have its own
        // stored record as well.
        for (const QUuid &documentID : std::as_const(documents))
            EXPECT_TRUE(store.document(documentID)) << documentID.toString().toStdString();
    }
    DocumentRegistry reopened;
    runTask(reopened.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    ASSERT_TRUE(reopened.ready());
    const auto shown = std::find_if(reopened.windows().cbegin(), reopened.windows().cend(),
        [&](const RecoveryWindow &window) { return window.id == windowID; });
    ASSERT_NE(shown, reopened.windows().cend());
    EXPECT_EQ(shown->documents, documents);
    // After reopening, the first document is still the selected tab, as the start left it.
    EXPECT_EQ(shown->selected, documents.first());
}

} // namespace
} // namespace vantrel
