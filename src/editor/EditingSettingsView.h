#pragma once

#include "editor/EditingPreferences.h"

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vantrel {

// The editing preferences as controls, in one of two forms: the editor
// settings (font, appearance, indentation, behaviours) or the shortcut
// editor (one command's key binding at a time). Every control writes the
// preferences at once, which store and announce themselves.
class EditingSettingsView : public QWidget
{
    Q_OBJECT

public:
    EditingSettingsView(
        EditingPreferences &preferences, bool shortcutsOnly, QWidget *parent = nullptr);

    const QString &commandID() const { return m_commandID; }
    const EditorShortcut &shortcut() const { return m_shortcut; }
    const std::optional<QString> &message() const { return m_message; }

    // Loads the chosen command's effective shortcut and clears the message.
    void selectCommand();
    void applyShortcut();
    void restoreDefault();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildEditorSettings();
    void buildShortcutEditor();
    void showOptions();
    void showShortcut();
    void showMessage();

    EditingPreferences &m_preferences;
    bool m_shortcutsOnly;
    QString m_commandID = QStringLiteral("comment");
    EditorShortcut m_shortcut {QStringLiteral("/"), true};
    std::optional<QString> m_message;
    bool m_showing = false;

    QComboBox *m_font = nullptr;
    QLabel *m_fontSizeLabel = nullptr;
    QSpinBox *m_fontSize = nullptr;
    QComboBox *m_theme = nullptr;
    QComboBox *m_indentUsing = nullptr;
    QLabel *m_widthLabel = nullptr;
    QSpinBox *m_width = nullptr;
    QCheckBox *m_automaticIndent = nullptr;
    QCheckBox *m_wrapSelections = nullptr;
    QCheckBox *m_whitespace = nullptr;
    QCheckBox *m_readingTime = nullptr;

    QComboBox *m_command = nullptr;
    QLineEdit *m_key = nullptr;
    QCheckBox *m_commandKey = nullptr;
    QCheckBox *m_controlKey = nullptr;
    QCheckBox *m_optionKey = nullptr;
    QCheckBox *m_shiftKey = nullptr;
    QLabel *m_messageLabel = nullptr;
};

} // namespace vantrel
