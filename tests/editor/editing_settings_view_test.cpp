/*
 * Drives the settings view through its own widgets and checks the preferences behind it, and the
 * reverse: preferences changed directly must show up in the widgets. The preferences have no
 * suite, so nothing is stored. Controls are found by object name, buttons and labels by their
 * text; a renamed control or reworded label therefore fails here. The view must be shown before
 * labels are checked.
 */
#include "editor/EditingSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

template <typename T> T *child(QWidget &view, const char *name)
{
    T *found = view.findChild<T *>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton *button(QWidget &view, const QString &text)
{
    for (QPushButton *each : view.findChildren<QPushButton *>()) {
        if (each->text() == text)
            return each;
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

// A label counts only while it is visible, which in Qt requires its parents to be shown too. The
// text must match in full.
bool shows(QWidget &view, const QString &text)
{
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == text)
            return true;
    }
    return false;
}

TEST(EditingSettingsView, StepperStopsAtTheirLimitsAndEveryControlSavesAtOnce)
{
    EditingPreferences preferences(std::nullopt);
    EditingSettingsView view(preferences, false);
    view.show();
    auto *size = child<QSpinBox>(view, "settings.fontSize");
    auto *width = child<QSpinBox>(view, "settings.indentWidth");
    EXPECT_TRUE(shows(view, QStringLiteral("Font size: 14 pt")));

    int saves = 0;
    QObject::connect(&preferences, &EditingPreferences::optionsChanged, [&] { ++saves; });
    // More steps than the range needs, so the last ones push against the limits: the size goes
    // from 14 to 10 and stays there.
    for (int step = 0; step < 30; ++step) {
        size->stepDown();
        width->stepUp();
    }
    EXPECT_EQ(preferences.options().fontSize, 10);
    EXPECT_EQ(preferences.options().indentWidth, 8);
    EXPECT_TRUE(shows(view, QStringLiteral("Font size: 10 pt")));
    EXPECT_TRUE(shows(view, QStringLiteral("Tab / indent width: 8")));
    for (int step = 0; step < 40; ++step) {
        size->stepUp();
        width->stepDown();
    }
    EXPECT_EQ(preferences.options().fontSize, 32);
    EXPECT_EQ(preferences.options().indentWidth, 1);
    // The exact number of saves is left open; the values above show that the steps arrived.
    EXPECT_GT(saves, 0);

    // The reading time starts absent; turning it on and off stores false.
    auto *reading = view.findChildren<QCheckBox *>().last();
    // The option has three states: absent, true and false. The check box is picked as the last one
    // in the view, so adding another after it would make these clicks land elsewhere.
    EXPECT_FALSE(preferences.options().showReadingTime.has_value());
    reading->click();
    reading->click();
    EXPECT_EQ(preferences.options().showReadingTime, std::optional(false));

    auto *theme = child<QComboBox>(view, "settings.theme");
    // Emits the signal Qt sends when a user picks an item; setting the current index from code
    // would not send it.
    theme->activated(theme->findText(QStringLiteral("Dark")));
    EXPECT_EQ(preferences.options().theme, u"Dark");
    auto *indentUsing = child<QComboBox>(view, "settings.indentUsing");
    indentUsing->activated(1);
    EXPECT_TRUE(preferences.options().useTabs);
}

TEST(EditingSettingsView, AFontThatIsNotInstalledMatchesNoItemAndSizesShowWhole)
{
    EditingPreferences preferences(std::nullopt);
    preferences.change([](EditorOptions &options) {
        options.fontName = QStringLiteral("Not Installed Anywhere");
        options.fontSize = 15.7;
    });
    EditingSettingsView view(preferences, false);
    view.show();
    EXPECT_EQ(child<QComboBox>(view, "settings.font")->currentIndex(), -1);
    // The fraction is cut off, not rounded: 15.7 shows as 15.
    EXPECT_TRUE(shows(view, QStringLiteral("Font size: 15 pt")));
    preferences.change(
        [](EditorOptions &options) { options.fontName = QStringLiteral("System Monospaced"); });
    // The open view follows a change made behind its back, without being shown again.
    EXPECT_EQ(child<QComboBox>(view, "settings.font")->currentIndex(), 0);
}

TEST(EditingSettingsView, ShortcutEditorAppliesRefusesAndRestores)
{
    EditingPreferences preferences(std::nullopt);
    EditingSettingsView view(preferences, true);
    view.show();
    auto *key = child<QLineEdit>(view, "shortcut.key");
    auto *command = child<QComboBox>(view, "shortcut.command");
    EXPECT_EQ(command->count(), defaultEditingCommands().size());
    // The editor opens on Toggle Comment, whose default key is the slash.
    EXPECT_EQ(key->text(), u"/");

    // Ctrl+Q is reserved: refused, nothing stored, the typed key stays.
    key->clear();
    key->setText(QStringLiteral("q"));
    // Only the key was typed; Ctrl comes from the shortcut that was loaded.
    button(view, QStringLiteral("Apply Shortcut"))->click();
    EXPECT_TRUE(shows(
        view, QStringLiteral("That shortcut is reserved for an existing app or system command.")));
    EXPECT_TRUE(preferences.options().shortcuts.isEmpty());
    EXPECT_EQ(key->text(), u"q");

    key->clear();
    key->setText(QStringLiteral("J"));
    // The default has no Shift, so one click turns it on. The capital J is stored as j.
    child<QCheckBox>(view, "shortcut.shiftKey")->click();
    button(view, QStringLiteral("Apply Shortcut"))->click();
    EXPECT_TRUE(shows(view, QStringLiteral("Shortcut saved.")));
    EXPECT_EQ(preferences.shortcut(*editingCommand(QStringLiteral("comment"))),
        (EditorShortcut {QStringLiteral("j"), true, false, false, true}));

    // Another command: its effective shortcut, and no message.
    command->activated(command->findData(QStringLiteral("duplicate")));
    EXPECT_EQ(key->text(), u"d");
    EXPECT_TRUE(child<QCheckBox>(view, "shortcut.shiftKey")->isChecked());
    EXPECT_FALSE(shows(view, QStringLiteral("Shortcut saved.")));

    command->activated(command->findData(QStringLiteral("comment")));
    // Restoring deletes the command's entry instead of storing a copy of the default, as the last
    // check of this step shows.
    button(view, QStringLiteral("Restore Default"))->click();
    EXPECT_TRUE(shows(view, QStringLiteral("Default restored.")));
    EXPECT_EQ(key->text(), u"/");
    EXPECT_FALSE(preferences.options().shortcuts.contains(QStringLiteral("comment")));

    // An empty key removes the shortcut and is saved.
    key->clear();
    button(view, QStringLiteral("Apply Shortcut"))->click();
    EXPECT_TRUE(shows(view, QStringLiteral("Shortcut saved.")));
    // The entry holds an empty key, which is not the same as having no entry: that would bring the
    // default back.
    EXPECT_TRUE(preferences.shortcut(*editingCommand(QStringLiteral("comment"))).key.isEmpty());

    // Shown again: the message is gone and the stored shortcut reloaded.
    view.hide();
    view.show();
    EXPECT_FALSE(shows(view, QStringLiteral("Shortcut saved.")));
    EXPECT_TRUE(key->text().isEmpty());
}

} // namespace
} // namespace vantrel
