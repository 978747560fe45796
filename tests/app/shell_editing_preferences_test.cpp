/*
 * Checks that the shared EditingPreferences and the table of editing commands show through in a
 * launched shell's menus and in the application palette. Each test makes a temporary data root,
 * starts a shell on it and compares what the menus or palette report with what was asked for. The
 * preferences are shared, so the tests that change them finish by clearing the shortcuts or
 * choosing the System theme again.
 */
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "editor/EditingPreferences.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Matches on object name, so "comment" finds the action named "editing.comment". An unknown id
// gives null, which callers must rule out before reading a shortcut.
QAction *editingItem(MainMenu &menu, const QString &id)
{
    for (QAction *each : menu.allItems()) {
        if (each->objectName() == QStringLiteral("editing.") + id)
            return each;
    }
    return nullptr;
}

TEST(ShellEditingPreferences, EachMenuHoldsItsEditingCommandsInTableOrder)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    MainMenu &menu = shell.delegate->mainMenu();
    for (const QString &title :
        {QStringLiteral("Edit"), QStringLiteral("Find"), QStringLiteral("Format")}) {
        QStringList expected;
        for (const EditingCommand &command : defaultEditingCommands()) {
            if (command.menu == title)
                expected.append(QStringLiteral("editing.") + command.id);
        }
        // Actions without the prefix are skipped, so other entries may stand between the editing
        // commands; only their relative order counts.
        QStringList found;
        for (QAction *each : menu.menu(title)->actions()) {
            if (each->objectName().startsWith(u"editing."))
                found.append(each->objectName());
        }
        EXPECT_EQ(found, expected) << title.toStdString();
    }
    // QMenu::actions() lists separators too, so any among them count towards the 7.
    EXPECT_EQ(menu.menu(QStringLiteral("Window"))->actions().size(), 7);
}

TEST(ShellEditingPreferences, AChangedBindingReachesTheMenuAtOnceAndARefusalChangesNothing)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    MainMenu &menu = shell.delegate->mainMenu();
    EditingPreferences &preferences = EditingPreferences::shared();
    QAction *comment = editingItem(menu, QStringLiteral("comment"));
    QAction *all = editingItem(menu, QStringLiteral("allOccurrences"));
    QAction *quit = menu.item("terminate:");
    ASSERT_TRUE(comment && all && quit);

    // No value means the binding was accepted; a refusal returns the message to show. Here the two
    // flags after the key come out as Ctrl and Alt.
    ASSERT_EQ(preferences.setShortcut({QStringLiteral("j"), true, true}, QStringLiteral("comment")),
        std::nullopt);
    EXPECT_EQ(comment->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Taking another command's default leaves that command without a key.
    ASSERT_EQ(preferences.setShortcut(
                  {QStringLiteral("g"), true, false, true}, QStringLiteral("allOccurrences")),
        std::nullopt);
    ASSERT_EQ(preferences.setShortcut(
                  {QStringLiteral("↑"), true, false, true}, QStringLiteral("comment")),
        QStringLiteral("Already used by “Move Lines Up”."));
    EXPECT_EQ(comment->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    EXPECT_EQ(preferences.setShortcut({QStringLiteral("q"), true}, QStringLiteral("comment")),
        QStringLiteral("That shortcut is reserved for an existing app or system command."));
    EXPECT_EQ(comment->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));

    // With no stored shortcuts left, both commands fall back to their defaults, including the one
    // rebound to G above.
    preferences.change([](EditorOptions &options) { options.shortcuts.clear(); });
    EXPECT_EQ(comment->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Slash));
    EXPECT_EQ(all->shortcut(), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_G));
}

TEST(ShellEditingPreferences, TheThemeSetsTheApplicationsPalette)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    EditingPreferences &preferences = EditingPreferences::shared();
    // Taken before any theme change, so the last check can demand exactly this palette back.
    const QPalette system = QApplication::palette();
    // Reads the live palette on each call. Lightness runs from 0 to 255, and the gap between 100
    // and 150 leaves the exact theme colours free.
    const auto windowLightness
        = [] { return QApplication::palette().color(QPalette::Window).lightness(); };
    preferences.change([](EditorOptions &options) { options.theme = QStringLiteral("Dark"); });
    EXPECT_LT(windowLightness(), 100);
    preferences.change([](EditorOptions &options) { options.theme = QStringLiteral("Light"); });
    EXPECT_GT(windowLightness(), 150);
    preferences.change([](EditorOptions &options) { options.theme = QStringLiteral("System"); });
    EXPECT_EQ(QApplication::palette(), system);
}

} // namespace
} // namespace vantrel
