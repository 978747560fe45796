#pragma once

#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QMenu;
class QToolButton;

namespace vantrel {

class EditingPreferences;
class RecoveryBuffer;

// The document's language, the encoding of its next Save and the
// indentation of new edits (shared by every window through the editing
// preferences), from the status row of an editor pane: three controls side
// by side (wide form) or one menu holding the same three (compact form).
class EditorOptionsControls : public QWidget
{
    Q_OBJECT

public:
    // Without `showSettings`, "Editor Settings…" is shown disabled.
    EditorOptionsControls(std::shared_ptr<RecoveryBuffer> buffer, EditingPreferences &preferences,
        std::function<void()> showSettings, QWidget *parent = nullptr);
    ~EditorOptionsControls() override;

    void setBuffer(std::shared_ptr<RecoveryBuffer> buffer);
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    // What the controls show.
    QString languageChoiceTitle() const;
    QString encodingTitle() const;
    QString indentationTitle() const;

    QComboBox *languagePicker() const { return m_language; }
    QToolButton *encodingButton() const { return m_encoding; }
    QMenu *encodingMenu() const { return m_encodingMenu; }
    QToolButton *indentationButton() const { return m_indentation; }
    QMenu *indentationMenu() const { return m_indentationMenu; }
    QToolButton *compactButton() const { return m_compactButton; }
    QMenu *compactMenu() const { return m_compactMenu; }

private:
    void refresh();
    void fillLanguageMenu(QMenu *menu);
    void fillEncodingMenu(QMenu *menu);
    void fillIndentationMenu(QMenu *menu);
    void fillCompactMenu();
    void chooseLanguage(int index);

    std::shared_ptr<RecoveryBuffer> m_buffer;
    EditingPreferences &m_preferences;
    std::function<void()> m_showSettings;
    bool m_compact = false;
    bool m_refreshing = false;
    QComboBox *m_language;
    QToolButton *m_encoding;
    QMenu *m_encodingMenu;
    QToolButton *m_indentation;
    QMenu *m_indentationMenu;
    QToolButton *m_compactButton;
    QMenu *m_compactMenu;
    QMetaObject::Connection m_bufferConnection;
};

} // namespace vantrel
