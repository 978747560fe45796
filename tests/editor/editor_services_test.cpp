// An editor pane and its text view use the preferences, tools and notification
// center they are handed, never those in use: a program's windows follow its
// own library.
#include "EditorTestBuffers.h"
#include "EditorTestEvents.h"
#include "editor/EditingPreferences.h"
#include "editor/EditorServices.h"
#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "platform/WorkPools.h"
#include "registry/RegistryNotifications.h"
#include "registry/TaskCompletion.h"
#include "support/EventLoopWait.h"
#include "tools/EditorCommandActivity.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QApplication>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::test {
namespace {

// Services of the test's own, none of them in use.
struct GivenServices
{
    // Declared first because `preferences` is constructed with it: members are initialised in
    // declaration order and destroyed in reverse.
    NotificationCenter notifications;
    EditingPreferences preferences {std::nullopt, notifications};
    EditorToolStore tools {std::nullopt};
    WorkPools pools;
    std::shared_ptr<EditorCommandRegistries> commands = EditorCommandRegistries::make();

    // The tests change these objects after handing them over and expect the views to follow, so
    // this struct must outlive the panes and views built from it. Each test therefore declares it
    // before them.
    EditorServices services() { return {preferences, tools, pools, *commands, notifications}; }
};

TEST(EditorServices, APaneFollowsThePreferencesItIsGivenNotThoseInUse)
{
    // Each case pairs a change with a check that the view shows it. The check must fail on
    // untouched preferences, which the test asserts first; otherwise a pane that ignored its
    // preferences would still pass.
    const struct
    {
        const char *name;
        std::function<void(EditorOptions &)> change;
        std::function<bool(const VantrelTextView &)> shows;
    } cases[] = {
        {"whitespace markers", [](EditorOptions &o) { o.whitespace = true; },
            [](const VantrelTextView &v) { return v.options().whitespace; }},
        {"indentation width", [](EditorOptions &o) { o.indentWidth = 7; },
            [](const VantrelTextView &v) { return v.options().indentWidth == 7; }},
        {"tabs", [](EditorOptions &o) { o.useTabs = true; },
            [](const VantrelTextView &v) { return v.options().useTabs; }},
        {"no automatic indentation", [](EditorOptions &o) { o.automaticIndent = false; },
            [](const VantrelTextView &v) { return !v.options().automaticIndent; }},
        {"font size", [](EditorOptions &o) { o.fontSize = 23; },
            [](const VantrelTextView &v) { return v.textFont().pointSizeF() == 23; }},
    };
    EditingPreferences &inUse = EditingPreferences::shared();
    const EditorOptions inUseBefore = inUse.options();
    // The preferences in use are shared by the whole process, so the guard puts them back even
    // when an ASSERT leaves the test early.
    const auto restore
        = qScopeGuard([&] { inUse.change([&](EditorOptions &o) { o = inUseBefore; }); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh services for each case keep one case's change from showing in the next.
        GivenServices given;
        const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text\n"));
        NativeEditorPane pane(given.services(), buffer.get(), std::nullopt, true);
        ASSERT_FALSE(c.shows(*pane.editor()));
        // Both announce their changes before change() returns.
        inUse.change(c.change);
        EXPECT_FALSE(c.shows(*pane.editor())) << "followed the preferences in use";
        // Put back before the given preferences change, so that the next check can succeed only
        // through the given ones.
        inUse.change([&](EditorOptions &o) { o = inUseBefore; });
        given.preferences.change(c.change);
        EXPECT_TRUE(c.shows(*pane.editor())) << "ignored the preferences it was given";
    }
}

TEST(EditorServices, TheWhitespaceCommandChangesThePreferencesTheViewWasGiven)
{
    GivenServices given;
    // Compared with its own earlier value, so the test does not depend on how the shared
    // preferences are set.
    const bool inUseBefore = EditingPreferences::shared().options().whitespace;
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("a b\n"));
    VantrelTextView view(given.services());
    view.setDocument(buffer.get());
    view.toggleWhitespace();
    EXPECT_TRUE(given.preferences.options().whitespace);
    EXPECT_TRUE(view.options().whitespace);
    EXPECT_EQ(EditingPreferences::shared().options().whitespace, inUseBefore);
}

TEST(EditorServices, TabExpandsOnlyTheSnippetsOfTheToolsTheViewWasGiven)
{
    // The expansion differs visibly from the trigger: "mine" becomes "<mine>", and the `$0` mark
    // leaves no text behind.
    const auto snippet = [](const QString &trigger) {
        return EditorTool {newUuid(), EditorToolKind::snippet, trigger, QStringLiteral("All"),
            trigger, QStringLiteral("<") + trigger + QStringLiteral(">$0"),
            EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
    };
    GivenServices given;
    given.tools.save(defaultEditorTools() + QList<EditorTool> {snippet(QStringLiteral("mine"))});
    EditorToolStore &inUse = EditorToolStore::shared();
    inUse.save(defaultEditorTools() + QList<EditorTool> {snippet(QStringLiteral("theirs"))});
    // Leaves the shared store with the default tools for tests that run later in the same process.
    const auto restore = qScopeGuard([&] { inUse.save(defaultEditorTools()); });
    const struct
    {
        const char *trigger;
        bool expands; // else Tab indents after it
    } cases[] = {
        {"mine", true},
        {"theirs", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trigger);
        const QString trigger = QString::fromLatin1(c.trigger);
        const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(trigger);
        VantrelTextView view(given.services());
        view.setDocument(buffer.get());
        view.resize(640, 400);
        // The caret goes right behind the trigger, at 4 for "mine", because Tab looks for a
        // trigger in the text before it.
        view.setSelections({TextRange {trigger.size(), 0}});
        pressKey(&view, Qt::Key_Tab);
        if (c.expands) {
            EXPECT_EQ(buffer->text(), QStringLiteral("<") + trigger + QStringLiteral(">"));
        } else {
            // These checks accept a tab or any number of spaces, so they do not depend on the
            // indentation settings: the trigger must remain, something must follow it, and that
            // must be blank.
            EXPECT_TRUE(buffer->text().startsWith(trigger)) << buffer->text().toStdString();
            EXPECT_GT(buffer->text().size(), trigger.size()) << "Tab did not indent";
            EXPECT_TRUE(buffer->text().mid(trigger.size()).trimmed().isEmpty());
        }
        // Detaches the view while the buffer is still alive.
        view.setDocument(nullptr);
    }
}

TEST(EditorServices, APaneHearsItsDocumentOnTheCenterItIsGivenNotTheProcesss)
{
    const struct
    {
        const char *name;
        bool onGiven; // else on the process's center
    } cases[] = {
        {"posted on the given center", true},
        {"posted on the process's center", false},
    };
    // "first" and its newline take up offsets 0 to 5, so this range is the word "found".
    const TextRange found {6, 5};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GivenServices given;
        // The buffer gets the same pools and center as the pane, so the pair shares nothing with
        // the process's center except the post made below in the second case.
        const auto buffer = std::make_unique<RecoveryBuffer>(RecoveryDocument {},
            QStringLiteral("first\nfound\n"), given.pools, given.notifications);
        NativeEditorPane pane(given.services(), buffer.get(), std::nullopt, true);
        pane.resize(640, 400);
        pane.show();
        // The selection is checked directly after the post, so the pane must have finished
        // restoring before that.
        ASSERT_TRUE(waitUntil([&] { return pane.isRestored(); }));
        const QUuid window = QUuid::createUuid();
        pane.setWindowID(window);
        // The request names the window it is meant for, so it carries the same identifier that the
        // pane was just given.
        buffer->pendingSearchSelection = RecoveryBuffer::SearchSelection {window, found};
        NotificationCenter &center
            = c.onGiven ? given.notifications : NotificationCenter::defaultCenter();
        // The post carries no selection itself; it tells listeners that the buffer has one
        // pending. No events are processed before the checks, so the pane has to react within this
        // call.
        center.post(RegistryNotification::editorSearchSelection, buffer.get());
        EXPECT_EQ(pane.editor()->selectedRange() == found, c.onGiven);
        // A pane that takes the request clears it from the buffer. If the post went to the other
        // center, the request is still waiting there untouched.
        EXPECT_EQ(buffer->pendingSearchSelection.has_value(), !c.onGiven);
    }
}

// Held until `release` finishes; the result is never used.
QCoro::Task<EditorCommandResult> heldRun(std::shared_ptr<TaskCompletion> release)
{
    // The completion is passed by value as a shared pointer, so the suspended coroutine keeps it
    // alive for as long as it waits.
    co_await TaskCompletion::settle(release);
    co_return EditorCommandResult {};
}

TEST(EditorServices, ACommandRunCountsAgainstTheRegistriesTheViewWasGiven)
{
    // Compared word for word with the notice that the view shows, so a change of wording has to be
    // made in both places.
    const QString refused = QStringLiteral(
        "Close a command window before starting another. At most four command windows can be "
        "open.");
    const struct
    {
        const char *name;
        bool givenFull; // else those in use are full
    } cases[] = {
        {"the given registries full", true},
        {"the registries in use full", false},
    };
    // Just one set of registries is filled in each case. A view that counted against the wrong one
    // would start a run in the first case and refuse it in the second.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GivenServices given;
        EditorCommandRegistries &inUse = EditorCommandRegistries::current();
        EditorCommandRegistries &full = c.givenFull ? *given.commands : inUse;
        // Plain objects are enough to reach the limit, because it depends on how many entries the
        // registry has and not on what they are.
        QObject placeholders[maximumCommandRuns];
        for (QObject &placeholder : placeholders)
            full.windows.insert(QUuid::createUuid(), &placeholder);
        // Declared after `placeholders`, so it runs before they are destroyed and the shared
        // registries keep no entries for them.
        const auto clear = qScopeGuard([&] { inUse.windows.clear(); });

        const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
        QWidget window;
        // Adding the view to the layout makes `window` its parent, which then deletes it. The
        // buffer and the services are declared earlier and so outlive both.
        auto *view = new VantrelTextView(given.services());
        (new QVBoxLayout(&window))->addWidget(view);
        view->setDocument(buffer.get());
        QStringList notices;
        QObject::connect(view, &VantrelTextView::noticeShown,
            [&](const QString &message) { notices.append(message); });
        const auto release = std::make_shared<TaskCompletion>();
        // Takes the place of really running the script. The returned task stays unfinished until
        // `release` is finished, which keeps the run registered while the counts are checked.
        view->setCommandScriptRunner([release](QString, QString, std::optional<QString>, double,
                                         std::shared_ptr<EditorCommandRun>) {
            return heldRun(release);
        });
        window.show();
        window.activateWindow();
        view->setFocus();
        // Activation is up to the window system and arrives through the event loop, so it has to
        // be waited for.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));

        view->runReusableCommand(EditorTool {QUuid::createUuid(), EditorToolKind::command,
            QStringLiteral("Sort"), QStringLiteral("All"), QString(), QStringLiteral("sort"),
            EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace});
        if (c.givenFull) {
            // A refused run leaves no trace except the notice: the windows stay at the maximum and
            // no task is added. Nothing waits on `release` in this case, so it need not be
            // finished.
            EXPECT_EQ(notices, QStringList {refused});
            EXPECT_EQ(given.commands->windows.size(), maximumCommandRuns);
            EXPECT_TRUE(given.commands->tasks.isEmpty());
            continue;
        }
        EXPECT_TRUE(notices.isEmpty()) << notices.join(u'\n').toStdString();
        // An ASSERT, because the code below takes the first entry of this registry and must not do
        // so when it is empty.
        ASSERT_EQ(given.commands->windows.size(), 1);
        EXPECT_EQ(given.commands->tasks.size(), 1);
        // The full registries in use neither blocked the run nor gained an entry from it.
        EXPECT_EQ(inUse.windows.size(), maximumCommandRuns);
        EXPECT_TRUE(inUse.tasks.isEmpty());
        // Closing the window drops the run; it leaves the registries it
        // joined once its runner returns.
        qobject_cast<QWidget *>(given.commands->windows.begin().value().data())->close();
        release->finish();
        // The coroutine has to resume and its caller has to clean up before the entries disappear,
        // so the test keeps the event loop running until both the windows and the tasks are empty.
        EXPECT_TRUE(waitUntil([&] {
            return given.commands->windows.isEmpty() && given.commands->tasks.isEmpty();
        }));
    }
}

} // namespace
} // namespace vantrel::test
