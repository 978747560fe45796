/*
 * Drives the organizer and settings windows, which are one SessionOrganizer class built with a
 * flag, together with the workspace focus bar and the sheets. Input goes in as clicks, key events
 * or direct changes to the navigation and the registry; results are read from widgets found by
 * object name, from the library and from what the fake application recorded. Sheets open and
 * commands finish on the event loop, so the tests wait for them before reading further. A busy
 * registry is imitated with setTransitioning and a failed save with CommitFailure, and both have
 * to be lifted before a later step may succeed.
 */
#include "organizer/HistoryStorageSection.h"
#include "organizer/SessionCardView.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/SessionRenameSheet.h"
#include "ui/WorkspaceFocusBar.h"
#include "organizer/model/OrganizerNavigation.h"

#include "editor/EditingPreferences.h"
#include "editor/EditingSettingsView.h"
#include "history/KeepDocumentVersionSheet.h"
#include "platform/AppInfo.h"
#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"
#include "tools/views/EditorToolSettings.h"

#include "organizer/FakeOrganizerApplication.h"

#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;
using test::FakeOrganizerApplication;
using test::runFallible;
using test::waitUntil;

struct OrganizerFixture
{
    // Declaration order matters: the application and the view refer to the registry, and the view
    // refers to the navigation too. As the last member the view is destroyed first, while all of
    // these still exist.
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    FakeOrganizerApplication application {registry};
    OrganizerNavigation navigation;
    std::unique_ptr<SessionOrganizer> view;

    // The flag picks both the section shown first and, passed on to the view, the set of sections
    // the window lists.
    explicit OrganizerFixture(bool settings)
        : navigation(settings ? QStringLiteral("Editor") : QStringLiteral("Sessions"))
    {
        view = std::make_unique<SessionOrganizer>(registry, application, navigation, settings);
        view->resize(850, 590);
        view->show();
    }

    QPushButton *row(const QString &title) const
    {
        // The title is part of the object name, so it must match the section's title exactly. An
        // unknown title gives null.
        return view->findChild<QPushButton *>(QStringLiteral("organizer.section.") + title);
    }
    QString sectionTitle() const
    {
        auto *title
            = view->detail()->widget()->findChild<QLabel *>(QStringLiteral("organizer.top"));
        // A missing title label gives an empty string, which fails a comparison instead of
        // crashing the test.
        return title ? title->text() : QString();
    }
    WorkspaceFocusBar *focusBar() const
    {
        // Looked up within the current detail on each call. The result is null when the detail has
        // no bar, which differs from a bar that is there but hidden.
        return view->detail()->widget()->findChild<WorkspaceFocusBar *>();
    }
    QUuid focusedWorkspace(const QString &name)
    {
        // Created before it is focused, because the bar shows only for a workspace that the
        // library holds and that is open.
        const QUuid id = runFallible(registry.createWorkspace(name));
        registry.setFocusedWorkspaceID(id);
        return id;
    }
};

QStringList rowTitles(const SessionOrganizer &view)
{
    QStringList titles;
    for (QPushButton *row : view.findChildren<QPushButton *>()) {
        // Only buttons with the section prefix count. The prefix is 18 characters long, so
        // "organizer.section.Editor" yields "Editor".
        if (row->objectName().startsWith(u"organizer.section."))
            titles.append(row->objectName().mid(int(qstrlen("organizer.section."))));
    }
    return titles;
}

TEST(SessionOrganizerView, EachWindowListsItsSectionsAndRoutesEditorAndShortcutsToTheSettingsPane)
{
    OrganizerFixture settings(true);
    // The lists are compared whole, so a missing section, an extra one or a changed order fails.
    EXPECT_EQ(rowTitles(*settings.view),
        (QStringList {"Editor", "Shortcuts", "Snippets & Commands", "Sync", "Storage"}));
    const struct
    {
        const char *section;
        // Whether the detail holds the editing pane, and in which form.
        std::optional<bool> shortcutsOnly;
        // Whether it holds the editor tools' section.
        bool tools;
    } cases[] = {
        {"Editor", false, false},
        {"Shortcuts", true, false},
        {"Snippets & Commands", std::nullopt, true},
        {"Sync", std::nullopt, false},
        {"Storage", std::nullopt, false},
    };
    for (const auto &c : cases) {
        const QString section = QString::fromUtf8(c.section);
        SCOPED_TRACE(c.section);
        click(settings.row(section));
        EXPECT_EQ(settings.sectionTitle(), section);
        EXPECT_TRUE(settings.row(section)->isChecked());
        QWidget *detail = settings.view->detail()->widget();
        auto *pane = detail->findChild<EditingSettingsView *>();
        // An empty optional expects no editing pane, so has_value is compared with the pane's
        // presence. Stopping here on a mismatch also keeps the code below from reading an empty
        // optional.
        ASSERT_EQ(pane != nullptr, c.shortcutsOnly.has_value());
        if (pane) {
            // The two forms of the pane are told apart by object name: only the form limited to
            // shortcuts has "shortcut" in it, in either letter case.
            EXPECT_EQ(
                pane->objectName().contains(u"shortcut", Qt::CaseInsensitive), *c.shortcutsOnly)
                << pane->objectName().toStdString();
        }
        EXPECT_EQ(detail->findChild<EditorToolSettings *>() != nullptr, c.tools);
        // Storage has no column in the table because it is the one listed section expected to hold
        // the history storage section.
        const bool storage = section == u"Storage";
        EXPECT_EQ(detail->findChild<HistoryStorageSection *>() != nullptr, storage);
        // Sections still to come show their title alone: no control that
        // does nothing.
        if (!pane && !c.tools && !storage) {
            EXPECT_TRUE(detail->findChildren<QPushButton *>().isEmpty());
        }
    }

    // The same class built without the settings flag lists other sections and starts on the one
    // named by the navigation.
    OrganizerFixture organizer(false);
    EXPECT_EQ(rowTitles(*organizer.view),
        (QStringList {"Sessions", "Workspaces", "History", "Recently Closed"}));
    EXPECT_EQ(organizer.sectionTitle(), QStringLiteral("Sessions"));
}

TEST(SessionOrganizerView, AMisspeltSectionShowsStorageUnderItsOwnTitle)
{
    OrganizerFixture f(false);
    // The misspelling is deliberate. The name matches no section, so the detail falls back to the
    // storage content while the title repeats the name as given.
    f.navigation.setSection(QStringLiteral("Histroy"));
    EXPECT_EQ(f.sectionTitle(), QStringLiteral("Histroy"));
    EXPECT_NE(f.view->detail()->widget()->findChild<HistoryStorageSection *>(), nullptr);
    // No row carries the unknown name, so none may look selected, not even one whose content
    // resembles what is shown.
    for (const QString &title : rowTitles(*f.view))
        EXPECT_FALSE(f.row(title)->isChecked()) << title.toStdString();
}

TEST(SessionOrganizerView, ReselectingTheSectionScrollsTheDetailBackToItsTop)
{
    OrganizerFixture f(true);
    // At 300 pixels high instead of the fixture's 590 the Editor content overflows. Without that
    // the bar would have no range and the test could not scroll away from the top.
    f.view->resize(850, 300);
    QScrollBar *bar = f.view->detail()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    // Taken before the click. The section's name stays the same when it is chosen again, so the
    // changed id is what shows that the choice was noted.
    const QUuid before = f.navigation.presentationID();
    // Any id will do, since the test only checks that choosing the section again clears it.
    f.navigation.setRevealedWorkspaceID(QUuid::createUuid());

    click(f.row(QStringLiteral("Editor")));
    EXPECT_NE(f.navigation.presentationID(), before);
    EXPECT_FALSE(f.navigation.revealedWorkspaceID());
    // The scrolling back may come after the click has returned, so the bar is polled.
    EXPECT_TRUE(waitUntil([&] { return bar->value() == 0; }));
}

TEST(SessionOrganizerView, TheSyncTestLibraryCaptionShowsForAnEmptyZoneKeyToo)
{
    // The caption depends on whether the key is present, not on its text. An invalid QVariant
    // makes the key absent, while a QString makes it present even with no characters in it.
    for (const bool present : {false, true}) {
        if (present)
            AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), QString());
        else
            AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), QVariant());
        // Built anew in each pass and after the override is set, so the organizer starts out with
        // the value under test.
        OrganizerFixture f(false);
        bool shown = false;
        for (QLabel *label : f.view->findChildren<QLabel *>())
            shown |= label->text() == u"Sync Test Library" && label->isVisibleTo(f.view.get());
        EXPECT_EQ(shown, present);
    }
    // Overrides are set on the class and not on an object, so they would outlast this test and
    // reach the next ones.
    AppInfo::clearOverrides();
}

TEST(SessionOrganizerView, TheErrorShowsInRedInEverySectionAndABusyRegistryDisablesTheContent)
{
    OrganizerFixture f(false);
    // The label is looked up on each call, because the loop below changes the section and with it
    // the detail's content.
    const auto errorLine = [&] {
        return f.view->detail()->widget()->findChild<QLabel *>(QStringLiteral("organizer.error"));
    };
    EXPECT_FALSE(errorLine()->isVisibleTo(f.view.get()));
    // The error is set before the sections change, so the second pass shows that a newly shown
    // section takes up an error that already stands.
    f.registry.setError(QStringLiteral("The library could not be read."));
    for (const char *section : {"Sessions", "History"}) {
        click(f.row(QString::fromUtf8(section)));
        ASSERT_TRUE(errorLine()->isVisibleTo(f.view.get())) << section;
        EXPECT_EQ(errorLine()->text(), QStringLiteral("The library could not be read."));
        EXPECT_EQ(errorLine()->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
    f.registry.setError(std::nullopt);
    EXPECT_FALSE(errorLine()->isVisibleTo(f.view.get()));

    // Both a section row and the error line are checked, as the whole content is disabled and not
    // just the list at the side.
    f.registry.setTransitioning(true);
    EXPECT_FALSE(f.row(QStringLiteral("History"))->isEnabled());
    EXPECT_FALSE(errorLine()->isEnabled());
    f.registry.setTransitioning(false);
    EXPECT_TRUE(f.row(QStringLiteral("History"))->isEnabled());
}

// ---- The workspace focus bar.

TEST(WorkspaceFocusBarView, ShowsOnlyForAnOpenFocusedWorkspaceAndNeverInSettings)
{
    OrganizerFixture f(false);
    // The bar exists from the start and is merely hidden, so the later checks may use it without a
    // null check.
    ASSERT_NE(f.focusBar(), nullptr);
    EXPECT_FALSE(f.focusBar()->isVisibleTo(f.view.get()));
    const QUuid id = f.focusedWorkspace(QStringLiteral("Research"));
    EXPECT_TRUE(f.focusBar()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.focusBar()->text(), QStringLiteral("Focused: Research"));
    EXPECT_EQ(f.focusBar()->findChild<QLabel *>(QStringLiteral("workspace.focus.name"))->toolTip(),
        QStringLiteral("Other Vantrel windows are hidden. Workspace membership is unchanged."));

    // Closed, then gone: nothing shows although the id stays stored.
    runFallible(f.registry.setWorkspaceOpen(id, false));
    // Closing the workspace leaves the focus stored, so the bar cannot go by the stored id alone;
    // it also has to look at the workspace.
    EXPECT_EQ(f.registry.focusedWorkspaceID(), id);
    EXPECT_FALSE(f.focusBar()->isVisibleTo(f.view.get()));
    // A random id that no workspace has stands for a focused workspace that was deleted. The bar
    // then has no text at all.
    f.registry.setFocusedWorkspaceID(QUuid::createUuid());
    EXPECT_FALSE(f.focusBar()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.focusBar()->text(), QString());

    OrganizerFixture settings(true);
    settings.focusedWorkspace(QStringLiteral("Research"));
    // The whole view is searched here, not just the detail: in settings the bar is absent, not
    // hidden.
    EXPECT_EQ(settings.view->findChild<WorkspaceFocusBar *>(), nullptr);
}

TEST(WorkspaceFocusBarView, ALongNameIsShortenedInTheMiddleAndShowAllEndsTheFocus)
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    int showAll = 0;
    // The bar is tested by itself, with this callback in the organizer's place. It counts the
    // clicks and also clears the focus, without which the bar would have reason to stay at the
    // end.
    WorkspaceFocusBar bar(registry, [&] {
        ++showAll;
        registry.setFocusedWorkspaceID(std::nullopt);
    });
    bar.resize(320, 40);
    bar.show();
    // The name has 10 + 200 + 4 = 214 characters, far more than a bar 320 pixels wide can show.
    // Its distinct beginning and end make it visible which part was cut.
    const QString name = QStringLiteral("Beginning ") + QString(200, u'x') + QStringLiteral(" end");
    const QUuid id = runFallible(registry.createWorkspace(name));
    registry.setFocusedWorkspaceID(id);
    ASSERT_TRUE(bar.isVisible());
    auto *label = bar.findChild<QLabel *>(QStringLiteral("workspace.focus.name"));
    // The label is shortened to fit its width, which may take a pass of the event loop. It differs
    // from the bar's full text once that is done.
    ASSERT_TRUE(waitUntil([&] { return label->text() != bar.text(); }));
    EXPECT_TRUE(label->text().startsWith(u"Focused: Beg")) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(u" end")) << label->text().toStdString();
    // U+2026 is the ellipsis that replaces the middle of the name.
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    EXPECT_FALSE(label->wordWrap());
    // The bar keeps the full text; only the label is shortened.
    EXPECT_EQ(bar.text(), QStringLiteral("Focused: ") + name);

    auto *exit = bar.findChild<QPushButton *>(QStringLiteral("workspace.focus.exit"));
    EXPECT_EQ(exit->text(), QStringLiteral("Show all"));
    EXPECT_EQ(exit->toolTip(), QStringLiteral("Show All Open Workspaces"));
    click(exit);
    EXPECT_EQ(showAll, 1);
    EXPECT_FALSE(bar.isVisible());
}

// ---- The sheets.

QLineEdit *sheetField(QWidget *sheet)
{
    // Takes a null sheet and returns null for it. The workspace and checkpoint sheets use the same
    // object name for their field, so one helper serves both.
    return sheet ? sheet->findChild<QLineEdit *>(QStringLiteral("documentName.field")) : nullptr;
}

QPushButton *sheetButton(QWidget *sheet, const QString &text)
{
    // Finds the button by the text the user sees, and gives null when no button has it. The sheet
    // itself must not be null.
    for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

TEST(WorkspaceRenameSheet, OpensFilledOnItsRequestAndSavesTheTrimmedName)
{
    OrganizerFixture f(false);
    const QUuid id = runFallible(f.registry.createWorkspace(QStringLiteral("Research")));
    // The request goes in through the navigation, with no click. The view answers it by opening
    // the sheet, which the test waits for.
    f.navigation.setRenameWorkspaceID(id);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    QWidget *sheet = f.view->openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Rename Workspace"));
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheetField(sheet)->text(), QStringLiteral("Research"));
    EXPECT_EQ(sheetField(sheet)->placeholderText(), QStringLiteral("Workspace name"));

    // Spaces on both sides, to show that "  Drafts  " is stored as "Drafts".
    sheetField(sheet)->setText(QStringLiteral("  Drafts  "));
    click(sheetButton(sheet, QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    // The request must be cleared along with the sheet, so that no request is left standing once
    // the name is saved.
    EXPECT_FALSE(f.navigation.renameWorkspaceID());
    EXPECT_EQ(f.registry.library().workspace(id)->name, QStringLiteral("Drafts"));
    EXPECT_FALSE(f.registry.error());
}

TEST(WorkspaceRenameSheet, AMissingWorkspaceStartsEmptyAndSaveClosesChangingNothing)
{
    OrganizerFixture f(false);
    runFallible(f.registry.createWorkspace(QStringLiteral("Research")));
    // A copy taken before the sheet opens, so later changes to the library cannot alter what is
    // compared at the end.
    const auto before = f.registry.library().workspaces;
    // This id belongs to no workspace, as if it had been deleted before the sheet opened. The
    // sheet still opens, with an empty field.
    f.navigation.setRenameWorkspaceID(QUuid::createUuid());
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    QWidget *sheet = f.view->openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheetField(sheet)->text(), QString());
    click(sheetButton(sheet, QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    EXPECT_EQ(f.registry.library().workspaces, before);
}

TEST(WorkspaceRenameSheet, SaveWhileBusyDoesNothingAndAFailureKeepsTheSheetAndAlerts)
{
    OrganizerFixture f(false);
    const QUuid id = runFallible(f.registry.createWorkspace(QStringLiteral("Research")));
    f.navigation.setRenameWorkspaceID(id);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    QWidget *sheet = f.view->openSheet();
    ASSERT_NE(sheet, nullptr);
    sheetField(sheet)->setText(QStringLiteral("Drafts"));

    // Imitates another command in progress. Save is then ignored, and the sheet stays open and
    // enabled.
    f.registry.setTransitioning(true);
    click(sheetButton(sheet, QStringLiteral("Save")));
    // Gives a queued save or closing the chance to run. Without this the checks below could pass
    // simply because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view->openSheet(), sheet);
    EXPECT_TRUE(sheet->isEnabled()) << "the sheet hangs outside the disabled content";
    f.registry.setTransitioning(false);
    EXPECT_EQ(f.registry.library().workspace(id)->name, QStringLiteral("Research"));

    // Made only after the workspace is stored, so that creating it succeeds and just the renaming
    // fails.
    test::CommitFailure failure(f.open.store());
    failure.set(true);
    click(sheetButton(sheet, QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return !f.application.alerts.isEmpty(); }));
    // The alert may come before the command has ended, so the end is waited for before the sheet
    // and the library are read.
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    EXPECT_EQ(f.view->openSheet(), sheet);
    EXPECT_EQ(sheetField(sheet)->text(), QStringLiteral("Drafts"));
    // The same message reaches the user in two places: the alert and the registry's error, which
    // the organizer's error line shows.
    EXPECT_EQ(f.registry.error(), f.application.alerts.first());
    EXPECT_EQ(f.registry.library().workspace(id)->name, QStringLiteral("Research"));

    // Cancel closes it.
    click(sheetButton(sheet, QStringLiteral("Cancel")));
    EXPECT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    EXPECT_FALSE(f.navigation.renameWorkspaceID());
}

TEST(CheckpointNamingSheet, OneSheetAtATimeAndSavingKeepsAPinnedCheckpoint)
{
    OrganizerFixture f(false);
    const QUuid id = runFallible(f.registry.createWorkspace(QStringLiteral("Research")));
    // Asks for the naming sheet through the view's state, without a button, so that it is open
    // before the rename is requested.
    f.view->state().beginKeepingCheckpoint();
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    QWidget *naming = f.view->openSheet();
    ASSERT_NE(naming, nullptr);
    EXPECT_EQ(naming->windowTitle(), QStringLiteral("Keep Checkpoint"));
    EXPECT_EQ(sheetField(naming)->placeholderText(), QStringLiteral("Optional checkpoint name"));

    // A rename asked for meanwhile waits for the first sheet.
    f.navigation.setRenameWorkspaceID(id);
    // The queued request has been heard.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view->openSheet(), naming);

    sheetField(naming)->setText(QStringLiteral("Before lunch"));
    click(sheetButton(naming, QStringLiteral("Save")));
    // Waits for a different sheet and not for none: the waiting rename may take the place of this
    // one before the poll sees a moment without a sheet.
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != naming; }));
    ASSERT_FALSE(f.registry.checkpointHeaders().isEmpty());
    EXPECT_EQ(f.registry.checkpointHeaders().first().name, QStringLiteral("Before lunch"));
    EXPECT_TRUE(f.registry.checkpointHeaders().first().pinned);
    // Saving the first sheet lets the waiting rename through. The pointer is tested before the
    // title because there may be no sheet for a moment in between.
    ASSERT_TRUE(waitUntil([&] {
        return f.view->openSheet() && f.view->openSheet()->windowTitle() == u"Rename Workspace";
    }));
}

TEST(SessionOrganizerView, TheStorageFieldsLoadFromTheLibraryWhenTheViewAppears)
{
    test::OpenRegistry open;
    // One byte less than 3 MiB: 3 * 1048576 - 1 = 3145727 bytes. The field counts whole MiB and
    // rounds down, so it must show 2.
    runFallible(open.registry->setHistoryPolicy(30, 1048576 * 3 - 1));
    FakeOrganizerApplication application(*open.registry);
    OrganizerNavigation navigation(QStringLiteral("Storage"));
    // Built without the fixture, which shows its view at once. Here the state has to be read
    // between building and showing.
    SessionOrganizer view(*open.registry, application, navigation, true);
    // Before the view is shown the field holds 1024 and not the stored limit; showing the view is
    // what loads the library's values.
    EXPECT_EQ(view.state().historyMiB, 1024);
    view.show();
    EXPECT_EQ(view.state().historyDays, 30);
    EXPECT_EQ(view.state().historyMiB, 2);
}

// ---- The Sessions section's cards and the session rename or move sheet.

SessionCardView *sessionCard(OrganizerFixture &f, const QUuid &id)
{
    // The session's id is part of the card's object name. Null means the section has no card for
    // it at the moment.
    return f.view->detail()->widget()->findChild<SessionCardView *>(
        QStringLiteral("session.card.") + uuidString(id));
}

QPushButton *cardButton(OrganizerFixture &f, const QUuid &id, const char *name)
{
    SessionCardView *card = sessionCard(f, id);
    // Null for a missing card as well as for a missing button, so a caller can assert on the one
    // result.
    return card ? card->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

SessionRenameSheet *sessionSheet(OrganizerFixture &f)
{
    // A failed wait is reported here, but the helper goes on. The cast then gives null, as it does
    // for a sheet of another kind, and the callers assert on that.
    EXPECT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    return qobject_cast<SessionRenameSheet *>(f.view->openSheet());
}

void pressKey(QWidget *widget, Qt::Key key)
{
    // sendEvent delivers straight to the widget and returns when it is handled, so neither the
    // keyboard focus nor the event loop is involved.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

TEST(SessionRenameMoveSheet, RenameFromACardSavesOnReturnAndEscapeChangesNothing)
{
    OrganizerFixture f(false);
    // The session to be renamed lies inside another one, so that the check on the state's parent
    // below has a real parent it could wrongly pick up.
    const QUuid top = runFallible(f.registry.createSession(QStringLiteral("Top")));
    const QUuid id = runFallible(f.registry.createSession(QStringLiteral("Work"), top));
    click(cardButton(f, id, "session.card.rename"));
    SessionRenameSheet *sheet = sessionSheet(f);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Rename Session"));
    EXPECT_EQ(sheet->width(), 420);
    // Renaming and moving use the same sheet class. The missing parent picker is what marks this
    // one as the renaming form.
    EXPECT_EQ(sheet->parentPicker(), nullptr);
    EXPECT_FALSE(f.view->state().parent) << "a nested session's rename selects no parent";
    ASSERT_NE(sheet->nameField(), nullptr);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Work"));
    EXPECT_EQ(sheet->nameField()->placeholderText(), QStringLiteral("Optional name"));

    // Escape: closed, nothing stored.
    pressKey(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    // The request must end with the sheet on Escape too, not only after a save.
    EXPECT_FALSE(f.view->state().renameID());
    EXPECT_EQ(f.registry.library().session(id)->name, QStringLiteral("Work"));

    click(cardButton(f, id, "session.card.rename"));
    sheet = sessionSheet(f);
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("  Client work "));
    // Return in the name field works like Save, and "  Client work " is stored without its outer
    // spaces.
    pressKey(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    EXPECT_EQ(f.registry.library().session(id)->name, QStringLiteral("Client work"));
    // The card follows the library later, and is looked up at each poll in case it has been
    // replaced.
    EXPECT_TRUE(waitUntil([&] {
        SessionCardView *card = sessionCard(f, id);
        return card
            && card->findChild<QLabel *>(QStringLiteral("session.card.title"))->text()
            == u"Client work";
    }));

    // Spaces alone: the title falls back to the date and time.
    click(cardButton(f, id, "session.card.rename"));
    sheet = sessionSheet(f);
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText(QStringLiteral("   "));
    click(sheetButton(sheet, QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    const QString title
        = sessionCard(f, id)->findChild<QLabel *>(QStringLiteral("session.card.title"))->text();
    EXPECT_TRUE(title.startsWith(QStringLiteral("Session \u00B7 "))) << title.toStdString();
    // Compared with the library's own title, so the test needs to know neither the clock nor the
    // date format.
    EXPECT_EQ(title, f.registry.library().session(id)->sessionDisplayTitle());
}

TEST(SessionRenameMoveSheet, MoveOpensOnTheParentAndAFailureOrABusyRegistryKeepsTheSheet)
{
    OrganizerFixture f(false);
    const QUuid top = runFallible(f.registry.createSession(QStringLiteral("Top")));
    const QUuid other = runFallible(f.registry.createSession(QStringLiteral("Other")));
    const QUuid id = runFallible(f.registry.createSession(QStringLiteral("Work"), top));
    // The sessions now form Top > Work > Inner, with Other beside Top. Moving Work into itself or
    // into Inner would close a loop, so neither may be offered.
    const QUuid inner = runFallible(f.registry.createSession(QStringLiteral("Inner"), id));
    click(cardButton(f, id, "session.card.move"));
    SessionRenameSheet *sheet = sessionSheet(f);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Move into Session"));
    QComboBox *picker = sheet->parentPicker();
    ASSERT_NE(picker, nullptr);
    QStringList choices;
    for (int index = 0; index < picker->count(); ++index)
        choices.append(picker->itemText(index));
    EXPECT_TRUE(choices.contains(QStringLiteral("Top")));
    EXPECT_FALSE(choices.contains(QStringLiteral("Work")));
    EXPECT_FALSE(choices.contains(QStringLiteral("Inner")));
    EXPECT_EQ(choices.first(), QStringLiteral("None"));
    // The picker opens on the present parent, so saving without a choice would keep the session
    // where it is.
    EXPECT_EQ(picker->currentText(), QStringLiteral("Top"));

    const int otherIndex = int(choices.indexOf(QStringLiteral("Other")));
    picker->setCurrentIndex(otherIndex);
    // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex, so
    // the test sends it to have the choice noted.
    emit picker->activated(otherIndex);

    // Busy: nothing happens, the sheet stays.
    f.registry.setTransitioning(true);
    click(sheetButton(sheet, QStringLiteral("Save")));
    // Lets queued work run first, so the sheet is known to have stayed and not just to be still
    // waiting to close.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.view->openSheet(), sheet);
    f.registry.setTransitioning(false);
    EXPECT_EQ(f.registry.library().session(id)->parentID, top);

    // A failed store: the alert, the sheet with the chosen parent.
    test::CommitFailure failure(f.open.store());
    failure.set(true);
    click(sheetButton(sheet, QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return !f.application.alerts.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    EXPECT_EQ(f.view->openSheet(), sheet);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Other"));
    // The choice has to survive the failure both in the picker and in the state that the next save
    // reads.
    EXPECT_EQ(f.view->state().parent, other);
    EXPECT_EQ(f.registry.library().session(id)->parentID, top);

    // With the store working again, the same sheet is saved a second time without choosing the
    // parent anew.
    failure.set(false);
    click(sheetButton(sheet, QStringLiteral("Save")));
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    EXPECT_EQ(f.registry.library().session(id)->parentID, other);
    // Inner keeps its own parent, so it moves along inside Work.
    EXPECT_EQ(f.registry.library().session(inner)->parentID, id);
    EXPECT_TRUE(waitUntil([&] {
        SessionCardView *card = sessionCard(f, id);
        return card
            && card->findChild<QLabel *>(QStringLiteral("session.card.inside"))->text()
            == u"Inside Other";
    }));
}

TEST(SessionsSectionInOrganizer, CloseSessionRunsThroughTheRunnerAndShowAndButtonsReachTheShell)
{
    OrganizerFixture f(false);
    const QUuid id = runFallible(f.registry.createSession(QStringLiteral("Work")));
    click(cardButton(f, id, "session.card.show"));
    // The comparison with a list of one id also shows that the application was asked just once.
    EXPECT_EQ(f.application.resumed, QList<QUuid> {id});

    click(cardButton(f, id, "session.card.close"));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.library().session(id)->isOpen; }));
    // The registry must be idle before the card and the alerts are read, so the end of the command
    // is waited for as well as the change in the library.
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    EXPECT_TRUE(f.application.alerts.isEmpty());
    // Looked up again after the closing. The same button now offers to reopen the session, so its
    // name stays and only its text changes.
    QPushButton *reopen = cardButton(f, id, "session.card.show");
    ASSERT_NE(reopen, nullptr);
    EXPECT_EQ(reopen->text(), QStringLiteral("Reopen"));
    // The close button still exists on the card of a closed session but is hidden, hence the check
    // for visibility and not for null.
    EXPECT_FALSE(cardButton(f, id, "session.card.close")->isVisibleTo(sessionCard(f, id)));

    const auto button = [&](const char *name) {
        return f.view->detail()->widget()->findChild<QPushButton *>(QString::fromLatin1(name));
    };
    click(button("sessions.new"));
    click(button("sessions.start"));
    click(button("sessions.investigation"));
    // The calls are recorded in order, so this also shows that each button made its own request
    // and no other.
    EXPECT_EQ(f.application.calls,
        (QStringList {"startNewSession", "showSessionStarter", "showInvestigationGuide"}));
}

} // namespace
} // namespace vantrel
