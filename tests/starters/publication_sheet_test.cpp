/*
 * Drives the publication sheet through its widgets and checks what it leaves in the window model.
 * Gathering updates the controls, shows the library with the workspace revealed, and keeps the
 * sheet open. The action buttons work differently: each stores a pending action in the window
 * model, clears the flag that shows the sheet, and closes it. Done and Escape close it with
 * nothing pending. While a gathering runs, the sheet refuses to close.
 */
#include "starters/PublicationWorkflowSheet.h"
#include "starters/model/PublicationWorkflowSheetModel.h"

#include "registry/WindowTestSupport.h"
#include "searchmodel/EditorialTodosRule.h"
#include "support/WidgetClicks.h"
#include "window/RecoveryWindowModel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// A sheet opened over a shown host, with a real registry and window model. The sheet is given
// references to registry and window, so they are declared before it and must outlive it.
struct SheetWindow
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow record = windowWithDocuments(open, 1);
    RecoveryWindowModel window {record.id, {}, [](const WindowPresentation &) {}};
    QWidget host;
    QPointer<PublicationWorkflowSheet> sheet;

    SheetWindow()
    {
        host.show();
        // Set as if the window had asked for the sheet, so that a test can see closing turn it
        // off.
        window.setShowPublicationWorkflow(true);
        sheet = new PublicationWorkflowSheet(registry, window, &host);
        sheet->open();
    }
    // Deletes the sheet while the host, window model and registry still exist. The QPointer is
    // null if the sheet has already gone, and deleting null does nothing.
    ~SheetWindow() { delete sheet.data(); }

    template <typename T> T *named(const char *name) const
    {
        // Gives null when no child has both this type and this name, so renaming an object in the
        // sheet breaks the tests that look it up.
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *button(const char *name) const { return named<QPushButton>(name); }
};

TEST(PublicationSheet, FixedSizeTextsAndTheStepOneStates)
{
    SheetWindow f;
    EXPECT_EQ(f.sheet->size(), QSize(620, 640));
    EXPECT_EQ(f.sheet->windowModality(), Qt::WindowModal);
    auto *picker = f.named<QComboBox>("publication.workspace");
    ASSERT_NE(picker, nullptr);
    // The library has no workspaces yet, which leaves just the entry for a new one, at index 0.
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("New publication workspace"));
    EXPECT_TRUE(f.named<QLineEdit>("publication.name")->isVisible());
    EXPECT_EQ(
        f.button("publication.gather")->text(), QStringLiteral("Create Publication Workspace"));
    EXPECT_FALSE(f.button("publication.todos")->isEnabled());
    EXPECT_FALSE(f.button("publication.terminology")->isEnabled());
    EXPECT_TRUE(f.button("publication.snippets")->isEnabled());
    EXPECT_EQ(
        f.named<QLineEdit>("publication.term")->accessibleName(), QStringLiteral("Term to find"));
    EXPECT_EQ(f.named<QLineEdit>("publication.replacement")->accessibleName(),
        QStringLiteral("Replace terminology with"));
    // The collapsed note opens on a click.
    auto *aside = f.named<QLabel>("publication.aside.text");
    EXPECT_FALSE(aside->isVisible());
    click(f.named<QWidget>("publication.aside"));
    EXPECT_TRUE(aside->isVisible());
    bool notesShortcuts = false;
    // The label is found by its text, not by an object name, so it is enough that one label
    // contains the sentence.
    for (const QLabel *label : f.sheet->findChildren<QLabel *>())
        notesShortcuts = notesShortcuts
            || label->text().contains(QStringLiteral(
                "Headings & Symbols (Ctrl+Shift+O) navigates headings; Markdown Preview "
                "(Ctrl+Shift+M) checks tables, links and code before Save As."));
    EXPECT_TRUE(notesShortcuts);

    // Creating: the workspace is chosen and linked.
    QTest::keyClicks(f.named<QLineEdit>("publication.name"), QStringLiteral("Spring"));
    click(f.button("publication.gather"));
    // The click only starts the gathering. The linked note appears once it has succeeded, so the
    // checks below have to wait for it.
    ASSERT_TRUE(waitUntil([&] { return f.named<QLabel>("publication.linked")->isVisible(); }));
    EXPECT_EQ(f.named<QLabel>("publication.linked")->text(),
        QStringLiteral("Spring \u00B7 This window is linked"));
    EXPECT_FALSE(f.button("publication.gather")->isVisible());
    EXPECT_TRUE(f.button("publication.members")->isVisible());
    EXPECT_TRUE(f.button("publication.todos")->isEnabled());
    EXPECT_EQ(picker->currentText(), QStringLiteral("Spring"));
    EXPECT_FALSE(f.named<QLineEdit>("publication.name")->isVisible());
    // The flag is optional, and an unset value counts as not visible here, so gathering must have
    // set it to true.
    EXPECT_TRUE(f.window.presentation().libraryVisible.value_or(false));
    EXPECT_TRUE(f.window.librarySectionExpanded(QStringLiteral("Workspaces")));
    EXPECT_EQ(f.window.revealedWorkspaceID(), f.sheet->model().workspaceID());
    EXPECT_TRUE(f.sheet->isVisible());

    // "New publication workspace" again: the name as typed.
    picker->setCurrentIndex(0);
    // Qt emits activated for a choice by the user, not for setCurrentIndex(), so the signal is
    // emitted by hand to act as that choice.
    emit picker->activated(0);
    EXPECT_TRUE(f.named<QLineEdit>("publication.name")->isVisible());
    EXPECT_EQ(f.named<QLineEdit>("publication.name")->text(), QStringLiteral("Spring"));
}

TEST(PublicationSheet, ButtonsLeaveTheirActionPendingAndClose)
{
    struct Case
    {
        const char *button;
        // A function rather than a value, because each case creates its own workspace and the id
        // is not known when the table is built.
        std::function<PublicationWorkflowAction(const QUuid &)> expected;
    };
    const QList<Case> cases {
        {"publication.todos", [](const QUuid &id) { return PublicationWorkflowAction::todos(id); }},
        {"publication.members",
            [](const QUuid &id) { return PublicationWorkflowAction::members(id); }},
        {"publication.snippets",
            [](const QUuid &) { return PublicationWorkflowAction::snippets(); }},
        {"publication.terminology",
            [](const QUuid &id) {
                // The query keeps the blanks around " colour " as they were typed. Nothing is
                // typed as the replacement, so the second argument is an empty string.
                TextSearchRule rule = editorialTodosRule(id);
                rule.query = QStringLiteral(" colour ");
                return PublicationWorkflowAction::terminology(rule, QString());
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // Each click closes the sheet, so every button needs a window of its own.
        SheetWindow f;
        const QUuid id = runFallible(
            f.registry.createWorkspace(QStringLiteral("Issue"), std::nullopt, f.record.id));
        // The workspace was created after the sheet was built, so the initial choice is made
        // again. With no workspace chosen, the to-dos and terminology buttons would be disabled.
        f.sheet->model().chooseInitialWorkspace();
        QTest::keyClicks(f.named<QLineEdit>("publication.term"), QStringLiteral(" colour "));
        ASSERT_TRUE(f.button(c.button)->isEnabled());
        click(f.button(c.button));
        EXPECT_FALSE(f.window.showPublicationWorkflow());
        EXPECT_EQ(f.window.pendingPublicationAction, c.expected(id));
        EXPECT_FALSE(f.sheet->isVisible());
    }

    // Done and Escape: nothing pending.
    for (const bool escape : {false, true}) {
        SheetWindow f;
        if (escape)
            QTest::keyClick(f.sheet, Qt::Key_Escape);
        else
            click(f.button("publication.done"));
        EXPECT_FALSE(f.window.showPublicationWorkflow());
        EXPECT_EQ(f.window.pendingPublicationAction, std::nullopt);
    }
}

TEST(PublicationSheet, WhileGatheringNothingReacts)
{
    SheetWindow f;
    CommitGate gate(f.open.store());
    // Closed before the click, so that the commit is held and the busy state lasts long enough to
    // be checked.
    gate.close();
    click(f.button("publication.gather"));
    ASSERT_TRUE(waitUntil([&] { return gate.holding(); }));
    EXPECT_TRUE(f.sheet->model().busy());
    EXPECT_FALSE(f.button("publication.done")->isEnabled());
    EXPECT_FALSE(f.button("publication.snippets")->isEnabled());
    // Escape must neither hide the sheet nor clear the window's flag; otherwise the two would
    // disagree about whether it is open.
    QTest::keyClick(f.sheet, Qt::Key_Escape);
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_TRUE(f.window.showPublicationWorkflow());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !f.sheet->model().busy(); }));
    EXPECT_TRUE(f.button("publication.done")->isEnabled());
    EXPECT_FALSE(f.named<QLabel>("publication.error")->isVisible());
}

} // namespace
} // namespace vantrel
