/*
 * Checks the language, encoding and indentation controls of an editor, both side by side and
 * folded into one compact button. Most cases build the controls directly on a buffer from an open
 * registry, trigger a menu action or picker signal, and then read the buffer's record or the
 * shared preferences as well as the button texts. The case about the row's width uses a whole
 * shown window instead, because the switch to the compact form depends on real layout. Menus are
 * read through two helpers that announce the menu as about to show first.
 */
#include "WindowViewFixture.h"
#include "support/QtPrinting.h"

#include "editor/EditingPreferences.h"
#include "platform/NotificationCenter.h"
#include "window/EditorOptionsControls.h"

#include <QComboBox>
#include <QMenu>

namespace vantrel::test {
namespace {

// Emits aboutToShow before looking, so a menu that fills or updates itself at that moment is read
// in its current state without being opened. Titles must match whole, ellipsis included; without a
// match the result is null.
QAction *optionsItem(QMenu *menu, const QString &title)
{
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// The titles in menu order, with a dash for each separator so that the grouping is compared too.
QStringList optionsTitles(QMenu *menu)
{
    emit menu->aboutToShow();
    QStringList shown;
    for (const QAction *action : menu->actions())
        shown << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return shown;
}

// A buffer in an open registry with no window around it. With the default arguments no language is
// stored, so the one shown is detected, and the path ending in .md makes it Markdown.
struct OptionsFixture
{
    OpenRegistry open;
    EditingPreferences preferences {std::nullopt};
    std::shared_ptr<RecoveryBuffer> buffer;

    explicit OptionsFixture(std::optional<QString> languageName = std::nullopt,
        std::optional<QString> path = QStringLiteral("/tmp/notes.md"))
    {
        RecoveryDocument record = open.storedDocument(QStringLiteral("# Title\n"));
        record.languageName = languageName;
        record.externalPath = path;
        buffer = open.registry->installBuffer(record, QStringLiteral("# Title\n"));
    }
};

TEST(EditorOptions, TheLanguagePickerShowsAutoWithTheDetectedLanguageAndStoresAChoice)
{
    OptionsFixture f(QStringLiteral("Klingon"));
    EditorOptionsControls controls(f.buffer, f.preferences, {});
    QComboBox *picker = controls.languagePicker();
    // Item 0 is the automatic choice and the 13 languages follow, Plain Text at 1 and C / C++ at
    // 12.
    EXPECT_EQ(picker->count(), 14);
    EXPECT_EQ(picker->itemText(1), "Plain Text");
    EXPECT_EQ(picker->itemText(12), "C / C++");
    EXPECT_EQ(controls.languageChoiceTitle(), "Auto: Markdown") << "an unknown stored name";

    const qint64 before = f.buffer->generation();
    // Emitting the signal stands for the user's pick; it does not move the combo box's own current
    // index.
    picker->activated(3); // Python
    EXPECT_EQ(f.buffer->record().languageName, "Python");
    EXPECT_GT(f.buffer->generation(), before) << "stored with the next autosave";
    EXPECT_EQ(controls.languageChoiceTitle(), "Python");
    // Item 0 names the language in effect, even when that language was picked by hand.
    EXPECT_EQ(picker->itemText(0), "Auto: Python");

    // Choosing item 0 clears the stored name, and detection by the file takes over again.
    picker->activated(0);
    EXPECT_EQ(f.buffer->record().languageName, std::nullopt);
    EXPECT_EQ(controls.languageChoiceTitle(), "Auto: Markdown");
}

TEST(EditorOptions, ChoosingAnEncodingMarksTheFileAsChangedEvenWhenTheTextIsNot)
{
    OptionsFixture f;
    EditorOptionsControls controls(f.buffer, f.preferences, {});
    QMenu *menu = controls.encodingMenu();
    EXPECT_EQ(optionsTitles(menu), (QStringList {"utf8", "utf8BOM", "utf16LE", "utf16BE"}));
    EXPECT_EQ(controls.encodingButton()->text(), "utf8");
    EXPECT_EQ(controls.encodingButton()->toolTip(), "Encoding used by Save");
    // The document's file holds its text.
    f.buffer->setFileMatchesSavedVersion(true);
    const QString text = f.buffer->text();

    optionsItem(menu, "utf16LE")->trigger();
    EXPECT_EQ(f.buffer->record().encoding, RecoveryEncoding::utf16LE);
    // The text is the same, but the file's bytes would differ in the new encoding, so the file no
    // longer matches.
    EXPECT_FALSE(f.buffer->fileMatchesSavedVersion());
    EXPECT_EQ(f.buffer->text(), text);
    EXPECT_EQ(controls.encodingButton()->text(), "utf16LE");
}

TEST(EditorOptions, AnIndentationChoiceShowsInEveryWindowAtOnce)
{
    OptionsFixture f;
    EditorOptionsControls one(f.buffer, f.preferences, {});
    EditorOptionsControls other(f.buffer, f.preferences, {});
    int announced = 0;
    QObject watching;
    NotificationCenter::defaultCenter().addObserver(
        editorPreferencesChangedNotification, [&](const Notification &) { ++announced; },
        &f.preferences, &watching);
    QMenu *menu = one.indentationMenu();
    EXPECT_EQ(optionsTitles(menu),
        (QStringList {
            "Use Spaces", "Use Tabs", "—", "Width 2", "Width 4", "Width 8", "Editor Settings…"}));
    EXPECT_FALSE(optionsItem(menu, "Editor Settings…")->isEnabled()) << "no settings window yet";
    EXPECT_EQ(one.indentationButton()->text(), "Spaces: 4");

    optionsItem(menu, "Width 8")->trigger();
    EXPECT_EQ(other.indentationButton()->text(), "Spaces: 8");
    optionsItem(menu, "Use Tabs")->trigger();
    // Switching to tabs keeps the width chosen before, hence 8 and not the initial 4.
    EXPECT_EQ(other.indentationButton()->text(), "Tabs: 8");
    EXPECT_EQ(f.preferences.options().indentWidth, 8);
    EXPECT_TRUE(f.preferences.options().useTabs);
    optionsItem(menu, "Use Tabs")->trigger();
    // Width 8, Use Tabs and Use Tabs again make three announcements, although the last changes no
    // value.
    EXPECT_EQ(announced, 3) << "the current value is stored and announced again too";
}

TEST(EditorOptions, TheStatusRowTakesTheCompactFormBelowItsWidth)
{
    WindowFixture f(1);
    f.view->resize(1400, 600);
    ASSERT_TRUE(waitUntil([&] { return f.view->editorView() != nullptr; }));
    EditorOptionsControls *controls = f.view->editorView()->optionsControls();
    ASSERT_TRUE(waitUntil([&] { return !controls->isCompact(); }));
    EXPECT_TRUE(controls->languagePicker()->isVisible());
    EXPECT_FALSE(controls->compactButton()->isVisible());

    f.view->resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return controls->isCompact(); }));
    EXPECT_TRUE(controls->compactButton()->isVisible());
    EXPECT_FALSE(controls->languagePicker()->isVisible());
    // The compact button gives the bare language name, without the "Auto:" that the picker's title
    // carries for a detected one.
    EXPECT_EQ(controls->compactButton()->text(), "Plain Text");
    EXPECT_EQ(controls->compactButton()->objectName(), "editor.options");
    EXPECT_EQ(
        optionsTitles(controls->compactMenu()), (QStringList {"Language", "utf8", "Spaces: 4"}));
}

TEST(EditorOptions, TheCompactMenuHoldsTheSameThreeControls)
{
    OptionsFixture f;
    EditorOptionsControls controls(f.buffer, f.preferences, {});
    controls.setCompact(true);
    EXPECT_EQ(controls.compactButton()->text(), "Markdown");
    QMenu *menu = controls.compactMenu();
    EXPECT_EQ(optionsTitles(menu), (QStringList {"Language", "utf8", "Spaces: 4"}));
    QMenu *language = menu->actions().at(0)->menu();
    // The same 14 entries as the picker, in a submenu. Entry 0 is checked because the fixture
    // stores no language.
    ASSERT_EQ(language->actions().size(), 14);
    EXPECT_TRUE(language->actions().at(0)->isChecked());
    language->actions().at(7)->trigger(); // HTML
    EXPECT_EQ(f.buffer->record().languageName, "HTML");
    EXPECT_EQ(controls.compactButton()->text(), "HTML");
}

} // namespace
} // namespace vantrel::test
