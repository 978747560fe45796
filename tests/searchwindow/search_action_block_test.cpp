/*
 * Checks when a text search may be previewed for replacement, and drives the action buttons of a
 * search window: the replace bar, saving as a View, the diagnostics menu and the preview button.
 * The enabling rule is tested as a plain function over a table. The other tests share a fixture
 * that builds a registry, controller and window over a service whose search is a lambda. That
 * lambda finds nothing and reports a finished run, marked as limited when the fixture's flag is
 * set, so a test steers a run by setting the flag before it refreshes. What follows from a run
 * arrives later, so the tests wait on the event loop for it.
 */
#include "searchwindow/SearchActionBlock.h"

#include "searchwindow/TextSearchWindow.h"

#include "registry/RegistryTestSupport.h"

#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"

#include "support/EventLoopWait.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::waitUntil;

// Each case starts from a finished literal search for "x", which can be previewed, and changes at
// most one thing, so a failing row points at a single condition.
TEST(SearchPreviewEnablingTest, OnlyACompleteCurrentSearchOfEditableTextInAnExactModeCanPreview)
{
    TextSearchReport finished;
    finished.finished = true;
    TextSearchRule literal;
    literal.query = QStringLiteral("x");
    struct Case
    {
        const char *what;
        // Changes the case's own copies through references. The flags are named only in the
        // lambdas that set them.
        std::function<void(TextSearchReport &, bool &running, bool &stale, TextSearchRule &)> set;
        bool enabled;
    };
    // The first three rows stay enabled and the ten after them each break one condition. The
    // project row can speak of the replacement being empty or not because the function under test
    // is given no replacement text at all.
    const QList<Case> cases {
        {"finished literal", [](auto &, bool &, bool &, auto &) {}, true},
        {"finished regex",
            [](auto &, bool &, bool &, auto &rule) { rule.mode = TextMatchMode::regex; }, true},
        {"empty replacement or not, a project",
            [](auto &, bool &, bool &, auto &rule) { rule.scope.kind = TextScopeKind::project; },
            true},
        {"not finished", [](auto &report, bool &, bool &, auto &) { report.finished = false; },
            false},
        {"limited", [](auto &report, bool &, bool &, auto &) { report.limited = true; }, false},
        {"stopped", [](auto &report, bool &, bool &, auto &) { report.cancelled = true; }, false},
        {"failed",
            [](auto &report, bool &, bool &, auto &) {
                // The report still says finished here, so a single issue has to be enough to rule
                // the preview out.
                report.issues = {QStringLiteral("A folder could not be read.")};
            },
            false},
        {"running", [](auto &, bool &running, bool &, auto &) { running = true; }, false},
        {"stale", [](auto &, bool &, bool &stale, auto &) { stale = true; }, false},
        {"checkpoint",
            [](auto &, bool &, bool &, auto &rule) { rule.scope.kind = TextScopeKind::checkpoint; },
            false},
        {"history",
            [](auto &, bool &, bool &, auto &rule) { rule.scope.kind = TextScopeKind::history; },
            false},
        {"normalized",
            [](auto &, bool &, bool &, auto &rule) { rule.mode = TextMatchMode::normalized; },
            false},
        {"typo tolerant",
            [](auto &, bool &, bool &, auto &rule) { rule.mode = TextMatchMode::typo; }, false},
    };
    // Every case gets fresh copies, so what one row changes cannot leak into the next.
    for (const Case &each : cases) {
        TextSearchReport report = finished;
        bool running = false;
        bool stale = false;
        TextSearchRule rule = literal;
        each.set(report, running, stale, rule);
        EXPECT_EQ(searchCanPreviewReplacements(report, running, stale, rule), each.enabled)
            << each.what;
    }
}

// The order of the members matters: the lambda in the service reads the lock and the flag, the
// controller uses the service, and the window uses the controller. Members are destroyed in
// reverse, so the window goes first.
class ActionBlockTest : public ::testing::Test
{
protected:
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // Guards the flag below, which the search lambda reads while it holds this lock. Tests take it
    // before they write the flag.
    QMutex lock;
    bool limited = false;
    std::shared_ptr<TextSearchService> service = std::make_shared<TextSearchService>(
        [this](const TextSearchRequest &, TextSearchCancellation &, const TextSearchProgress &) {
            QMutexLocker locked(&lock);
            TextSearchReport report;
            report.finished = true;
            report.limited = limited;
            return report;
        });
    TextSearchController controller {registry, service, TextSearchRule {}};
    // The null pointer stands where an application would be passed to open hits; no test here
    // opens one.
    TextSearchWindow window {controller, registry, nullptr, true};
    SearchActionBlock &block = *window.actionBlock();

    ActionBlockTest()
    {
        window.resize(1040, 720);
        // The tests here never call show() on the window, so the controller is told directly that
        // it is visible, and widgets are checked with isVisibleTo(&window), which asks whether
        // they would show if the window did.
        controller.setVisible(true);
    }

    void searchFor(const QString &query)
    {
        // Starts from the current rule so that only the query changes, then refreshes to start the
        // run without waiting for a pause in typing.
        TextSearchRule rule = controller.rule();
        rule.query = query;
        controller.setRule(rule);
        controller.refresh();
    }
};

TEST_F(ActionBlockTest, TheReplaceBarShowsAndHidesKeepingItsText)
{
    QPushButton *toggle = block.replaceToggle();
    EXPECT_EQ(toggle->text(), QStringLiteral("Replace…"));
    EXPECT_FALSE(block.replacementField()->isVisibleTo(&window));
    EXPECT_EQ(block.replacementField()->placeholderText(), QStringLiteral("Replace with"));

    test::click(toggle);
    EXPECT_TRUE(controller.showsReplacement());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Replace"));
    ASSERT_TRUE(block.replacementField()->isVisibleTo(&window));
    QTest::keyClicks(block.replacementField(), QStringLiteral("port"));
    EXPECT_EQ(controller.replacement(), QStringLiteral("port"));

    test::click(toggle);
    EXPECT_FALSE(block.replacementField()->isVisibleTo(&window));
    EXPECT_EQ(toggle->text(), QStringLiteral("Replace…"));
    // Nothing is typed between hiding and showing again, so "port" must have survived both in the
    // field and in the controller.
    test::click(toggle);
    EXPECT_EQ(block.replacementField()->text(), QStringLiteral("port"));
    EXPECT_EQ(controller.replacement(), QStringLiteral("port"));
}

TEST_F(ActionBlockTest, SavingNeedsAnEffectiveQueryAndOnlyAsksTheWindow)
{
    QPushButton *save = block.saveButton();
    QSignalSpy asked(&block, &SearchActionBlock::saveViewRequested);
    EXPECT_TRUE(save->isVisibleTo(&window));
    EXPECT_EQ(save->text(), QStringLiteral("Save as View…"));
    EXPECT_FALSE(save->isEnabled());

    // Two double quotes search nothing outside regex mode.
    TextSearchRule rule = controller.rule();
    rule.query = QStringLiteral("\"\"");
    controller.setRule(rule);
    EXPECT_FALSE(save->isEnabled());
    // The same two characters are a usable pattern in regex mode, so the mode alone turns the
    // button on.
    rule.mode = TextMatchMode::regex;
    controller.setRule(rule);
    ASSERT_TRUE(save->isEnabled());
    test::click(save);
    EXPECT_EQ(asked.count(), 1);

    // A loaded View is updated, edited or not.
    rule.query = QStringLiteral("plan");
    const LiveSearchView view = LiveSearchView::create(QStringLiteral("Plans"), rule, false);
    TextSearchController viewController {registry, service, TextSearchRule {}, view};
    // This block stands outside any window, so nothing is connected to its save signal yet.
    SearchActionBlock viewBlock {viewController};
    // The button shows only while something handles it.
    EXPECT_TRUE(viewBlock.saveButton()->isHidden());
    // The spy is the handler here: creating it connects to the signal and brings the button up. It
    // is held by pointer so that the test can end the connection before the block goes away.
    auto viewAsked
        = std::make_unique<QSignalSpy>(&viewBlock, &SearchActionBlock::saveViewRequested);
    ASSERT_TRUE(waitUntil([&] { return !viewBlock.saveButton()->isHidden(); }));
    EXPECT_EQ(viewBlock.saveButton()->text(), QStringLiteral("Update View…"));
    rule.query = QStringLiteral("plans");
    viewController.setRule(rule);
    EXPECT_EQ(viewBlock.saveButton()->text(), QStringLiteral("Update View…"));
    EXPECT_TRUE(viewBlock.saveButton()->isEnabled());
    viewAsked.reset();
    ASSERT_TRUE(waitUntil([&] { return viewBlock.saveButton()->isHidden(); }));
}

TEST_F(ActionBlockTest, DiagnosticsShowInTheAlertOrBecomeTheOnlyClipboardItem)
{
    searchFor(QStringLiteral("needle"));
    // The copied text is compared with a report built later, so the run has to be over before
    // either is taken.
    ASSERT_TRUE(waitUntil([&] { return !controller.running(); }));
    // Two formats other than plain text are put on the clipboard first. Had the copy only added
    // its text, they would still be listed below. The clipboard takes ownership of this object.
    auto *earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>before</b>"));
    earlier->setData(QStringLiteral("application/x-earlier"), "1");
    QApplication::clipboard()->setMimeData(earlier);

    QMenu *menu = block.moreMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction *action : menu->actions())
        items << action->text();
    // The order is checked too, because the actions are triggered by position below: 1 copies, 0
    // shows.
    ASSERT_EQ(items,
        (QStringList {
            QStringLiteral("Search Diagnostics"), QStringLiteral("Copy Search Diagnostics")}));

    menu->actions().at(1)->trigger();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->formats(), QStringList {QStringLiteral("text/plain")});
    EXPECT_EQ(copied->text(), controller.diagnosticsReport());
    EXPECT_TRUE(copied->text().contains(QStringLiteral("Unsaved search")));
    // Copying leaves no message behind, so the one checked next can only come from the other
    // action.
    EXPECT_EQ(controller.message(), std::nullopt);

    menu->actions().at(0)->trigger();
    EXPECT_EQ(controller.message(), controller.diagnosticsReport());
    ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
    EXPECT_EQ(window.alert()->windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(window.alert()->text(), controller.diagnosticsReport());
}

TEST_F(ActionBlockTest, PreviewWaitsForACompleteSearchAndReportsWhyItCannotRun)
{
    test::click(block.replaceToggle());
    QPushButton *preview = block.previewButton();
    EXPECT_FALSE(preview->isEnabled()); // nothing searched yet
    searchFor(QStringLiteral("needle"));
    EXPECT_FALSE(preview->isEnabled()); // running
    ASSERT_TRUE(waitUntil([&] { return preview->isEnabled(); }));

    // A search that reached its limit cannot be previewed; a complete one can again.
    {
        // The lock is released before the search starts, since the run takes the same lock to read
        // the flag.
        QMutexLocker locked(&lock);
        limited = true;
    }
    searchFor(QStringLiteral("needles"));
    ASSERT_TRUE(waitUntil([&] { return !controller.running(); }));
    // The run has ended and is marked finished, so only the limit keeps the button off.
    EXPECT_FALSE(preview->isEnabled());
    {
        QMutexLocker locked(&lock);
        limited = false;
    }
    // Repeats the search for "needles" with the same rule; only the flag differs from the run
    // before.
    controller.refresh();
    ASSERT_TRUE(waitUntil([&] { return preview->isEnabled(); }));

    // No hits: the controller answers in the alert (and the sheet opens empty).
    test::click(preview);
    ASSERT_TRUE(waitUntil([&] { return controller.message().has_value(); }));
    EXPECT_EQ(*controller.message(),
        QStringLiteral("There are no editable text matches in these results."));
}

} // namespace
} // namespace vantrel
