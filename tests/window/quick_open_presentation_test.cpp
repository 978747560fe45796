/*
 * Checks Quick Open from the tab switcher to the content search it may leave behind. A click on
 * the switcher raises the model's flag, the view presents a sheet made by the application, and
 * lowering the flag dismisses it and runs the search found in pendingContentSearch. Two
 * applications are compared: one that offers Quick Open and the plain fake, where the request is
 * refused.
 */
#include "FakeWindowApplication.h"
#include "registry/WindowTestSupport.h"
#include "support/WidgetClicks.h"

#include "window/RecoveryWindowModel.h"
#include "window/RecoveryWindowView.h"

#include <QDialog>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {
namespace {

// An application whose Quick Open sheet is a bare dialog, recording the
// content searches the window hands over.
class QuickOpenHostApplication : public FakeWindowApplication
{
public:
    int sheetsMade = 0;
    QList<TextSearchRule> searches;

    QDialog *makeQuickOpenSheet(DocumentRegistry &, RecoveryWindowModel &, QWidget *parent) override
    {
        ++sheetsMade;
        return new QDialog(parent);
    }
    // The second test uses the plain fake, without this override, and finds the switcher disabled.
    bool canShowQuickOpen() const override { return true; }
    void showSearchRunning(const TextSearchRule &rule) override { searches.append(rule); }
};

// Members are built in declaration order: the record needs the open registry, the model needs the
// record's id, and the view refers to the registry and the model. Destruction runs the other way,
// so the view goes first. Reordering the fields would break both.
struct QuickOpenWindow
{
    OpenRegistry open;
    RecoveryWindow record = windowWithDocuments(open, 2);
    RecoveryWindowModel model {record.id, {}, [](const WindowPresentation &) {}};
    std::unique_ptr<RecoveryWindowView> view;

    explicit QuickOpenWindow(WindowApplication &application)
        : view(std::make_unique<RecoveryWindowView>(*open.registry, model, application))
    {
        view->show();
    }
};

TEST(WindowQuickOpen, TheSwitcherPresentsTheSheetAndAHandedOverSearchRunsAfterIt)
{
    QuickOpenHostApplication application;
    QuickOpenWindow window(application);
    auto *switcher = window.view->findChild<QToolButton *>(QStringLiteral("document.switcher"));
    ASSERT_TRUE(switcher->isEnabled());
    click(switcher);
    // The scope is set by the click itself; the later direct calls to setShowQuickOpen do not go
    // through the switcher.
    EXPECT_EQ(window.model.quickOpenScope, QStringLiteral("open"));
    EXPECT_TRUE(window.model.showQuickOpen());
    QPointer<QDialog> sheet = window.view->quickOpenSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    window.model.setShowQuickOpen(true);
    EXPECT_EQ(application.sheetsMade, 1);

    // Dismissed without a hand-over: nothing runs.
    window.model.setShowQuickOpen(false);
    EXPECT_EQ(window.view->quickOpenSheet(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    EXPECT_TRUE(application.searches.isEmpty());

    // Dismissed with one: it is taken, cleared and run once.
    window.model.setShowQuickOpen(true);
    EXPECT_EQ(application.sheetsMade, 2);
    TextSearchRule rule;
    rule.query = QStringLiteral("needle");
    // Left in the model before dismissal, since the view looks for it when the flag falls.
    window.model.pendingContentSearch = rule;
    window.model.setShowQuickOpen(false);
    EXPECT_EQ(application.searches, QList<TextSearchRule> {rule});
    EXPECT_EQ(window.model.pendingContentSearch, std::nullopt);
}

TEST(WindowQuickOpen, WithoutQuickOpenTheRequestIsDropped)
{
    FakeWindowApplication application;
    QuickOpenWindow window(application);
    EXPECT_FALSE(
        window.view->findChild<QToolButton *>(QStringLiteral("document.switcher"))->isEnabled());
    window.model.setShowQuickOpen(true);
    // The flag itself is put back down, so the model does not claim a sheet that the view could
    // not present.
    EXPECT_FALSE(window.model.showQuickOpen());
    EXPECT_EQ(window.view->quickOpenSheet(), nullptr);
}

} // namespace
} // namespace vantrel::test
