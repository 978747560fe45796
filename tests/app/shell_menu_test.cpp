/*
 * Checks the application's menus from the outside: what the items carry, when they may run, and
 * what running them changes. Three tests launch a Shell on a temporary data root and take the menu
 * from its delegate; the other two build a bare MainMenu from simple callbacks and a qualification
 * flag. Items are found by identifier or by selector. A triggered item goes from the menu through
 * the delegate to the registry or to a window's model, and the tests read the outcome there,
 * waiting first for work that finishes later.
 */
#include "AppTestSupport.h"

#include "app/DocumentWindow.h"
#include "app/MainMenu.h"
#include "editor/EditingPreferences.h"
#include "platform/AppInfo.h"
#include "window/RecoveryWindowModel.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Searches the items by object name, which is where the menu keeps the identifier. The result is
// null when nothing matches, so callers assert on it before they read the item.
QAction *itemNamed(MainMenu &menu, const QString &identifier)
{
    for (QAction *each : menu.allItems()) {
        if (each->objectName() == identifier)
            return each;
    }
    return nullptr;
}

// Pins a sample of the menu table row by row, then the sizes of two menus. A renamed identifier, a
// retargeted command or a moved shortcut fails under the identifier of its row.
TEST(ShellMenu, ItemsCarryTheirIdentifiersSelectorsShortcutsAndTargets)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    MainMenu &menu = shell.delegate->mainMenu();
    const struct
    {
        const char *identifier;
        // The title as the user reads it, with a single "&"; the comparison below does the
        // doubling.
        const char *title;
        // Empty for rows that run no command of their own, such as the Convert Line Endings
        // submenu.
        const char *selector;
        // In Qt's portable spelling, which is what toString() gives by default, so the same text
        // is expected on each platform.
        const char *shortcut;
        // Whether the command is aimed at the application delegate. Rows such as Redo or Fold are
        // false here although they have a selector.
        bool delegate;
    } rows[] = {
        {"vantrel..0", "Vantrel", "", "", false},
        {"vantrel..6", "Help", "", "", false},
        {"vantrel.Vantrel.0", "About Vantrel", "orderFrontStandardAboutPanel:", "", false},
        {"vantrel.Vantrel.1", "Settings…", "showSettings:", "Ctrl+,", true},
        {"vantrel.Vantrel.6", "Quit Vantrel", "terminate:", "Ctrl+Q", false},
        {"vantrel.File.0", "New Window", "newWindow:", "Ctrl+N", true},
        {"vantrel.File.4", "Save As…", "saveAs:", "Ctrl+Shift+S", true},
        {"vantrel.File.6", "Close Window", "closeWindow:", "Ctrl+Shift+W", true},
        {"vantrel.File.10", "Document History…", "documentHistory:", "Ctrl+Alt+H", true},
        {"vantrel.File.12", "Display Title…", "renameCurrentDocument:", "", true},
        {"vantrel.File.17", "Show Library Storage", "revealStorage:", "", true},
        {"vantrel.Edit.1", "Redo", "redo:", "Ctrl+Shift+Z", false},
        {"vantrel.Find.1", "Search & Views…", "showSearch:", "Ctrl+Shift+F", true},
        {"vantrel.Find.4", "Find and Replace…", "performFindPanelAction:", "Ctrl+Alt+F", false},
        {"editing.whitespace", "Show / Hide Whitespace", "toggleWhitespace:", "", false},
        {"vantrel.Format.9", "Convert Line Endings", "", "", false},
        {"vantrel.Convert Line Endings.1", "CRLF", "convertLineEndings:", "", false},
        {"editing.markdownPreview", "Show / Hide Markdown Preview",
            "toggleMarkdownPreview:", "Ctrl+Shift+M", true},
        {"editing.expandPreview", "Expand / Restore Markdown Preview",
            "togglePreviewExpansion:", "", true},
        {"editing.moveUp", "Move Lines Up", "moveLinesUp:", "Meta+Ctrl+Up", false},
        {"editing.snippet", "Insert Snippet…", "chooseSnippet:", "Meta+Ctrl+S", false},
        {"editing.goToLine", "Go to Line…", "goToLine:", "Ctrl+L", true},
        {"editing.commands", "Find Command…", "showCommandPalette:", "Ctrl+Shift+P", true},
        {"editing.fold", "Fold Block or Selection", "foldText:", "Meta+Ctrl+Alt+[", false},
        {"vantrel.Window.1", "Next Tab", "nextTab:", "Ctrl+Shift+]", true},
        {"vantrel.Window.5", "Minimize", "performMiniaturize:", "Ctrl+M", false},
        {"vantrel.Help.0", "Publication Workflow…", "showPublicationWorkflow:", "", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.identifier);
        // The identifiers hold ASCII only, but titles contain "…", so the literals are decoded as
        // UTF-8 throughout.
        QAction *item = itemNamed(menu, QString::fromUtf8(row.identifier));
        ASSERT_TRUE(item);
        // "&" is written "&&" so that it shows rather than marks a mnemonic.
        EXPECT_EQ(item->text(), QString::fromUtf8(row.title).replace(u'&', QStringLiteral("&&")));
        // Qt compares a null and an empty byte array as equal, so a row with no selector passes in
        // either form.
        EXPECT_EQ(MainMenu::selector(item), QByteArray(row.selector));
        EXPECT_EQ(item->shortcut().toString(), QString::fromUtf8(row.shortcut));
        EXPECT_EQ(MainMenu::targetsDelegate(item), row.delegate);
    }
    // The highest File identifier above ends in 17, which fits 18 actions counted from zero. An
    // added or dropped action changes this count even if no row names it.
    EXPECT_EQ(menu.menu(QStringLiteral("File"))->actions().size(), 18);
    EXPECT_EQ(menu.menu(QStringLiteral("Find"))->actions().at(3)->data().toInt(), 1);
    EXPECT_EQ(menu.menu(QStringLiteral("Window"))->actions().size(), 7);
    // An item created without an identifier has an empty object name and fails here, including one
    // that the table leaves out.
    for (QAction *each : menu.allItems())
        EXPECT_TRUE(each->objectName().startsWith(u"vantrel.")
            || each->objectName().startsWith(u"editing."))
            << each->text().toStdString();
}

// Runs the same menu construction under four values of the zone entry. An absent value, another
// name and a number must leave the Window menu at 7 actions; just the qualification prefix brings
// the eighth.
TEST(ShellMenu, TheRetentionItemAppearsOnlyForAQualificationZone)
{
    const struct
    {
        QVariant zone;
        qsizetype windowItems;
    } cases[] = {{QVariant(), 7}, {QStringLiteral("Vantrel.Other"), 7}, {42, 7},
        {QStringLiteral("Vantrel.Qualification.A"), 8}};
    for (const auto &each : cases) {
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), each.zone);
        // The prefix is judged here and handed over as a flag. "Vantrel.Other" fails it and
        // "Vantrel.Qualification.A" passes, because the final dot must be followed by the zone's
        // own name or nothing.
        const bool qualification = AppInfo::string(QString::fromLatin1(AppInfo::kSyncTestZone))
                                       .startsWith(u"Vantrel.Qualification.");
        // The first callback accepts any item and the second ignores what is performed, so the
        // flag is the one input that differs between the rows.
        MainMenu menu({[](QAction *) { return true; }, [](const QByteArray &, QAction *) {}, {}},
            EditingPreferences::shared(), qualification);
        EXPECT_EQ(menu.menu(QStringLiteral("Window"))->actions().size(), each.windowItems)
            << each.zone.toString().toStdString();
        EXPECT_EQ(menu.item("createSyncRetentionFixture:") != nullptr, each.windowItems == 8);
    }
    // The override is set through AppInfo itself and not on the menu, so it would outlast this
    // test. The loop uses EXPECT and not ASSERT, so a failing row still reaches this line.
    AppInfo::clearOverrides();
}

// Walks one shell through the states that decide validation: idle, in transition, one tab, and an
// alert on screen. The steps share that shell, so each must put its state back before the next.
TEST(ShellMenu, ValidationDisablesWhatCannotRunNow)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    MainMenu &menu = delegate.mainMenu();
    // Asks the delegate directly, so the answer reflects the state at the moment of the call.
    const auto enabled
        = [&](const char *selector) { return delegate.validateMenuItem(menu.item(selector)); };
    EXPECT_TRUE(enabled("newWindow:"));
    EXPECT_TRUE(enabled("closeWindow:"));
    EXPECT_TRUE(menu.item("closeWindow:")->toolTip().startsWith(u"Remove this window"));
    // Commands that do not exist yet stay disabled.
    for (const char *unbuilt : {"showSettings:"})
        EXPECT_FALSE(enabled(unbuilt)) << unbuilt;
    // Switch Session… needs a document window and an idle library.
    EXPECT_TRUE(enabled("switchSession:"));
    // Sets the busy state by hand, so the check does not depend on the timing of a real library
    // command.
    shell.registry().setTransitioning(true);
    EXPECT_FALSE(enabled("switchSession:"));
    shell.registry().setTransitioning(false);
    EXPECT_TRUE(enabled("showSearch:"));
    // Commands whose own handlers refuse what cannot run are always enabled.
    for (const char *always :
        {"save:", "saveAs:", "revealStorage:", "checkForUpdates:", "showSupport:"})
        EXPECT_TRUE(enabled(always)) << always;
    // One tab: the tab commands cannot run.
    EXPECT_FALSE(enabled("nextTab:"));

    // An alert up disables every delegate item.
    delegate.presentActionError(QStringLiteral("something"));
    EXPECT_FALSE(enabled("newWindow:"));
    EXPECT_FALSE(enabled("closeWindow:"));
    for (QMessageBox *alert : delegate.openActionAlerts())
        alert->close();
    EXPECT_TRUE(enabled("newWindow:"));

    // A disabled item's key equivalent does nothing either.
    shell.registry().setTransitioning(true);
    // Counted before the trigger, as the base for both outcomes below: unchanged while busy, one
    // more when idle.
    const qsizetype windowsBefore = shell.registry().windows().size();
    menu.item("newWindow:")->trigger();
    // The busy state ends before settling, so a window that was wrongly put off until later would
    // still turn up in the count.
    shell.registry().setTransitioning(false);
    shell.settle();
    EXPECT_EQ(shell.registry().windows().size(), windowsBefore);
    // The same trigger now works, which shows that the earlier one was refused for the state and
    // not for a broken connection.
    menu.item("newWindow:")->trigger();
    ASSERT_TRUE(waitUntil([&] { return shell.registry().windows().size() == windowsBefore + 1; }));
}

TEST(ShellMenu, SwitchSessionOpensTheSwitcherOfTheCurrentWindow)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    // An optional, since there may be no current document window; the id is the key to both the
    // model and the controller below.
    const std::optional<QUuid> window = delegate.currentWindowRecord();
    ASSERT_TRUE(window.has_value());
    const auto model = delegate.models().value(*window);
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->showSessionSwitcher());
    // The tab bar holds the window's session button.
    auto *button = delegate.controllers().value(*window)->findChild<QWidget *>(
        QStringLiteral("session.switcher"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->accessibleName().startsWith(u"Session: Session \u00B7 "))
        << button->accessibleName().toStdString();
    // The command reaches the screen through the model: the flag turns on and a popup appears.
    delegate.mainMenu().item("switchSession:")->trigger();
    EXPECT_TRUE(model->showSessionSwitcher());
    EXPECT_NE(QApplication::activePopupWidget(), nullptr);
    // The link runs the other way too, as clearing the flag must take the popup down. Waiting for
    // that also keeps the popup from outliving the test.
    model->setShowSessionSwitcher(false);
    EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
}

// Adds the same two items to the Window and the Help menu and filters both. The system tab item
// may vanish from Window alone, and an item without a selector stays in both.
TEST(ShellMenu, TheWindowMenuDropsSystemTabItemsAndOtherMenusKeepThem)
{
    MainMenu menu({[](QAction *) { return true; }, [](const QByteArray &, QAction *) {}, {}},
        EditingPreferences::shared(), false);
    for (const QString &title : {QStringLiteral("Window"), QStringLiteral("Help")}) {
        QAction *tabItem = menu.menu(title)->addAction(QStringLiteral("Merge All Windows"));
        // The added item gets its selector as a dynamic property, since it does not come from the
        // menu's own table.
        tabItem->setProperty("selector", QByteArray("mergeAllWindows:"));
        QAction *plain = menu.menu(title)->addAction(QStringLiteral("No action"));
        menu.removeSystemTabMenuItems(menu.menu(title));
        // The list is searched by pointer value, so the check does not read the item even if
        // removal has deleted it.
        EXPECT_EQ(menu.menu(title)->actions().contains(tabItem), title != u"Window");
        EXPECT_TRUE(menu.menu(title)->actions().contains(plain));
    }
}

} // namespace
} // namespace vantrel
