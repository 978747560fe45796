/*
 * Tests a session's return note: its template and reminder line, and creating, opening, pinning,
 * titling and reading it through a DocumentRegistry. The link from session to note exists in the
 * live library and in the stored one, and liveLink and storedLink read the two sides so that tests
 * can show that they agree, above all after a failure. Faults and delays are placed in the store's
 * before-commit hook, which runs inside the transaction just before it commits. Tests that hold a
 * commit start a task without waiting, act while it is held, release it and then collect the
 * result.
 */
#include "registry/DocumentRegistry.h"
#include "registry/ReturnNoteText.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include "searchmodel/TextSearchError.h"
#include "support/FaultInjectionVfs.h"
#include "text/DocumentTitle.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vantrel {
namespace {

using namespace test;

// These texts are compared in full with what the registry throws or shows, so changing the wording
// there means changing it here too.
const QString kNotAvailable = QStringLiteral(
    "The return note is not currently available on this computer. Check Sync status, or recover "
    "a retained version through History.");
const QString kChanged = QStringLiteral("This session's return note changed. Open it again.");
const QString kSessionGone = QStringLiteral("This session is no longer available.");
const QString kEmptyNote = QStringLiteral("Empty note \u2014 open to add a reminder");
const QString kTemplateTitle = QStringLiteral("Next: Write the next action here.");

// Takes over the task and runs it to its end, giving back the message of the error it throws. A
// task that succeeds gives a text of its own, "(no failure)", so comparing with an expected
// message also fails when nothing was thrown.
template <typename T> QString failureOf(QCoro::Task<T> &&task)
{
    return failureMessageOf([&] { runFallible(std::move(task)); });
}

// Counts rows in the table itself, so an extra document shows up even if no header lists it.
qint64 documentRows(RecoveryStore &store)
{
    return rowCount(store, QStringLiteral("documents"));
}

// Gives no value both for an unlinked session and for one that is not stored. A check for a
// missing link therefore does not prove that the session exists.
std::optional<QUuid> storedLink(RecoveryStore &store, const QUuid &sessionID)
{
    const SessionLibrary stored = loadStoredLibrary(store);
    const VantrelSession *session = stored.session(sessionID);
    return session ? session->returnNoteID : std::nullopt;
}

// The same question asked of the library in memory. It can differ from storedLink while a save is
// still under way.
std::optional<QUuid> liveLink(const DocumentRegistry &registry, const QUuid &sessionID)
{
    const VantrelSession *session = registry.library().session(sessionID);
    return session ? session->returnNoteID : std::nullopt;
}

QString repeated(const QString &piece, int count)
{
    return piece.repeated(count);
}

// ---- The template and the reminder line.

TEST(ReturnNoteText, TheTemplateIsFourPromptsSeparatedByEmptyLines)
{
    const QString text = returnNoteTemplate();
    // Counts bytes of UTF-8, not characters, so any edit of the template that changes its length
    // has to change this number.
    EXPECT_EQ(text.toUtf8().size(), 225);
    EXPECT_TRUE(text.endsWith(u'\n'));
    EXPECT_FALSE(text.endsWith(QStringLiteral("\n\n")));
    const QStringList lines = text.split(u'\n');
    // Splitting gives four prompts, three empty lines between them and one empty piece after the
    // final line break: 4 + 3 + 1 = 8. Prompts sit at the even indexes, and index 7 is that last
    // piece.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.at(0), kTemplateTitle);
    EXPECT_EQ(lines.at(2), QStringLiteral("Question: What is still unresolved?"));
    EXPECT_EQ(lines.at(4),
        QStringLiteral("Decision: What was the most recent useful decision, and why?"));
    EXPECT_EQ(lines.at(6),
        QStringLiteral("Update this note before putting the session aside. These are prompts, "
                       "not required fields."));
    for (int empty : {1, 3, 5, 7})
        EXPECT_TRUE(lines.at(empty).isEmpty()) << empty;
}

TEST(ReturnNoteText, TheReminderLineCollapsesWhiteSpaceAndCutsAtWholeCharactersAndWords)
{
    // Two UTF-16 units, a letter and a combining accent, that count as one character. Cutting
    // between them would lose the accent.
    const QString accented = QStringLiteral("e\u0301");
    // One character outside the basic plane, stored as a surrogate pair of two units.
    const QString face = QStringLiteral("\U0001F600");
    struct Case
    {
        const char *name;
        QString text;
        // True when the caller passes just the beginning of a longer text. The last word may then
        // be incomplete, so it is dropped: "Call Ana about the rele" becomes "Call Ana about the"
        // with an ellipsis.
        bool truncated;
        QString line;
    };
    // Two limits are at work: the input is cut near 4096 UTF-16 units, then the collapsed line at
    // 320 characters. For the first, 4090 spaces and "abcdefghij" keep six letters, since 4090 + 6
    // = 4096. For the second, 100 + 1 + 150 + 1 + 69 = 321 characters is one too many, so the line
    // ends before its last space, after 251 characters. With 4095 spaces before a two-unit
    // character the limit falls inside it, and the whole character is kept.
    const QList<Case> cases {
        {"empty", QString(), false, kEmptyNote},
        {"white space and line breaks only", QStringLiteral(" \n\t \r\n\u2028 "), false,
            kEmptyNote},
        {"three short lines", QStringLiteral("Call Ana\n\n  Check the build\r\nShip\n"), false,
            QStringLiteral("Call Ana Check the build Ship")},
        {"320 characters stay whole", QString(320, u'x'), false, QString(320, u'x')},
        {"321 characters without spaces", QString(321, u'x'), false,
            QString(320, u'x') + u'\u2026'},
        {"321 characters with spaces end at the last space within 320",
            QString(100, u'a') + u' ' + QString(150, u'b') + u' ' + QString(69, u'c'), false,
            QString(100, u'a') + u' ' + QString(150, u'b') + u'\u2026'},
        {"320 combining sequences are 320 characters", repeated(accented, 320), false,
            repeated(accented, 320)},
        {"321 combining sequences keep 320 whole ones", repeated(accented, 321), false,
            repeated(accented, 320) + u'\u2026'},
        {"truncated drops the last, possibly cut, word", QStringLiteral("Call Ana about the rele"),
            true, QStringLiteral("Call Ana about the\u2026")},
        {"truncated without a space keeps every character", QStringLiteral("abcdef"), true,
            QStringLiteral("abcdef\u2026")},
        {"over 4096 units is cut there before white space collapses",
            QString(4090, u' ') + QStringLiteral("abcdefghij"), false,
            QStringLiteral("abcdef\u2026")},
        {"exactly 4096 units reach the end", QString(4090, u' ') + QStringLiteral("abcdef"), false,
            QStringLiteral("abcdef")},
        {"a surrogate pair cut at unit 4096 stays whole",
            QString(4095, u' ') + face + QStringLiteral("z"), false, face + u'\u2026'},
        {"a composed character cut at unit 4096 stays whole",
            QString(4095, u' ') + accented + QStringLiteral("z"), false, accented + u'\u2026'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(returnNoteReminderLine(c.text, c.truncated), c.line);
    }
}

// ---- Creating.

TEST(ReturnNotes, CreatingWritesTheTemplateNoteLinksItAndOpensIt)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid sessionID = registry.ensureActiveSession();
    const QDateTime created = referenceTime(4000);
    // A fixed clock, so that the created and updated times can be compared exactly.
    registry.now = [created] { return created; };

    const QUuid windowID = runFallible(registry.createReturnNote(sessionID));
    const std::optional<QUuid> noteID = liveLink(registry, sessionID);
    ASSERT_TRUE(noteID);
    // Compared as optionals after the assertion above, so a missing stored link fails here and
    // cannot pass as two empty values.
    EXPECT_EQ(storedLink(open.store(), sessionID), noteID);
    const std::optional<RecoveryDocument> header = registry.header(*noteID);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->title, kTemplateTitle);
    EXPECT_EQ(header->languageName, QStringLiteral("Markdown"));
    EXPECT_EQ(header->createdAt, created);
    EXPECT_EQ(header->updatedAt, created);
    EXPECT_TRUE(header->head);
    EXPECT_EQ(open.storedHeadText(*noteID), returnNoteTemplate());
    {
        const auto lock = open.store().lock();
        // Compares the whole stored document with the live header, so a field that was set in
        // memory but not saved, or the reverse, shows up.
        EXPECT_EQ(open.store().document(*noteID), header);
    }
    const RecoveryWindow *window = liveWindow(registry, windowID);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->sessionID, sessionID);
    EXPECT_EQ(window->selected, noteID);
    EXPECT_EQ(registry.returnNoteTitle(sessionID), kTemplateTitle);

    // A live note is opened again; nothing new is made.
    const qint64 documents = documentRows(open.store());
    // The window returned before already holds the note, so the same id comes back, and neither
    // the row count nor the link may move.
    EXPECT_EQ(runFallible(registry.createReturnNote(sessionID)), windowID);
    EXPECT_EQ(documentRows(open.store()), documents);
    EXPECT_EQ(liveLink(registry, sessionID), noteID);
}

TEST(ReturnNotes, CreatingRefusesWhatItCannotLink)
{
    // Never opened, so it has no store to write to. The failure is the same as for an unknown
    // session below.
    DocumentRegistry closed;
    EXPECT_EQ(failureOf(closed.createReturnNote(newUuid())),
        RecoveryError::missingContent().userMessage());

    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    EXPECT_EQ(failureOf(registry.createReturnNote(newUuid())),
        RecoveryError::missingContent().userMessage());

    // A pinned note that is not live stays pinned; nothing is made.
    const QUuid sessionID = registry.ensureActiveSession();
    const QUuid gone = newUuid();
    // Sets the link directly in the library, because setReturnNote refuses a document that it does
    // not know.
    registry.modifyLibrary(
        [&](SessionLibrary &library) { library.sessions.first().returnNoteID = gone; });
    runFallible(registry.saveWindows());
    const qint64 documents = documentRows(open.store());
    EXPECT_EQ(failureOf(registry.createReturnNote(sessionID)), kNotAvailable);
    EXPECT_EQ(documentRows(open.store()), documents);
    EXPECT_EQ(liveLink(registry, sessionID), gone);
    EXPECT_EQ(registry.returnNoteTitle(sessionID),
        QStringLiteral("Return note not available on this computer"));
}

// Acts in the one transaction that adds a document (the note's), and in
// every commit after it.
struct NoteTransactionHook
{
    // Shared through a shared_ptr that the callback copies, so it stays valid for the store even
    // after the hook object is gone. The flags and counters are atomic because a commit can run on
    // another thread while the test reads them. The two functions are not, so they have to be set
    // before arm().
    struct State
    {
        std::atomic<bool> armed {false};
        std::atomic<qint64> baseline {0};
        std::atomic<int> notes {0};
        std::function<void()> inNote;
        std::function<void()> afterNote;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    // Not owned. The store has to outlive the hook, and the callback captures this pointer as
    // well.
    RecoveryStore *store;

    explicit NoteTransactionHook(RecoveryStore &s)
        : store(&s)
    {
        // Until the hook is armed, commits pass untouched, which lets a test prepare its data
        // through the same store.
        store->setBeforeCommit([state = state, store = store] {
            if (!state->armed)
                return;
            // Tested before the row count: once the note is in, the count stays above the
            // baseline, and later commits would otherwise be taken for the note's own.
            if (state->notes.load() > 0) {
                if (state->afterNote)
                    state->afterNote();
            } else if (documentRows(*store) > state->baseline) {
                // Counted before inNote runs, so the note's transaction is on record even when
                // inNote throws.
                ++state->notes;
                if (state->inNote)
                    state->inNote();
            }
        });
    }
    void arm()
    {
        // The baseline has to be in place before the flag goes up, since a commit may look at it
        // straight away. With a baseline of 2 rows, the first commit that sees 3 is taken as the
        // note's.
        state->baseline = documentRows(*store);
        state->armed = true;
    }
};

TEST(ReturnNotes, AFailedCreationLeavesNoNoteNoLinkAndTheRegistryAsItWas)
{
    // Has to happen before any OpenRegistry is made, because a SQLite connection keeps the VFS it
    // was opened with. The last line of the test switches the default back for the tests that
    // follow.
    FaultInjectionVfs::makeDefault(true);
    FaultInjectionVfs::instance().reset();
    struct Case
    {
        const char *name;
        // Arranges the fault; returns the message the creation fails with,
        // empty when any message will do.
        std::function<QString(OpenRegistry &, NoteTransactionHook &, const QUuid &)> arrange;
        // The fault itself repeats the session in the live library.
        bool repeatsSession = false;
    };
    const QList<Case> cases {
        {"the revision commit",
            [](OpenRegistry &open, NoteTransactionHook &, const QUuid &) {
                // A TEMP trigger belongs to this connection and is not written to the database
                // file. RAISE(ABORT) makes the insert of the revision fail with the given text,
                // after the note's work has begun.
                open.store().execute(QStringLiteral(
                    "CREATE TEMP TRIGGER refuse_revisions BEFORE INSERT ON revisions "
                    "BEGIN SELECT RAISE(ABORT, 'revision refused'); END"));
                return QStringLiteral("revision refused");
            }},
        {"the library save",
            [](OpenRegistry &open, NoteTransactionHook &, const QUuid &sessionID) {
                // The clock is read as the library is copied for the note's
                // transaction: a session repeated there refuses the save.
                open.registry->now = clockRepeatingSession(*open.registry, sessionID);
                return QStringLiteral("Duplicate session or window identity.");
            },
            true},
        {"the commit hook",
            [](OpenRegistry &, NoteTransactionHook &hook, const QUuid &) {
                // Thrown from inside the hook, when the rows are written but not yet committed, so
                // the whole transaction has to be rolled back.
                hook.state->inNote
                    = [] { throw RecoveryError::storage(QStringLiteral("disk full")); };
                return QStringLiteral("disk full");
            }},
        {"COMMIT",
            [](OpenRegistry &, NoteTransactionHook &hook, const QUuid &) {
                // Runs just before COMMIT, so the next sync, the one that fails, is the one COMMIT
                // needs.
                hook.state->inNote = failNextSync;
                // The message then comes from the database layer, so it is left open and any
                // failure will do.
                return QString();
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaultInjectionVfs::instance().reset();
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        const RecoveryWindow window = windowWithDocuments(open, 2);
        const QUuid sessionID = *window.sessionID;
        // Gives editorStates an entry, so the comparison at the end has something that a failed
        // creation could lose.
        registry.recordEditorState(editorStateAt(3), window.documents.first(), window.id);
        runFallible(registry.saveWindows());
        NoteTransactionHook hook(open.store());
        const QString expected = c.arrange(open, hook, sessionID);
        // Arranged first and armed last: the fault is complete before the hook can act, and the
        // saves above do not set it off.
        hook.arm();
        const qint64 documents = documentRows(open.store());
        // Copies of everything the registry holds in memory. Creation must not publish the note,
        // its header, its link or a window before the commit has succeeded.
        const SessionLibrary libraryBefore = registry.library();
        const QList<RecoveryDocument> headersBefore = registry.headers();
        const QList<RecoveryWindow> windowsBefore = registry.windows();
        const auto statesBefore = registry.editorStates;

        const QString failure = failureOf(registry.createReturnNote(sessionID));
        // Ends the fault before the checks, which read the same database and must not fail because
        // of it.
        FaultInjectionVfs::instance().reset();
        if (expected.isEmpty())
            EXPECT_NE(failure, QStringLiteral("(no failure)"));
        else
            EXPECT_EQ(failure, expected);
        // Zero shows that the failed transaction was closed. One left open would swallow later
        // saves.
        EXPECT_EQ(open.store().transactionDepth(), 0);
        EXPECT_EQ(documentRows(open.store()), documents);
        EXPECT_FALSE(storedLink(open.store(), sessionID));
        // The duplicate made by the clock is the only library change.
        SessionLibrary expectedLibrary = libraryBefore;
        // The copy is expected at the end of the list. That change comes from the test's own clock
        // and not from the creation, so the creation is not asked to undo it.
        if (c.repeatsSession)
            expectedLibrary.sessions.append(*libraryBefore.session(sessionID));
        EXPECT_EQ(registry.library(), expectedLibrary);
        EXPECT_FALSE(liveLink(registry, sessionID));
        EXPECT_EQ(registry.headers(), headersBefore);
        EXPECT_EQ(registry.windows(), windowsBefore);
        EXPECT_EQ(registry.editorStates, statesBefore);
    }
    FaultInjectionVfs::makeDefault(false);
}

TEST(ReturnNotes, AnOpeningThatFailsAfterTheCommitKeepsTheNoteAndItsLink)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid sessionID = registry.ensureActiveSession();
    runFallible(registry.saveWindows());
    NoteTransactionHook hook(open.store());
    // The note's own transaction commits untouched; the next commit, made as the session and
    // window are opened, fails.
    hook.state->afterNote = [] { throw RecoveryError::storage(QStringLiteral("disk full")); };
    hook.arm();
    const qint64 documents = documentRows(open.store());

    EXPECT_EQ(failureOf(registry.createReturnNote(sessionID)), QStringLiteral("disk full"));
    EXPECT_EQ(hook.state->notes.load(), 1);
    // One row more, although the call reported a failure. The note was committed before the
    // opening began, so both links have to stay; otherwise the new document would be left without
    // its session.
    EXPECT_EQ(documentRows(open.store()), documents + 1);
    const std::optional<QUuid> noteID = liveLink(registry, sessionID);
    ASSERT_TRUE(noteID);
    EXPECT_EQ(storedLink(open.store(), sessionID), noteID);
    EXPECT_TRUE(registry.header(*noteID));
}

TEST(ReturnNotes, InsideACallersTransactionTheNoteJoinsItAndGoesWithItsRollback)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid sessionID = registry.ensureActiveSession();
    runFallible(registry.saveWindows());
    RecoveryStore &store = open.store();
    const qint64 documents = documentRows(store);
    std::atomic<int> hooks {0};
    store.setBeforeCommit([&] { ++hooks; });
    {
        // Never committed here, so leaving the block rolls it back, together with what
        // writeReturnNote added.
        RecoveryStore::Transaction caller(store);
        // Made after the caller's transaction, so that transaction's own BEGIN is not in the log.
        // An empty log then means that writeReturnNote issued no transaction statement of its own.
        TransactionStatements log(store);
        const DocumentRegistry::ReturnNoteCreation made = DocumentRegistry::writeReturnNote(
            store, registry.library(), sessionID, referenceTime(10));
        EXPECT_EQ(log.taken(), QStringList {});
        EXPECT_EQ(store.transactionDepth(), 1);
        // The link is in the library copy that is returned. The registry's own library is passed
        // in and stays as it was.
        EXPECT_EQ(made.library.session(sessionID)->returnNoteID, made.note.id);
        EXPECT_EQ(documentRows(store), documents + 1);
    }
    // The hook belongs to a real commit. A joined write must not run it, and a rollback does not
    // either.
    EXPECT_EQ(hooks.load(), 0);
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(documentRows(store), documents);
    EXPECT_FALSE(storedLink(store, sessionID));

    // On its own it runs one transaction of its own.
    TransactionStatements log(store);
    const DocumentRegistry::ReturnNoteCreation made = DocumentRegistry::writeReturnNote(
        store, registry.library(), sessionID, referenceTime(10));
    EXPECT_EQ(
        log.taken(), (QStringList {QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("COMMIT")}));
    // One commit in total, from the second call. The first call ended in the rollback and added
    // nothing.
    EXPECT_EQ(hooks.load(), 1);
    EXPECT_EQ(storedLink(store, sessionID), made.note.id);
    EXPECT_EQ(made.note.title, kTemplateTitle);

    EXPECT_EQ(failureMessageOf([&] {
        DocumentRegistry::writeReturnNote(store, registry.library(), newUuid(), referenceTime(10));
    }),
        RecoveryError::missingContent().userMessage());
}

TEST(ReturnNotes, AWindowSaveAskedForDuringTheCreationKeepsTheLinkOnDisk)
{
    std::optional<QUuid> noteID;
    QUuid sessionID;
    // Declared outside the block, so the folder is still there when a fresh store reads it at the
    // end.
    const TemporaryDataRoot root;
    {
        // On the heap, so that it can be destroyed in the middle of the block while the root and
        // the shared flags live on.
        auto registry = std::make_unique<DocumentRegistry>();
        runTask(registry->openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
        ASSERT_TRUE(registry->ready());
        sessionID = registry->ensureActiveSession();
        runFallible(registry->saveWindows());
        RecoveryStore &store = *registry->store();
        NoteTransactionHook hook(store);
        auto released = std::make_shared<std::atomic<bool>>(false);
        auto holding = std::make_shared<std::atomic<bool>>(false);
        // Keeps the note's transaction open just before its commit until the test lets go.
        // `holding` tells the test that this point is reached. Both flags are shared pointers held
        // by value, so the callback never refers to a local variable that is gone.
        hook.state->inNote = [released, holding] {
            *holding = true;
            while (!released->load())
                QThread::msleep(1);
        };
        hook.arm();
        // Not waited for yet: the work has to be in progress when the window save is asked for.
        auto creating = registry->createReturnNote(sessionID);
        ASSERT_TRUE(waitUntil([&] { return holding->load(); }));
        // Asked for while the live library does not have the link yet. Were the save to write the
        // library as it is now, it would overwrite the link that the creation is about to commit.
        auto saving = registry->saveWindows();
        *released = true;
        runFallible(std::move(creating));
        runFallible(std::move(saving));
        noteID = liveLink(*registry, sessionID);
        // Fetched before reset(), since the registry can no longer be asked afterwards. Waiting
        // for the pools lets the remaining library work finish before another store opens the
        // folder.
        WorkPools &pools = registry->pools();
        registry.reset();
        pools.waitForLibraryWork();
    }
    ASSERT_TRUE(noteID);
    RecoveryStore fresh(root.path());
    EXPECT_EQ(storedLink(fresh, sessionID), noteID);
}

// ---- Opening.

TEST(ReturnNotes, OpeningChoosesTheWindowThatHoldsTheNoteThenTheWindowOrder)
{
    // `holder` and `ordered` both end at the second window and differ in the reason; the case
    // names tell them apart in a failure.
    enum class Target { holder, ordered, first, newWindow };
    struct Case
    {
        const char *name;
        bool sessionOpen;
        bool secondHoldsNote;
        // The window that `windowOrder` names first (after an id of no
        // window); none leaves the order absent.
        std::optional<int> orderedFirst;
        bool savedViewsOnly;
        bool noWindows;
        Target target;
    };
    // The rules in falling priority: a window that holds the note, the first usable one in the
    // window order, the first window, a new window. Windows that show a saved view are skipped at
    // every stage, even when the order names them.
    const QList<Case> cases {
        {"a holder beats the window order", true, true, 0, false, false, Target::holder},
        {"the window order decides next", true, false, 1, false, false, Target::ordered},
        {"without an order the first window", true, false, std::nullopt, false, false,
            Target::first},
        {"a closed session is opened first", false, false, 1, false, false, Target::ordered},
        {"saved-View windows never receive it", true, false, 1, true, false, Target::newWindow},
        {"without windows a new one opens", false, false, std::nullopt, false, true,
            Target::newWindow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        const RecoveryDocument other = open.listedDocument(QStringLiteral("other"));
        const RecoveryDocument note = open.listedDocument(QStringLiteral("Pick up the review"));
        QList<RecoveryWindow> windows;
        if (!c.noWindows) {
            for (int i = 0; i < 2; ++i) {
                RecoveryWindow window;
                window.documents = {other.id};
                // Selects the other document, so the check that the note is selected cannot pass
                // by itself.
                window.selected = other.id;
                if (c.savedViewsOnly)
                    window.searchViewID = newUuid();
                windows.append(window);
            }
            // The second holds the note, though not selected.
            if (c.secondHoldsNote)
                windows[1].documents.append(note.id);
            // Runs after the documents are settled, because the tab ids are brought into line with
            // them.
            for (RecoveryWindow &window : windows)
                window.normalizeTabIDs();
        }
        const QUuid sessionID = addSession(registry, c.sessionOpen, std::nullopt, windows);
        VantrelWorkspace workspace;
        workspace.sessionID = sessionID;
        workspace.isOpen = true;
        registry.modifyLibrary([&](SessionLibrary &library) {
            library.sessions.last().returnNoteID = note.id;
            library.workspaces.append(workspace);
            // For a value of 1 the order is an unknown id, window 1, window 0, so the unknown id
            // has to be skipped and window 1 wins. For 0 the order prefers window 0, yet window 1
            // holds the note and is still expected.
            if (c.orderedFirst)
                library.windowOrder = QList<QUuid> {
                    newUuid(), windows.at(*c.orderedFirst).id, windows.at(1 - *c.orderedFirst).id};
            else
                library.windowOrder.reset();
        });
        // Puts a workspace in focus, so that the checks at the end can see opening the note take
        // the focus away.
        registry.setFocusedWorkspaceID(workspace.id);
        runFallible(registry.saveWindows());

        const QUuid windowID = runFallible(registry.openReturnNote(sessionID));
        switch (c.target) {
        case Target::holder:
        case Target::ordered:
            EXPECT_EQ(windowID, windows.at(1).id);
            break;
        case Target::first:
            EXPECT_EQ(windowID, windows.at(0).id);
            break;
        case Target::newWindow:
            // A new window can be recognised just by not being one of the old ones. Without
            // windows the loop has nothing to compare, and the checks after the switch carry the
            // case.
            for (const RecoveryWindow &window : std::as_const(windows))
                EXPECT_NE(windowID, window.id);
            break;
        }
        const RecoveryWindow *shown = liveWindow(registry, windowID);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->sessionID, sessionID);
        EXPECT_FALSE(shown->searchViewID);
        EXPECT_EQ(shown->selected, note.id);
        // Exactly one entry: a window that already held the note must select it and not add it
        // again.
        EXPECT_EQ(shown->documents.count(note.id), 1);
        const VantrelSession *session = registry.library().session(sessionID);
        EXPECT_TRUE(session->isOpen);
        EXPECT_EQ(registry.library().activeSessionID, sessionID);
        // The list is optional. An absent or empty one gives a null id here, which fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(
            registry.library().recentSessionIDs.value_or(QList<QUuid> {}).value(0), sessionID);
        EXPECT_FALSE(registry.focusedWorkspaceID());
        EXPECT_FALSE(registry.library().focusedWorkspaceID);
    }
}

TEST(ReturnNotes, OpeningRefusesAMissingNoteAndALinkChangedWhileTheSessionOpens)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument note = open.listedDocument(QStringLiteral("note"));
    const RecoveryDocument other = open.listedDocument(QStringLiteral("other"));
    const QUuid unlinked = addSession(registry, false);
    // An unknown session and a session without a link give the same message, since neither leads
    // to a note.
    EXPECT_EQ(failureOf(registry.openReturnNote(newUuid())), kNotAvailable);
    EXPECT_EQ(failureOf(registry.openReturnNote(unlinked)), kNotAvailable);

    const QUuid sessionID = addSession(registry, false);
    registry.modifyLibrary(
        [&](SessionLibrary &library) { library.sessions.last().returnNoteID = note.id; });
    runFallible(registry.saveWindows());
    // The session is closed, so opening it has to be committed first. The gate stops that commit,
    // which leaves a moment for the link to change.
    CommitGate gate(open.store());
    gate.close();
    auto opening = registry.openReturnNote(sessionID);
    ASSERT_TRUE(waitUntil([&] { return gate.holding(); }));
    // Changes the link after the opening has read it. The opening has to compare again once its
    // commit is through, or it would show a note that is no longer the session's.
    registry.modifyLibrary([&](SessionLibrary &library) {
        for (VantrelSession &session : library.sessions) {
            if (session.id == sessionID)
                session.returnNoteID = other.id;
        }
    });
    gate.open();
    EXPECT_EQ(failureOf(std::move(opening)), kChanged);
    // The failure concerns the note alone; the session was opened and stays open and active.
    EXPECT_TRUE(registry.library().session(sessionID)->isOpen);
    EXPECT_EQ(registry.library().activeSessionID, sessionID);

    // A deleted note is no longer available.
    RecoveryDocument deleted = other;
    // The link still points to `other`. Marking its header as deleted is enough to make the note
    // unavailable.
    deleted.deleted = true;
    registry.updateHeader(deleted);
    EXPECT_EQ(failureOf(registry.openReturnNote(sessionID)), kNotAvailable);
}

// ---- Pinning, unpinning and titles.

TEST(ReturnNotes, PinningStoresTheTypedTextFirstAndUnpinningWithoutALinkStores)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument record = open.listedDocument(QStringLiteral("Next: "));
    const std::shared_ptr<RecoveryBuffer> buffer = open.openInWindow(record.id);
    const QUuid sessionID = registry.ensureActiveSession();
    // Typed into the buffer and not saved by the test. If pinning did not store it first, the
    // stored head would still read "Next: " and the title would lag behind.
    typeAtEnd(*buffer, QStringLiteral("ship it"));

    runFallible(registry.setReturnNote(record.id, sessionID));
    EXPECT_EQ(open.storedHeadText(record.id), QStringLiteral("Next: ship it"));
    EXPECT_EQ(liveLink(registry, sessionID), record.id);
    EXPECT_EQ(storedLink(open.store(), sessionID), record.id);
    EXPECT_EQ(registry.returnNoteTitle(sessionID), QStringLiteral("Next: ship it"));

    runFallible(registry.setReturnNote(std::nullopt, sessionID));
    EXPECT_FALSE(liveLink(registry, sessionID));
    EXPECT_FALSE(storedLink(open.store(), sessionID));
    // The document stays where it was.
    EXPECT_TRUE(registry.header(record.id));
    EXPECT_TRUE(registry.windows().first().documents.contains(record.id));

    std::atomic<int> commits {0};
    open.store().setBeforeCommit([&] { ++commits; });
    // There is no link to remove, yet the call must still commit. Success then means that the
    // library on disk equals the live one, as the next checks confirm.
    runFallible(registry.setReturnNote(std::nullopt, sessionID));
    EXPECT_GE(commits.load(), 1);
    EXPECT_EQ(loadStoredLibrary(open.store()), registry.library());

    EXPECT_EQ(failureOf(registry.setReturnNote(record.id, newUuid())), kSessionGone);
    EXPECT_EQ(failureOf(registry.setReturnNote(newUuid(), sessionID)),
        RecoveryError::missingContent().userMessage());
    EXPECT_FALSE(liveLink(registry, sessionID));
}

TEST(ReturnNotes, AFailedPinTakesBackOnlyItsOwnChange)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    const QUuid sessionID = *window.sessionID;
    const QUuid otherSession = addSession(registry, false);
    // Pinned before the failing attempt, so taking back the second pin means returning to the
    // first document and not to an empty link.
    runFallible(registry.setReturnNote(window.documents.first(), sessionID));
    const QList<RecoveryWindow> windowsBefore = registry.windows();

    // Stops the next commit, which is the pin's, and lets it fail when released. Later commits go
    // through, so the rename that waits behind it can succeed.
    FirstCommitHeldThenFailing failing(open.store());
    auto pinning = registry.setReturnNote(window.documents.last(), sessionID);
    ASSERT_TRUE(waitUntil([&] { return failing.holding(); }));
    // Meanwhile: a rename waits for its turn, an editor state is recorded.
    auto renaming = registry.renameSession(QStringLiteral("Elsewhere"), otherSession);
    registry.recordEditorState(editorStateAt(5), window.documents.first(), window.id);
    failing.release();
    EXPECT_EQ(failureOf(std::move(pinning)), QStringLiteral("disk full"));
    runFallible(std::move(renaming));

    // The changes made in the meantime must survive: restoring a full copy of the library or the
    // editor states would bring back the old link but lose the new name or the recorded state.
    EXPECT_EQ(liveLink(registry, sessionID), window.documents.first());
    EXPECT_EQ(storedLink(open.store(), sessionID), window.documents.first());
    EXPECT_EQ(registry.windows(), windowsBefore);
    EXPECT_EQ(registry.editorState(window.documents.first(), window.id), editorStateAt(5));
    EXPECT_EQ(registry.library().session(otherSession)->name, QStringLiteral("Elsewhere"));
    EXPECT_EQ(
        loadStoredLibrary(open.store()).session(otherSession)->name, QStringLiteral("Elsewhere"));
}

TEST(ReturnNotes, TheTitleIsNoneTheNotesTitleOrNotAvailable)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument note = open.listedDocument(QStringLiteral("Call the printer"));
    const QUuid linked = addSession(registry, false);
    registry.modifyLibrary(
        [&](SessionLibrary &library) { library.sessions.last().returnNoteID = note.id; });
    const QUuid unlinked = addSession(registry, false);

    // No value means that there is no link to show, whether the session is unknown or simply has
    // none. A link to a note that is not live gives a text instead, so the user can see that
    // something is pinned.
    EXPECT_EQ(registry.returnNoteTitle(newUuid()), std::nullopt);
    EXPECT_EQ(registry.returnNoteTitle(unlinked), std::nullopt);
    EXPECT_EQ(registry.returnNoteTitle(linked), note.title);
    RecoveryDocument deleted = note;
    deleted.deleted = true;
    registry.updateHeader(deleted);
    EXPECT_EQ(registry.returnNoteTitle(linked),
        QStringLiteral("Return note not available on this computer"));
}

// ---- The stored reminder line.

TEST(ReturnNotes, TheStoredLineReadsTheNotesOwnHeadAndOnlyItsBeginning)
{
    OpenRegistry open;
    RecoveryStore &store = open.store();
    // Takes the store's lock for the length of one read, as loadReturnNoteLine is handed the store
    // directly. Errors pass through and release the lock on the way.
    const auto line = [&](const RecoveryDocument &note) {
        const auto lock = store.lock();
        return DocumentRegistry::loadReturnNoteLine(store, note);
    };
    // A default document has no head, so there is no text to load, and the line is that of an
    // empty note and not an error.
    EXPECT_EQ(line(RecoveryDocument {}), kEmptyNote);

    const RecoveryDocument shortNote
        = open.storedDocument(QStringLiteral("Call Ana\n\nthen ship the build\n"));
    EXPECT_EQ(line(shortNote), QStringLiteral("Call Ana then ship the build"));

    // 5000 bytes: the line ends at a word and says that more follows.
    const RecoveryDocument longNote = open.storedDocument(repeated(QStringLiteral("word "), 1000));
    const QString long_ = line(longNote);
    EXPECT_TRUE(long_.endsWith(QStringLiteral("word\u2026"))) << long_.toStdString();
    // At most 320 characters and one ellipsis, each a single UTF-16 unit here.
    EXPECT_LE(long_.size(), 321);

    // A head that names another document's revision is refused.
    RecoveryDocument borrowed = shortNote;
    // The head still names a real revision, but of another document. Reading it without comparing
    // ids would show one note's text under another.
    borrowed.id = newUuid();
    EXPECT_EQ(
        failureMessageOf([&] { line(borrowed); }), RecoveryError::missingContent().userMessage());
    RecoveryDocument unknownHead = shortNote;
    // An id that no revision has. It must fail and not pass for an empty note, which would hide
    // the missing content.
    unknownHead.head = newUuid();
    EXPECT_EQ(failureMessageOf([&] { line(unknownHead); }),
        RecoveryError::missingContent().userMessage());
}

} // namespace
} // namespace vantrel
