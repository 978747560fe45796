/*
 * Checks how the view turns the model's publication flag into a dialog and back. The test drives
 * only the model; the view answers by asking the application for a sheet, letting go of it when
 * the flag falls, and handing over whatever waits in pendingPublicationAction. The fake
 * application counts sheets and notes the sheet's visibility at the moment of each action, which
 * proves that hiding comes before performing.
 */
#include "FakeWindowApplication.h"
#include "registry/WindowTestSupport.h"

#include "window/RecoveryWindowModel.h"
#include "window/RecoveryWindowView.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {
namespace {

// An application whose publication sheet is a bare dialog, recording the
// actions the window hands over and whether the sheet still showed then.
class PublicationHostApplication : public FakeWindowApplication
{
public:
    int sheetsMade = 0;
    // Turns null by itself once the dialog is destroyed, so the visibility check below cannot
    // touch a dead sheet.
    QPointer<QDialog> sheet;
    QList<PublicationWorkflowAction> performed;
    QList<bool> sheetShownWhenPerformed;

    QDialog *makePublicationWorkflowSheet(
        DocumentRegistry &, RecoveryWindowModel &, QWidget *parent) override
    {
        ++sheetsMade;
        sheet = new QDialog(parent);
        return sheet;
    }
    void performPublicationAction(const PublicationWorkflowAction &action) override
    {
        performed.append(action);
        // A destroyed sheet counts as not shown, the same as a hidden one.
        sheetShownWhenPerformed.append(sheet && sheet->isVisible());
    }
};

TEST(WindowPublicationSheet, ThePendingActionRunsOnceAfterTheSheetIsGone)
{
    PublicationHostApplication application;
    OpenRegistry open;
    const RecoveryWindow record = windowWithDocuments(open, 1);
    RecoveryWindowModel model {record.id, {}, [](const WindowPresentation &) {}};
    RecoveryWindowView view(*open.registry, model, application);
    view.show();

    model.setShowPublicationWorkflow(true);
    QPointer<QDialog> first = view.publicationSheet();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isModal() || first->windowModality() != Qt::NonModal);
    // Raising a flag that is already up must not build a second sheet.
    model.setShowPublicationWorkflow(true);
    EXPECT_EQ(application.sheetsMade, 1);

    // Done: nothing pending, nothing performed.
    model.setShowPublicationWorkflow(false);
    EXPECT_EQ(view.publicationSheet(), nullptr);
    // The view lets go of the sheet at once, but the dialog may be destroyed later, so this waits.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(application.performed.isEmpty());

    // An action button: taken, cleared and performed once, the sheet hidden.
    model.setShowPublicationWorkflow(true);
    EXPECT_EQ(application.sheetsMade, 2);
    const QUuid workspaceID = QUuid::createUuid();
    // Set before the flag falls, because lowering the flag is what hands the action over.
    model.pendingPublicationAction = PublicationWorkflowAction::members(workspaceID);
    model.setShowPublicationWorkflow(false);
    EXPECT_EQ(application.performed,
        QList<PublicationWorkflowAction> {PublicationWorkflowAction::members(workspaceID)});
    EXPECT_EQ(application.sheetShownWhenPerformed, QList<bool> {false});
    EXPECT_EQ(model.pendingPublicationAction, std::nullopt);
    model.setShowPublicationWorkflow(false);
    EXPECT_EQ(application.performed.size(), 1);
}

} // namespace
} // namespace vantrel::test
