/*
 * Renames one workspace through its sheet by clicking the same Save button three times: with the
 * registry marked as transitioning, with commits made to fail, and with nothing in the way. The
 * name in the library tells the outcomes apart: it stays Research after the first two clicks and
 * becomes Drafts after the third. The new name is typed only once, so the last click also shows
 * that the sheet kept the text through both refusals.
 */
#include "AppTestSupport.h"

#include "history/KeepDocumentVersionSheet.h"
#include "organizer/SessionOrganizer.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Matches the visible text exactly and gives null when no button has it. The callers click the
// result at once, so the label they pass must be on the sheet.
QPushButton *buttonNamed(QWidget *sheet, const QString &text)
{
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The rename sheet through the shell's own command runner: busy, it does
// nothing; a store failure keeps the sheet, alerts and publishes the error.
TEST(ShellOrganizer, TheRenameSheetRunsThroughTheShellsGuardedRunner)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    delegate.useSessionOrganizer();
    EXPECT_TRUE(delegate.canShowSettings());
    DocumentRegistry &registry = shell.registry();
    const QUuid id = runFallible(registry.createWorkspace(QStringLiteral("Research")));

    delegate.showWorkspaceRename(id);
    ASSERT_TRUE(delegate.organizer());
    auto *view = delegate.organizer()->findChild<SessionOrganizer *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->openSheet() != nullptr; }));
    QWidget *sheet = view->openSheet();
    sheet->findChild<QLineEdit *>(QStringLiteral("documentName.field"))
        ->setText(QStringLiteral("Drafts"));

    // Set by hand with no real change under way, so the busy state alone holds the click back.
    registry.setTransitioning(true);
    buttonNamed(sheet, QStringLiteral("Save"))->click();
    EXPECT_EQ(view->openSheet(), sheet);
    registry.setTransitioning(false);
    EXPECT_EQ(registry.library().workspace(id)->name, QStringLiteral("Research"));

    CommitFailure failure(*registry.store());
    failure.set(true);
    buttonNamed(sheet, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return !delegate.openActionAlerts().isEmpty(); }));
    // The alert can show before the registry is released, and a click made in between would again
    // count as busy.
    ASSERT_TRUE(waitUntil([&] { return !registry.transitioning(); }));
    EXPECT_EQ(delegate.openActionAlerts().first()->text(),
        QStringLiteral("Vantrel could not finish this action"));
    EXPECT_TRUE(registry.error().has_value());
    EXPECT_EQ(view->openSheet(), sheet);
    EXPECT_EQ(registry.library().workspace(id)->name, QStringLiteral("Research"));
    delegate.openActionAlerts().first()->close();

    failure.set(false);
    buttonNamed(sheet, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return view->openSheet() == nullptr; }));
    EXPECT_EQ(registry.library().workspace(id)->name, QStringLiteral("Drafts"));
    EXPECT_FALSE(registry.error());
}

} // namespace
} // namespace vantrel
