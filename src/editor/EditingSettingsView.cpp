/*
 * Builds one of two settings panes over a shared EditingPreferences object. In the editor form a
 * control's signal goes through change(), and the optionsChanged signal that follows comes back to
 * showOptions(), which refills the controls while m_showing blocks writing. In the shortcut form
 * the key field and modifier boxes edit a draft, m_shortcut, which reaches the preferences when
 * Apply Shortcut is clicked. selectCommand() replaces that draft with the command's effective
 * binding and clears the message, so a message has to be set after it.
 */
#include "editor/EditingSettingsView.h"

#include "ui/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// The scale multiplies the label's own point size, so 0.95 gives text at 95 % of it. The label has
// no parent here; the layout it is added to hands it to the pane.
QLabel *secondaryText(const QString &text, double scale)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A modifier's toggle, named by the key's own label.
QCheckBox *modifierToggle(const QString &text, const QString &name)
{
    auto *toggle = new QCheckBox(text);
    // "Ctrl" becomes "Ctrl key", used both as tooltip and as the name read by assistive
    // technology, since the bare label does not say that a key is meant.
    const QString help = text + QStringLiteral(" key");
    toggle->setToolTip(help);
    toggle->setObjectName(name);
    toggle->setAccessibleName(help);
    return toggle;
}

} // namespace

// Builds the controls of one form; the pointers of the other form stay null, so code that both
// forms can reach has to check before using them.
EditingSettingsView::EditingSettingsView(
    EditingPreferences &preferences, bool shortcutsOnly, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_shortcutsOnly(shortcutsOnly)
{
    setObjectName(
        shortcutsOnly ? QStringLiteral("settings.shortcuts") : QStringLiteral("settings.editor"));
    if (shortcutsOnly)
        buildShortcutEditor();
    else
        buildEditorSettings();
    // The shortcut form must not run showOptions(), whose controls it never creates. It catches up
    // with changed bindings in showEvent() instead.
    connect(&m_preferences, &EditingPreferences::optionsChanged, this, [this] {
        if (!m_shortcutsOnly)
            showOptions();
    });
}

// Creates the controls, fills them from the current options and connects them last, so the first
// fill runs before a handler exists that could write it back.
void EditingSettingsView::buildEditorSettings()
{
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(18);
    auto *form = new QFormLayout;
    m_font = new QComboBox;
    m_font->setObjectName(QStringLiteral("settings.font"));
    QStringList families = QFontDatabase::families();
    std::sort(families.begin(), families.end());
    // This entry is the default of EditorOptions::fontName and is added by hand ahead of the
    // sorted families, so that showOptions() can find it by its text.
    m_font->addItem(QStringLiteral("System Monospaced"));
    m_font->addItems(families);
    form->addRow(QStringLiteral("Font"), m_font);
    m_fontSizeLabel = new QLabel;
    m_fontSize = new QSpinBox;
    m_fontSize->setObjectName(QStringLiteral("settings.fontSize"));
    // The same limits as the documented range of EditorOptions::fontSize; the spin box clamps a
    // value outside them.
    m_fontSize->setRange(10, 32);
    m_fontSize->setMaximumWidth(90);
    form->addRow(m_fontSizeLabel, m_fontSize);
    m_theme = new QComboBox;
    m_theme->setObjectName(QStringLiteral("settings.theme"));
    // The item texts are themselves the stored values: the handler writes the chosen text and
    // showOptions() looks it up by exact match. Rewording or translating an item would break both.
    m_theme->addItems({QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")});
    form->addRow(QStringLiteral("Appearance"), m_theme);
    stack->addLayout(form);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto *indentation = new QFormLayout;
    m_indentUsing = new QComboBox;
    m_indentUsing->setObjectName(QStringLiteral("settings.indentUsing"));
    // The order matters: index 1 means tabs, both in the handler below and in showOptions().
    m_indentUsing->addItems({QStringLiteral("Spaces"), QStringLiteral("Tabs")});
    indentation->addRow(QStringLiteral("Indent using"), m_indentUsing);
    m_widthLabel = new QLabel;
    m_width = new QSpinBox;
    m_width->setObjectName(QStringLiteral("settings.indentWidth"));
    m_width->setRange(1, 8);
    m_width->setMaximumWidth(90);
    indentation->addRow(m_widthLabel, m_width);
    stack->addLayout(indentation);
    m_automaticIndent = new QCheckBox(QStringLiteral("Indent automatically on Return"));
    m_wrapSelections
        = new QCheckBox(QStringLiteral("Wrap selected text when typing brackets or quotes"));
    m_whitespace = new QCheckBox(QStringLiteral("Show spaces, tabs and line endings"));
    m_readingTime = new QCheckBox(QStringLiteral("Show estimated reading time beside word count"));
    for (QCheckBox *toggle : {m_automaticIndent, m_wrapSelections, m_whitespace, m_readingTime})
        stack->addWidget(toggle);
    stack->addWidget(secondaryText(
        QStringLiteral("Source-text words, including front matter, code and link destinations. "
                       "Unicode word boundaries apply; punctuation and emoji alone are not words. "
                       "Selected ranges are counted once. Reading time is an estimate at 200 "
                       "words per minute, not a language-specific prediction."),
        kCaptionScale));
    stack->addWidget(secondaryText(
        QStringLiteral("These preferences apply on this computer. Changing indentation affects "
                       "new edits; existing whitespace is preserved."),
        0.95));
    stack->addStretch(1);
    // Runs before the connections are made; later refills depend on m_showing instead.
    showOptions();

    // Every control writes the preferences at once.
    const auto write = [this](const std::function<void(EditorOptions &)> &edit) {
        // setValue() and setChecked() emit the same signals as the user's own input. Without this
        // test a refill would save the preferences again, and could replace a stored size of 14.5
        // with the 14 shown.
        if (!m_showing)
            m_preferences.change(edit);
    };
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so the combo
    // boxes stay silent during a refill even without m_showing.
    connect(m_font, &QComboBox::activated, this, [this, write](int index) {
        const QString name = m_font->itemText(index);
        write([name](EditorOptions &options) { options.fontName = name; });
    });
    // Stores whole points, though the option is a double: a stored 14.5 becomes 15 once the user
    // steps up from the 14 shown.
    connect(m_fontSize, &QSpinBox::valueChanged, this,
        [write](int size) { write([size](EditorOptions &options) { options.fontSize = size; }); });
    connect(m_theme, &QComboBox::activated, this, [this, write](int index) {
        const QString theme = m_theme->itemText(index);
        write([theme](EditorOptions &options) { options.theme = theme; });
    });
    connect(m_indentUsing, &QComboBox::activated, this, [write](int index) {
        write([index](EditorOptions &options) { options.useTabs = index == 1; });
    });
    connect(m_width, &QSpinBox::valueChanged, this, [write](int width) {
        write([width](EditorOptions &options) { options.indentWidth = width; });
    });
    connect(m_automaticIndent, &QCheckBox::toggled, this, [write](bool on) {
        write([on](EditorOptions &options) { options.automaticIndent = on; });
    });
    connect(m_wrapSelections, &QCheckBox::toggled, this,
        [write](bool on) { write([on](EditorOptions &options) { options.wrapSelections = on; }); });
    connect(m_whitespace, &QCheckBox::toggled, this,
        [write](bool on) { write([on](EditorOptions &options) { options.whitespace = on; }); });
    // The first toggle gives the optional a value. From then on switching off stores false, which
    // is distinct from the absent value of a user who has not chosen.
    connect(m_readingTime, &QCheckBox::toggled, this, [write](bool on) {
        write([on](EditorOptions &options) { options.showReadingTime = on; });
    });
}

// Copies the options into the controls. It also runs in the middle of a user's change, since
// change() publishes the options; the control that was used then already holds the new value, so
// setting it again has no effect.
void EditingSettingsView::showOptions()
{
    // A reference to the live options, not a copy. It stays consistent through the refill because
    // m_showing keeps the handlers from changing them.
    const EditorOptions &options = m_preferences.options();
    m_showing = true;
    // A family that is not installed matches no item.
    m_font->setCurrentIndex(m_font->findText(options.fontName, Qt::MatchExactly));
    // The fraction is cut off, not rounded, and the spin box below gets the same number: 14.9
    // shows as 14 in both.
    m_fontSizeLabel->setText(
        QStringLiteral("Font size: %1 pt").arg(qint64(std::trunc(options.fontSize))));
    m_fontSize->setValue(int(std::trunc(options.fontSize)));
    m_theme->setCurrentIndex(m_theme->findText(options.theme, Qt::MatchExactly));
    m_indentUsing->setCurrentIndex(options.useTabs ? 1 : 0);
    m_widthLabel->setText(QStringLiteral("Tab / indent width: %1").arg(options.indentWidth));
    m_width->setValue(options.indentWidth);
    m_automaticIndent->setChecked(options.automaticIndent);
    m_wrapSelections->setChecked(options.wrapSelections);
    m_whitespace->setChecked(options.whitespace);
    // An absent choice looks the same as off, but showing it does not store false.
    m_readingTime->setChecked(options.showReadingTime.value_or(false));
    m_showing = false;
}

// Creates the controls of the shortcut form and connects them to the draft; selectCommand() at the
// end loads the binding of the initial m_commandID.
void EditingSettingsView::buildShortcutEditor()
{
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(18);
    auto *intro = new QLabel(QStringLiteral(
        "Find any available menu command with Find Command (Ctrl+Shift+P). Customize the editing "
        "commands below; standard shortcuts stay available."));
    intro->setWordWrap(true);
    stack->addWidget(intro);
    auto *commandRow = new QFormLayout;
    m_command = new QComboBox;
    m_command->setObjectName(QStringLiteral("shortcut.command"));
    // The title is what the user sees, the id travels as item data. Commands are looked up by id,
    // so titles may change freely.
    for (const EditingCommand &command : defaultEditingCommands())
        m_command->addItem(command.title, command.id);
    commandRow->addRow(QStringLiteral("Command"), m_command);
    stack->addLayout(commandRow);

    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(QStringLiteral("Key")));
    m_key = new QLineEdit;
    m_key->setObjectName(QStringLiteral("shortcut.key"));
    m_key->setAccessibleName(QStringLiteral("Key"));
    m_key->setFixedWidth(70);
    keyRow->addWidget(m_key);
    // The four modifiers by this platform's key labels: the stored command
    // flag is Ctrl, control Meta, option Alt.
    m_commandKey = modifierToggle(QStringLiteral("Ctrl"), QStringLiteral("shortcut.commandKey"));
    m_controlKey = modifierToggle(QStringLiteral("Meta"), QStringLiteral("shortcut.controlKey"));
    m_optionKey = modifierToggle(QStringLiteral("Alt"), QStringLiteral("shortcut.optionKey"));
    m_shiftKey = modifierToggle(QStringLiteral("Shift"), QStringLiteral("shortcut.shiftKey"));
    for (QCheckBox *toggle : {m_commandKey, m_controlKey, m_optionKey, m_shiftKey})
        keyRow->addWidget(toggle);
    keyRow->addStretch(1);
    stack->addLayout(keyRow);
    stack->addWidget(secondaryText(
        QStringLiteral("Enter one letter, punctuation, ↑ or ↓. Clear the key to remove its "
                       "shortcut."),
        kCaptionScale));
    auto *buttons = new QHBoxLayout;
    auto *apply = new QPushButton(QStringLiteral("Apply Shortcut"));
    auto *restore = new QPushButton(QStringLiteral("Restore Default"));
    buttons->addWidget(apply);
    buttons->addWidget(restore);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    m_messageLabel = new QLabel;
    m_messageLabel->setObjectName(QStringLiteral("shortcut.message"));
    m_messageLabel->hide();
    stack->addWidget(m_messageLabel);
    stack->addWidget(secondaryText(
        QStringLiteral("Multiple carets: Alt-click, Select Next Occurrence, or Add Caret "
                       "Above/Below. Escape returns to one caret. Copy/paste keeps separate "
                       "selections when their counts match."),
        0.95));
    stack->addStretch(1);

    // Choosing a command drops an unapplied draft, because selectCommand() loads the new command's
    // binding over it.
    connect(m_command, &QComboBox::activated, this, [this](int index) {
        m_commandID = m_command->itemData(index).toString();
        selectCommand();
    });
    // These five handlers change the draft and nothing else. The text is taken as typed; whether
    // it is a usable key is decided by setShortcut() when it is applied.
    connect(m_key, &QLineEdit::textChanged, this,
        [this](const QString &text) { m_shortcut.key = text; });
    connect(m_commandKey, &QCheckBox::toggled, this, [this](bool on) { m_shortcut.command = on; });
    connect(m_controlKey, &QCheckBox::toggled, this, [this](bool on) { m_shortcut.control = on; });
    connect(m_optionKey, &QCheckBox::toggled, this, [this](bool on) { m_shortcut.option = on; });
    connect(m_shiftKey, &QCheckBox::toggled, this, [this](bool on) { m_shortcut.shift = on; });
    connect(apply, &QPushButton::clicked, this, &EditingSettingsView::applyShortcut);
    connect(restore, &QPushButton::clicked, this, &EditingSettingsView::restoreDefault);
    selectCommand();
}

// Reloads the binding when the pane appears, since it may have changed while the pane was hidden.
// An unapplied draft and an old message are dropped with it.
void EditingSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shortcutsOnly)
        selectCommand();
}

// An id without a row in the command table leaves the draft as it was; the message is cleared and
// the controls are refreshed in either case.
void EditingSettingsView::selectCommand()
{
    if (const EditingCommand *command = editingCommand(m_commandID))
        m_shortcut = m_preferences.shortcut(*command);
    m_message.reset();
    showShortcut();
    showMessage();
}

void EditingSettingsView::showShortcut()
{
    // selectCommand() is public and can be called on the editor form, where the shortcut controls
    // do not exist.
    if (!m_key)
        return;
    m_command->setCurrentIndex(m_command->findData(m_commandID));
    m_key->setText(m_shortcut.key);
    // Keeps the toggled handlers, which write the draft, from running while the boxes are being
    // filled from it. The blockers last until the end of the method.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_commandKey), QSignalBlocker(m_controlKey),
        QSignalBlocker(m_optionKey), QSignalBlocker(m_shiftKey)};
    m_commandKey->setChecked(m_shortcut.command);
    m_controlKey->setChecked(m_shortcut.control);
    m_optionKey->setChecked(m_shortcut.option);
    m_shiftKey->setChecked(m_shortcut.shift);
}

void EditingSettingsView::showMessage()
{
    if (!m_messageLabel)
        return;
    // Without a message the label is hidden rather than left blank, so it takes no room in the
    // layout.
    m_messageLabel->setText(m_message.value_or(QString()));
    m_messageLabel->setVisible(m_message.has_value());
}

void EditingSettingsView::applyShortcut()
{
    // setShortcut() returns a text only when it refuses, so an empty result turns into the success
    // message. After a refusal the draft and the controls keep what was entered, ready to be
    // corrected.
    m_message = m_preferences.setShortcut(m_shortcut, m_commandID)
                    .value_or(QStringLiteral("Shortcut saved."));
    showMessage();
}

void EditingSettingsView::restoreDefault()
{
    // Removing the user's entry is enough: shortcut() then falls back to the default, or to the
    // empty shortcut while another command's entry holds that key.
    m_preferences.change([this](EditorOptions &options) { options.shortcuts.remove(m_commandID); });
    selectCommand();
    // Set after selectCommand(), which would otherwise clear it.
    m_message = QStringLiteral("Default restored.");
    showMessage();
}

} // namespace vantrel
