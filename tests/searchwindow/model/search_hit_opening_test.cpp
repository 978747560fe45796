/*
 * Runs openSearchResult against an open library and checks where a hit ends up. A hit carries the
 * fingerprint of the text the search read; the opening compares it with the present text, places
 * the document in the destination's window and leaves a pending selection on the document's
 * buffer. Refusals arrive as exceptions, which failureOf turns into the sentence shown to the
 * user. The tests look at windows, sessions, headers and buffers afterwards, to see both what was
 * done and what a refusal left alone.
 */
#include "searchwindow/model/SearchHitOpening.h"

#include "registry/RegistryTestSupport.h"

#include "platform/Sha256.h"
#include "records/RecoveryError.h"
#include "searchmodel/TextSearchError.h"

#include "support/QtPrinting.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::OpenRegistry;
using test::runFallible;

const QString kTextChangedSentence = TextSearchError::changed().userMessage();

// The tests build a fingerprint as the SHA-256 of the UTF-8 bytes. The temporary array lives until
// the call returns, so the view into it stays valid.
QString fingerprintOf(const QString &text)
{
    return sha256Hex(QByteArrayView(text.toUtf8()));
}

class SearchHitOpeningTest : public ::testing::Test
{
protected:
    OpenRegistry open;
    // Bound to the registry that open holds, so open has to be declared, and thereby constructed,
    // before it.
    DocumentRegistry &registry = *open.registry;
    QTemporaryDir folder;

    // A stored document the registry lists.
    RecoveryDocument listed(const QString &text, std::optional<QString> path = {})
    {
        RecoveryDocument record;
        record.externalPath = std::move(path);
        record = test::commitText(open.store(), record, text);
        // Committing fills the store; this puts the record into the registry's headers, ahead of
        // those listed before it.
        registry.updateHeader(record);
        return record;
    }

    // The text is what the search is supposed to have read. It need not be what is stored now, and
    // passing another one gives a stale hit.
    TextSearchHit documentHit(const RecoveryDocument &record, const QString &text, TextRange range)
    {
        TextSearchHit hit;
        hit.source.edit().record = record;
        hit.source.edit().fingerprint = fingerprintOf(text);
        hit.range = range;
        return hit;
    }

    TextSearchHit fileHit(const QString &path, const QString &text, TextRange range)
    {
        TextSearchHit hit;
        hit.source.edit().kind = TextSearchSourceKind::file;
        hit.source.edit().path = path;
        hit.source.edit().fingerprint = fingerprintOf(text);
        hit.range = range;
        return hit;
    }

    // Runs the opening to its end. An opening that succeeds gives "(no failure)", which matches
    // none of the expected sentences, so a missing refusal shows up as a plain mismatch.
    static QString failureOf(QCoro::Task<QUuid> &&opening)
    {
        try {
            runFallible(std::move(opening));
        } catch (const std::exception &error) {
            return DocumentRegistry::describe(error);
        }
        return QStringLiteral("(no failure)");
    }

    QString failureOf(const TextSearchHit &hit, const SearchOpenDestination &destination)
    {
        return failureOf(openSearchResult(registry, hit, destination));
    }

    // A new window of the active session showing the document: its id and
    // its session's.
    std::pair<QUuid, QUuid> windowShowing(const QUuid &documentID)
    {
        open.openInWindow(documentID);
        // Relies on the new window being appended last and belonging to a session; without one,
        // dereferencing sessionID would be undefined.
        return {registry.windows().last().id, *registry.windows().last().sessionID};
    }

    // Null for an unknown id. The pointer leads into the list that windows() hands out, so it is
    // looked up again after an opening instead of being kept across one.
    const RecoveryWindow *windowOf(const QUuid &id)
    {
        for (const RecoveryWindow &window : registry.windows()) {
            if (window.id == id)
                return &window;
        }
        return nullptr;
    }
};

TEST_F(SearchHitOpeningTest, ADocumentOpensHereWithItsMatchSelected)
{
    const RecoveryDocument shown = listed(QStringLiteral("already shown"));
    const auto [windowID, sessionID] = windowShowing(shown.id);
    const QString text = QStringLiteral("find the needle here");
    const RecoveryDocument record = listed(text);
    // "find " is 5 units and "the " 4, so "needle" covers 9 to 14.
    const TextSearchHit hit = documentHit(record, text, TextRange {9, 6});

    EXPECT_EQ(runFallible(openSearchResult(
                  registry, hit, SearchOpenDestination::here(windowID, sessionID))),
        windowID);
    // The opened document joins the one already in the window and does not replace it; the next
    // check has it selected.
    EXPECT_EQ(windowOf(windowID)->documents, (QList<QUuid> {shown.id, record.id}));
    EXPECT_EQ(windowOf(windowID)->selected, record.id);
    const std::shared_ptr<RecoveryBuffer> buffer = registry.loadedBuffer(record.id);
    // Asserted together because the lines below follow both the buffer pointer and the optional
    // selection.
    ASSERT_TRUE(buffer && buffer->pendingSearchSelection);
    EXPECT_EQ(buffer->pendingSearchSelection->windowID, windowID);
    EXPECT_EQ(buffer->pendingSearchSelection->range, (TextRange {9, 6}));

    // Edited after the search: refused. A path match skips the text check and
    // selects nothing.
    buffer->pendingSearchSelection.reset();
    // The buffer now differs from the fingerprint in hit, while the stored window and destination
    // stay as they were, so the text is the one reason for a refusal.
    test::typeAtEnd(*buffer, QStringLiteral("!"));
    EXPECT_EQ(
        failureOf(hit, SearchOpenDestination::here(windowID, sessionID)), kTextChangedSentence);
    TextSearchHit pathHit = hit;
    pathHit.isPath = true;
    EXPECT_EQ(runFallible(openSearchResult(
                  registry, pathHit, SearchOpenDestination::here(windowID, sessionID))),
        windowID);
    // Means something because the selection of the first opening was reset above.
    EXPECT_FALSE(buffer->pendingSearchSelection);
}

TEST_F(SearchHitOpeningTest, AStaleDestinationFailsBeforeAnythingOpens)
{
    const QString text = QStringLiteral("some text");
    const RecoveryDocument record = listed(text);
    // Also loads the buffer, which the last check of this test follows without testing it for
    // null.
    open.openInWindow(record.id);
    const QUuid windowID = registry.windows().last().id;
    const QUuid sessionID = *registry.windows().last().sessionID;
    const TextSearchHit hit = documentHit(record, text, TextRange {0, 4});

    // The document left the session's window after the search.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        // The selection goes together with the documents, so the window does not select a document
        // it no longer holds.
        windows.last().documents.clear();
        windows.last().selected.reset();
    });
    // A copy of the whole list. Comparing it after the refusal shows that no window was added and
    // none was changed.
    const QList<RecoveryWindow> before = registry.windows();
    EXPECT_EQ(failureOf(hit, SearchOpenDestination::resume(sessionID)),
        QStringLiteral(
            "This document no longer belongs to the chosen session. Choose a destination again."));
    EXPECT_EQ(registry.windows(), before);

    // The window moved to another session.
    const QUuid other = test::addSession(registry, true);
    // The window still exists under the same id, but its session no longer matches the one named
    // in the destination. Having the right window is not enough.
    registry.modifyWindows(
        [&](QList<RecoveryWindow> &windows) { windows.last().sessionID = other; });
    EXPECT_EQ(failureOf(hit, SearchOpenDestination::here(windowID, sessionID)),
        QStringLiteral(
            "The chosen editor window has closed or changed session. Choose a destination again."));
    EXPECT_TRUE(windowOf(windowID)->documents.isEmpty());

    const QUuid closed = test::addSession(registry, false);
    EXPECT_EQ(failureOf(hit, SearchOpenDestination::newWindow(closed)),
        QStringLiteral("The chosen session is no longer open. Choose a destination again."));
    EXPECT_FALSE(registry.loadedBuffer(record.id)->pendingSearchSelection);
}

TEST_F(SearchHitOpeningTest, ANewProjectFileIsImportedAndOpensInANewSession)
{
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    const QString text = QStringLiteral("line one\nline two");
    test::put(path, text.toUtf8());
    const qsizetype sessionsBefore = registry.library().sessions.size();

    // Changed on disk since the search: refused, nothing imported.
    TextSearchHit stale = fileHit(path, QStringLiteral("older text"), TextRange {0, 4});
    EXPECT_EQ(
        failureOf(stale, SearchOpenDestination::newWindow(std::nullopt)), kTextChangedSentence);
    // The text is compared before the import; the other order would leave a document behind after
    // a refusal.
    EXPECT_TRUE(registry.headers().isEmpty());

    // "line one" and its break take 9 units and "line " 5 more, so "two" starts at 14.
    const TextSearchHit hit = fileHit(path, text, TextRange {14, 3});
    const QUuid windowID = runFallible(
        openSearchResult(registry, hit, SearchOpenDestination::newWindow(std::nullopt)));
    ASSERT_EQ(registry.headers().size(), 1);
    const RecoveryDocument imported = registry.headers().first();
    EXPECT_EQ(imported.externalPath, path);
    // A new window without a session id makes a session of its own, which the check on
    // activeSessionID below expects to be the active one.
    EXPECT_EQ(registry.library().sessions.size(), sessionsBefore + 1);
    const RecoveryWindow *window = windowOf(windowID);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->documents, QList<QUuid> {imported.id});
    EXPECT_EQ(window->sessionID, registry.library().activeSessionID);
    const auto buffer = registry.loadedBuffer(imported.id);
    ASSERT_TRUE(buffer && buffer->pendingSearchSelection);
    EXPECT_EQ(buffer->pendingSearchSelection->range, (TextRange {14, 3}));
}

TEST_F(SearchHitOpeningTest, TwoDocumentsOfOneFileOpenTheOneTheDestinationsNamed)
{
    const QString path = folder.filePath(QStringLiteral("shared.txt"));
    const QString text = QStringLiteral("shared text");
    test::put(path, text.toUtf8());
    const RecoveryDocument older = listed(text, path);
    const RecoveryDocument newer = listed(text, path); // now first in header order
    RecoveryWindow first;
    first.documents = {newer.id};
    RecoveryWindow second;
    second.documents = {older.id};
    // The session with the newer document is the one to be found, since a path leads to the first
    // header that has it.
    const QUuid sessionA = test::addSession(registry, true, std::nullopt, {first});
    test::addSession(registry, true, std::nullopt, {second});

    const TextSearchHit hit = fileHit(path, text, TextRange {0, 6});
    const SearchOpening opening = searchOpening(registry, hit);
    // One session is left as a destination, so there is no choice to make. Its window already
    // shows the document, and the opening returns that window's id.
    ASSERT_EQ(std::get<0>(opening), SearchOpenDestination::resume(sessionA));
    EXPECT_EQ(runFallible(openSearchResult(registry, hit, *std::get<0>(opening))), first.id);
    ASSERT_TRUE(registry.loadedBuffer(newer.id));
    EXPECT_TRUE(registry.loadedBuffer(newer.id)->pendingSearchSelection);
    // Picking the document by path a second time, and differently from searchOpening, would load
    // the older one here.
    EXPECT_FALSE(registry.loadedBuffer(older.id));
}

TEST_F(SearchHitOpeningTest, AFileChangedOnDiskSinceTheLibraryReadItIsReloadedFirst)
{
    const QString path = folder.filePath(QStringLiteral("changing.txt"));
    test::put(path, "first version");
    // Built while the file still holds this text, and matching it, so the first opening imports
    // the file.
    const TextSearchHit before = fileHit(path, QStringLiteral("first version"), TextRange {0, 5});
    const QUuid windowID = runFallible(
        openSearchResult(registry, before, SearchOpenDestination::newWindow(std::nullopt)));
    const QUuid documentID = windowOf(windowID)->documents.first();
    const QUuid sessionID = *windowOf(windowID)->sessionID;

    // The file moved on; the buffer still holds it as the library read it.
    test::put(path, "second version");
    // The fingerprint agrees with the file but not with the loaded buffer. "second " is 7 units,
    // so "version" is at 7 with length 7.
    const TextSearchHit after = fileHit(path, QStringLiteral("second version"), TextRange {7, 7});
    EXPECT_EQ(runFallible(openSearchResult(
                  registry, after, SearchOpenDestination::here(windowID, sessionID))),
        windowID);
    const auto buffer = registry.loadedBuffer(documentID);
    // The buffer has to be reloaded before the selection is set, as the range belongs to the new
    // text.
    EXPECT_EQ(buffer->text(), QStringLiteral("second version"));
    ASSERT_TRUE(buffer->pendingSearchSelection);
    EXPECT_EQ(buffer->pendingSearchSelection->range, (TextRange {7, 7}));

    // With unsaved edits in the buffer the file is not taken over.
    test::typeAtEnd(*buffer, QStringLiteral("!"));
    test::put(path, "third version");
    EXPECT_EQ(failureOf(fileHit(path, QStringLiteral("third version"), TextRange {0, 5}),
                  SearchOpenDestination::here(windowID, sessionID)),
        kTextChangedSentence);
    // The refusal keeps the typed "!" and the text under it; a reload at this point would have
    // lost the edit.
    EXPECT_EQ(buffer->text(), QStringLiteral("second version!"));
}

TEST_F(SearchHitOpeningTest, ResumingAClosedSessionByItsReturnNoteOpensTheNote)
{
    const QString text = QStringLiteral("where I left off");
    const RecoveryDocument note = listed(text);
    const QUuid sessionID = test::addSession(registry, false);
    // The session just added is last in the list. It has no window with the note, so the return
    // note is its sole tie to the document.
    registry.modifyLibrary(
        [&](SessionLibrary &library) { library.sessions.last().returnNoteID = note.id; });
    const TextSearchHit hit = documentHit(note, text, TextRange {6, 1});
    ASSERT_EQ(std::get<0>(searchOpening(registry, hit)), SearchOpenDestination::resume(sessionID));
    // The note opens through the registry, which lifts any workspace focus.
    registry.setFocusedWorkspaceID(newUuid());

    // Resuming has to open the session again and also make a window for the note, because the
    // session brings none that shows it.
    const QUuid windowID
        = runFallible(openSearchResult(registry, hit, SearchOpenDestination::resume(sessionID)));
    EXPECT_TRUE(registry.library().session(sessionID)->isOpen);
    ASSERT_TRUE(windowOf(windowID));
    EXPECT_EQ(windowOf(windowID)->sessionID, sessionID);
    EXPECT_EQ(windowOf(windowID)->selected, note.id);
    EXPECT_EQ(registry.loadedBuffer(note.id)->pendingSearchSelection->windowID, windowID);
    EXPECT_FALSE(registry.focusedWorkspaceID());
}

TEST_F(SearchHitOpeningTest, TypingWhileTheDocumentIsPlacedLeavesItPlacedWithoutASelection)
{
    const auto [windowID, sessionID] = windowShowing(listed(QStringLiteral("shown")).id);
    const QString text = QStringLiteral("typed into");
    const RecoveryDocument record = listed(text);
    // Loads the buffer in another window beforehand, so the test has something to type into while
    // the opening is under way.
    const std::shared_ptr<RecoveryBuffer> buffer = open.openInWindow(record.id);

    test::CommitGate gate(open.store());
    // Closed before the opening is created, because a QCoro task starts running at once and could
    // otherwise get past its commit.
    gate.close();
    QCoro::Task<QUuid> opening
        = openSearchResult(registry, documentHit(record, text, TextRange {0, 5}),
            SearchOpenDestination::here(windowID, sessionID));
    // Waits until the opening's commit is held at the gate. The typing below then falls in the
    // middle of the placing, not before or after it.
    ASSERT_TRUE(test::waitUntil([&] { return gate.holding(); }));
    test::typeAtEnd(*buffer, QStringLiteral("x"));
    gate.open();
    EXPECT_EQ(failureOf(std::move(opening)), kTextChangedSentence);
    // The late refusal does not take the document out of the window again. What is held back is
    // the selection, whose range was meant for the text before the typing.
    EXPECT_TRUE(windowOf(windowID)->documents.contains(record.id));
    EXPECT_FALSE(buffer->pendingSearchSelection);
}

TEST_F(SearchHitOpeningTest, NoLibraryOrAHistoricalHitIsRefused)
{
    // A registry without a library. The expected sentence shows that this is noticed before the
    // path /x matters.
    DocumentRegistry closed;
    TextSearchHit hit = fileHit(QStringLiteral("/x"), QString(), TextRange {});
    EXPECT_EQ(
        failureOf(openSearchResult(closed, hit, SearchOpenDestination::newWindow(std::nullopt))),
        RecoveryError::storage(QStringLiteral("The library is not open.")).userMessage());
    // This second half uses the fixture's registry, which has a library, so the refusal comes from
    // the kind of the hit.
    hit.source.edit().kind = TextSearchSourceKind::historical;
    EXPECT_EQ(failureOf(hit, SearchOpenDestination::newWindow(std::nullopt)),
        RecoveryError::missingContent().userMessage());
}

} // namespace
} // namespace vantrel
