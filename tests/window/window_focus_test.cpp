/*
 * Checks where typed keys end up while a window's content is disabled under the typist. A test
 * starts from a window whose text has the focus, disables the content by a click, a busy registry
 * or a trim of the buffers, and in most tests sends keys to whichever widget is focused at that
 * moment. The view holds such keys and gives them to the text once it is enabled again. The tests
 * therefore wait for an idle window before they compare the text, the focus and the count of held
 * keys, which has to be back at 0.
 */
#include "WindowViewFixture.h"

#include "editor/EditorTestEvents.h"
#include "window/GettingStartedInvitation.h"
#include "window/LibrarySplitPane.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace vantrel::test {
namespace {

// A window whose text has the keyboard focus, the caret at the end of the
// selected document.
struct FocusedWindow : WindowFixture
{
    // The wait uses EXPECT because gtest's fatal assertions return from the function, which a
    // constructor does not allow.
    explicit FocusedWindow(int documents)
        : WindowFixture(documents)
    {
        // Qt reports a widget as focused only in the active window, so the window is activated
        // before the wait. The wait checks the editor view before textView() is used, which is
        // null without one.
        view->activateWindow();
        EXPECT_TRUE(waitUntil([&] {
            return view->isActiveWindow() && view->editorView() && view->editorView()->isEnabled()
                && textView()->hasFocus() && textView()->isEditable();
        }));
        // A range of length 0 behind the last character is a caret there, so typed keys are
        // appended.
        textView()->setSelections({TextRange {textView()->text().size(), 0}});
    }

    VantrelTextView *textView() const
    {
        return view->editorView() ? view->editorView()->editorPane()->editor() : nullptr;
    }

    // Keys go where a person's keys go: to the focused widget, if any.
    bool typeToFocus(const QString &text)
    {
        // Asked at the moment of typing, since disabling a focused widget makes Qt take the focus
        // away from it. False means the keys would have been lost, and the callers assert on it.
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return false;
        typeText(focus, text);
        return true;
    }
};

// Every guarded command disables the content while it runs; keys typed
// meanwhile reach the text, in order, and the focus comes back to it.
TEST(WindowFocus, KeysTypedDuringALibraryChangeReachTheTextAndTheFocusReturns)
{
    // The last name is compared again in the loop below, so the two strings have to stay the same.
    const std::vector<std::pair<const char *, std::function<void(FocusedWindow &)>>> actions {
        {"the selected tab clicked again", [](FocusedWindow &f) { click(f.tabs().last()); }},
        {"the invitation dismissed",
            [](FocusedWindow &f) {
                click(f.find<GettingStartedInvitation>("organization.invitation")->dismissButton());
            }},
        {"Retry in the storage notice",
            [](FocusedWindow &f) {
                // The error is set on the buffer directly, without a failing commit, before the
                // button of the notice is looked up.
                f.view->buffer()->setError(QStringLiteral("disk full"));
                click(f.find<QPushButton>("notice.retry"));
            }},
        {"a command that disables the window",
            [](FocusedWindow &f) { f.registry.setTransitioning(true); }},
    };
    for (const auto &[name, act] : actions) {
        SCOPED_TRACE(name);
        FocusedWindow f(2);
        // Unstored text, so that storing it again takes a while.
        ASSERT_TRUE(f.typeToFocus(QStringLiteral("z")));
        // Taken after the "z", so the loop expects "text 1z" to become "text 1zabc".
        const QString before = f.textView()->text();
        f.textView()->endTypingGroup();
        act(f);
        // If the command had already ended, the next keys would go straight into an enabled text
        // and the case would prove nothing.
        ASSERT_TRUE(f.registry.transitioning());
        EXPECT_FALSE(f.view->librarySplit()->isEnabled());
        ASSERT_TRUE(f.typeToFocus(QStringLiteral("ab"))) << "the keys had nowhere to go";
        // This case set the flag by hand, so it has to clear it by hand. In the other cases the
        // running command clears it.
        if (f.registry.transitioning() && std::string(name) == "a command that disables the window")
            f.registry.setTransitioning(false);
        ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
        ASSERT_TRUE(waitUntil([&] { return f.textView()->hasFocus(); }));
        // A key typed after the return shows that "ab" went in first and that the text takes keys
        // again.
        ASSERT_TRUE(f.typeToFocus(QStringLiteral("c")));
        EXPECT_EQ(f.textView()->text(), before + QStringLiteral("abc"));
        EXPECT_EQ(f.view->heldKeyCount(), 0);
    }
}

TEST(WindowFocus, KeysTypedWhileTheNextDocumentOpensGoToItsText)
{
    FocusedWindow f(2);
    const QUuid first = f.record.documents.first();
    ASSERT_EQ(f.registry.loadedBuffer(first), nullptr) << "the other tab is not loaded yet";
    click(f.tabs().first());
    ASSERT_TRUE(f.typeToFocus(QStringLiteral("xy")));
    // The buffer's id is part of the condition because the previous document stays on screen until
    // the new one is in.
    ASSERT_TRUE(waitUntil([&] {
        return f.idle() && f.view->buffer() && f.view->buffer()->id() == first
            && f.view->editorView()->isEnabled() && f.textView()->hasFocus();
    }));
    EXPECT_EQ(f.registry.loadedBuffer(first)->text(), QStringLiteral("xytext 0"))
        << "at the caret shown, the document's start";
    EXPECT_EQ(f.view->heldKeyCount(), 0);
}

// A command on the text pressed while the document opens runs in its place
// among the typed keys, once they are in; one on the windows runs at once.
TEST(WindowFocus, ShortcutsTypedWhileTheNextDocumentOpensRunInTheirPlace)
{
    FocusedWindow f(2);
    auto *bar = new QMenuBar(f.view.get());
    QMenu *file = bar->addMenu(QStringLiteral("File"));
    QAction *save = file->addAction(QStringLiteral("Save"));
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    // The property is what sets Save apart from New Window below: with it the shortcut keeps its
    // place among the held keys, without it the shortcut runs at once.
    save->setProperty("followsTyping", true);
    QStringList saved;
    // Records the text at the moment Save runs, which shows between which keys it ran.
    QObject::connect(save, &QAction::triggered, [&] { saved << f.textView()->text(); });
    QAction *newWindow = file->addAction(QStringLiteral("New Window"));
    newWindow->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    int windowsOpened = 0;
    QObject::connect(newWindow, &QAction::triggered, [&] { ++windowsOpened; });
    // Qt passes over the shortcut of an action whose widgets are hidden.
    bar->show();

    const QUuid first = f.record.documents.first();
    ASSERT_EQ(f.registry.loadedBuffer(first), nullptr) << "the other tab is not loaded yet";
    click(f.tabs().first());
    ASSERT_TRUE(f.typeToFocus(QStringLiteral("xy")));
    ASSERT_GT(f.view->heldKeyCount(), 0) << "the document opened before the keys came";
    // Through the shortcut map, as the window system delivers them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(windowsOpened, 1) << "a new window does not wait for the text";
    EXPECT_TRUE(saved.isEmpty()) << "saved before the keys typed ahead of Save were in";
    ASSERT_TRUE(f.typeToFocus(QStringLiteral("z")));
    ASSERT_TRUE(waitUntil([&] {
        return f.idle() && f.view->buffer() && f.view->buffer()->id() == first
            && f.view->editorView()->isEnabled() && f.textView()->hasFocus();
    }));
    // Save was pressed after "xy" and before "z", so it has to see the first two letters and not
    // the third.
    EXPECT_EQ(saved, QStringList {QStringLiteral("xytext 0")});
    EXPECT_EQ(f.textView()->text(), QStringLiteral("xyztext 0"));
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_EQ(f.application.alertSounds, 0);
    EXPECT_EQ(f.view->heldKeyCount(), 0);
}

TEST(WindowFocus, ABufferReleasedByATrimIsShownButNotEditable)
{
    FocusedWindow f(1);
    const QUuid selected = f.record.documents.first();
    // This share keeps the buffer alive through the trim, so the pointer can still be compared
    // afterwards.
    const std::shared_ptr<RecoveryBuffer> shown = f.view->buffer();
    ASSERT_TRUE(shown);
    // With no window listed as resident, the trim lets go even of the selected document's buffer.
    f.registry.residentWindowIDs = QSet<QUuid>();
    runFallible(f.registry.trimBuffers(false));
    ASSERT_EQ(f.registry.loadedBuffer(selected), nullptr);
    EXPECT_EQ(f.view->buffer(), shown) << "still on screen";
    EXPECT_FALSE(f.view->editorView()->isEnabled()) << "nothing would store what is typed";
    EXPECT_FALSE(f.textView()->hasFocus());
}

} // namespace
} // namespace vantrel::test
