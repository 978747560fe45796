/*
 * Runs an editor pane the way a window hosts it: the host carries a buffer, a registry, a window's
 * ID and callbacks, makes a pane from them and later hands changes to it by updating the view.
 * Typing goes from the pane to the buffer and on to the store, while caret and selection are
 * recorded in the registry for each pair of document and window. The tests change a host field or
 * registry state, update, and then compare pane, buffer, registry and store. Storing and restoring
 * finish on the event loop, so these are waited for; a pane is dismantled before it is destroyed.
 */
#include "EditorTestEvents.h"
#include "editor/NativeEditor.h"
#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"

#include "registry/RegistryTestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {
namespace {

// A registry with one stored document shown in one window, and the host of
// that window's editor.
struct HostFixture
{
    // The members depend on one another in the order they are declared: the registry stores the
    // document, the record's ID opens it in a window, and only then is there a last window whose
    // ID the host can take.
    explicit HostFixture(const QString &text)
        : record(open.storedDocument(text))
        , buffer(open.openInWindow(record.id))
    {
        windowID = open.registry->windows().last().id;
        host.buffer = buffer.get();
        host.registry = open.registry.get();
        host.windowID = windowID;
    }
    // The pane is dismantled while the host, buffer and registry are still alive, then destroyed.
    // A test that made no pane has nothing to dismantle.
    ~HostFixture()
    {
        if (pane)
            NativeEditor::dismantleView(*pane);
        pane.reset();
    }

    NativeEditorPane &makePane()
    {
        // The caller of makeView owns the pane, so it goes straight into the unique pointer.
        pane.reset(host.makeView(EditorServices::current()));
        pane->resize(640, 400);
        pane->show();
        // The recorded view state is applied during restoring; a test that looked at the selection
        // earlier could find it not yet in place.
        EXPECT_TRUE(waitUntil([this] { return pane->isRestored(); }));
        return *pane;
    }

    OpenRegistry open;
    RecoveryDocument record;
    std::shared_ptr<RecoveryBuffer> buffer;
    QUuid windowID;
    NativeEditor host;
    std::unique_ptr<NativeEditorPane> pane;
};

TEST(EditorHost, TypingReachesTheBufferAndIsAutosavedWithTheViewState)
{
    HostFixture f(QStringLiteral("hello"));
    EditorViewState saved;
    saved.location = 5;
    // Recorded before the pane is made, since it is the restoring of a new pane that reads it.
    f.open.registry->recordEditorState(saved, f.record.id, f.windowID);
    NativeEditorPane &pane = f.makePane();
    ASSERT_EQ(pane.editor()->selectedRange(), (TextRange {5, 0}));

    typeText(pane.editor(), QStringLiteral(" world"));
    EXPECT_EQ(f.buffer->text(), QStringLiteral("hello world"));
    EXPECT_EQ(pane.editor()->text(), f.buffer->text());
    // Two conditions, because the buffer has to regard itself as stored and the store has to hold
    // the new text.
    ASSERT_TRUE(waitUntil([&] {
        return !f.buffer->needsStoring()
            && f.open.storedHeadText(f.record.id) == QStringLiteral("hello world");
    }));

    // The caret after typing is the window's state of the document.
    const std::optional<EditorViewState> state
        = f.open.registry->editorState(f.record.id, f.windowID);
    ASSERT_TRUE(state);
    // The caret was restored to 5 and six characters were typed, so the recorded location is 11
    // without any explicit saving here.
    EXPECT_EQ(state->location, 11);

    // An edit made to the buffer elsewhere shows in the view at once.
    typeAtEnd(*f.buffer, QStringLiteral("!"));
    EXPECT_EQ(pane.editor()->text(), QStringLiteral("hello world!"));
    ASSERT_TRUE(waitUntil(
        [&] { return f.open.storedHeadText(f.record.id) == QStringLiteral("hello world!"); }));
}

TEST(EditorHost, TextIsEditableOnlyWhileNothingIsBusy)
{
    HostFixture f(QStringLiteral("abc"));
    NativeEditorPane &pane = f.makePane();
    EXPECT_TRUE(pane.editor()->isEditable());

    // Each case sets just one of the three conditions, so each has to be enough by itself to stop
    // editing.
    struct Case
    {
        const char *name;
        bool busy, transitioning, enabled;
    };
    for (const Case &c : {Case {"buffer busy", true, false, true},
             Case {"registry transitioning", false, true, true},
             Case {"window area disabled", false, false, false}}) {
        f.buffer->setBusy(c.busy);
        f.open.registry->setTransitioning(c.transitioning);
        f.host.isEnabled = c.enabled;
        // The host's own fields reach the pane through this call; setting isEnabled alone would
        // change nothing there.
        f.host.updateView(pane);
        EXPECT_FALSE(pane.editor()->isEditable()) << c.name;
        pane.editor()->setSelections({TextRange {3, 0}});
        // The text is compared as well as the flag: keys sent to a pane that is not editable must
        // not get through to the buffer.
        typeText(pane.editor(), QStringLiteral("x"));
        EXPECT_EQ(f.buffer->text(), QStringLiteral("abc")) << c.name;

        // All three go back to their normal values, which shows that editing returns and gives the
        // next case a clean start.
        f.buffer->setBusy(false);
        f.open.registry->setTransitioning(false);
        f.host.isEnabled = true;
        f.host.updateView(pane);
        EXPECT_TRUE(pane.editor()->isEditable()) << c.name;
    }
}

TEST(EditorHost, StatusLineShowsOnlyWithoutAPositionCallback)
{
    HostFixture f(QStringLiteral("abc"));
    NativeEditorPane &own = f.makePane();
    EXPECT_TRUE(own.status()->isVisible());
    f.host.positionChanged = [](const QString &) {};
    f.host.updateView(own);
    // Whether the pane has its own status line is settled when it is made; a callback given later
    // does not hide it.
    EXPECT_TRUE(own.status()->isVisible());

    QStringList positions;
    f.host.positionChanged = [&](const QString &text) { positions.append(text); };
    std::unique_ptr<NativeEditorPane> reported(f.host.makeView(EditorServices::current()));
    reported->resize(640, 400);
    reported->show();
    ASSERT_TRUE(waitUntil([&] { return reported->isRestored(); }));
    EXPECT_FALSE(reported->status()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !positions.isEmpty(); }));
    EXPECT_EQ(positions.last(), QStringLiteral("Ln 1, Col 1 \u00B7 LF"));
    // Taking the callback away does not bring the line back either. It also refers to the local
    // list of positions, which is destroyed before the fixture.
    f.host.positionChanged = {};
    f.host.updateView(*reported);
    EXPECT_FALSE(reported->status()->isVisible());
    // The fixture dismantles only the pane it owns, so this second one is dismantled here.
    NativeEditor::dismantleView(*reported);
}

TEST(EditorHost, AnotherDocumentKeepsThePaneAndEachDocumentItsState)
{
    HostFixture f(QStringLiteral("first document"));
    const RecoveryDocument second = f.open.storedDocument(QStringLiteral("second document"));
    // The second document must be a tab of the same window, as view states are kept by document
    // and window.
    f.open.registry->modifyWindows([&](QList<RecoveryWindow> &windows) {
        windows.last().documents.append(second.id);
        windows.last().normalizeTabIDs();
    });
    const std::shared_ptr<RecoveryBuffer> secondBuffer
        = runTask(f.open.registry->buffer(second.id));
    EditorViewState secondState;
    secondState.location = 7;
    f.open.registry->recordEditorState(secondState, second.id, f.windowID);

    NativeEditorPane &pane = f.makePane();
    pane.editor()->setSelections({TextRange {6, 3}});

    // A copy of the host that differs only in its buffer, so the update switches the document
    // within the existing pane.
    NativeEditor next = f.host;
    next.buffer = secondBuffer.get();
    next.updateView(pane);
    // Read before the wait: the state of the document being left, location 6 and length 3, must be
    // recorded during the switch itself.
    const std::optional<EditorViewState> firstState
        = f.open.registry->editorState(f.record.id, f.windowID);
    ASSERT_TRUE(firstState);
    EXPECT_EQ(firstState->location, 6);
    EXPECT_EQ(firstState->length, 3);
    ASSERT_TRUE(waitUntil([&] { return pane.isRestored(); }));
    EXPECT_EQ(pane.document(), secondBuffer.get());
    EXPECT_EQ(pane.editor()->selectedRange(), (TextRange {7, 0}));

    // Later states are recorded for the new document only.
    pane.editor()->setSelections({TextRange {2, 0}});
    EXPECT_EQ(f.open.registry->editorState(second.id, f.windowID)->location, 2);
    // The first document keeps location 6 although the same pane has just reported 2.
    EXPECT_EQ(f.open.registry->editorState(f.record.id, f.windowID)->location, 6);
}

TEST(EditorHost, CommandDraftBecomesANewDocument)
{
    struct Case
    {
        const char *name;
        bool activate;
        QString commandName;
        QString title;
    };
    // 200 characters: an emoji (two UTF-16 units) across unit 200 stays whole.
    const QString emojis = QString(199, QChar(u's')) + QStringLiteral("\U0001F600\U0001F600");
    for (const Case &c : {Case {"revealed", true, QStringLiteral("Sort Lines"),
                              QStringLiteral("Sort Lines \u2014 notes.txt")},
             Case {"left behind, title cut", false, QString(230, QChar(u's')),
                 QString(200, QChar(u's'))},
             Case {"cut after a whole emoji", false, emojis,
                 QString(199, QChar(u's')) + QStringLiteral("\U0001F600")}}) {
        HostFixture f(QStringLiteral("source"));
        NativeEditorPane &pane = f.makePane();
        QList<QUuid> revealed;
        f.host.revealCommandDraft = [&](const QUuid &id) { revealed.append(id); };
        f.host.updateView(pane);

        EditorCommandDraft draft;
        draft.text = QStringLiteral("a\nb\n");
        draft.origin.commandName = c.commandName;
        draft.origin.sourceTitle = QStringLiteral("notes.txt");
        draft.origin.sourceDocumentID = f.record.id;
        draft.origin.startedAt = QDateTime::currentDateTimeUtc();
        draft.origin.input = QStringLiteral("Whole document");
        draft.origin.outcome = QStringLiteral("Command output");
        draft.activate = c.activate;
        const qsizetype windowsBefore = f.open.registry->windows().size();
        // Calls what the editor itself holds for creating drafts, so the way from the host through
        // the pane is tested too.
        pane.editor()->createCommandDraft()(draft);

        ASSERT_EQ(f.open.registry->windows().size(), windowsBefore + 1) << c.name;
        const RecoveryWindow &window = f.open.registry->windows().last();
        ASSERT_TRUE(window.selected);
        const std::shared_ptr<RecoveryBuffer> created
            = f.open.registry->loadedBuffer(*window.selected);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->text(), draft.text);
        // The output is the document's starting text, not an edit, so undo must not be able to
        // empty it.
        EXPECT_FALSE(created->undo().canUndo());
        EXPECT_EQ(created->record().commandOrigin, draft.origin);
        const QString &title = c.title;
        EXPECT_EQ(created->record().displayTitle, title) << c.name;
        // A new window is made in every case, but its ID is revealed only when the draft asks to
        // be activated.
        EXPECT_EQ(revealed, c.activate ? QList<QUuid> {window.id} : QList<QUuid> {});
        // Stored with its text and origin like any typed document.
        EXPECT_TRUE(waitUntil([&] { return f.open.storedHeadText(created->id()) == draft.text; }))
            << c.name;
        // Held to the end of this pass, so that the store stays locked while the record is read
        // and compared.
        const auto lock = f.open.store().lock();
        const std::optional<RecoveryDocument> stored = f.open.store().document(created->id());
        ASSERT_TRUE(stored && stored->commandOrigin);
        EXPECT_EQ(stored->commandOrigin->commandName, c.commandName);
        EXPECT_EQ(stored->displayTitle, title);
    }
}

TEST(EditorHost, CommandDraftWithoutALibraryFailsAndRevealsNothing)
{
    // This registry has had no library opened, so creating a draft has to throw before any window
    // is added or the callback runs.
    DocumentRegistry closed;
    bool revealed = false;
    EditorCommandDraft draft;
    draft.text = QStringLiteral("output");
    draft.activate = true;
    try {
        NativeEditor::createCommandDraft(
            closed, [&](const QUuid &) { revealed = true; }, draft);
        // Without this, a call that returned normally would skip the handler and its check would
        // go unnoticed.
        ADD_FAILURE() << "a draft without a library was accepted";
    } catch (const VantrelError &error) {
        EXPECT_TRUE(error.userMessage().endsWith(QStringLiteral("The library is not open.")));
    }
    EXPECT_FALSE(revealed);
    EXPECT_TRUE(closed.windows().isEmpty());
}

} // namespace
} // namespace vantrel::test
