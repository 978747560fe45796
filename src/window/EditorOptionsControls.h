#pragma once

#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QMenu;
class QToolButton;

namespace vantrel {

class RecoveryBuffer;

// The indentation the editor inserts in new edits: shared by every window,
// kept by the editing preferences.
struct IndentationOptions
{
    int indentWidth = 4;
    bool useTabs = false;
    friend bool operator==(const IndentationOptions &, const IndentationOptions &) = default;
};

// Where the options controls read and write the shared indentation, and the
// settings window they open. Every window's controls show a change at once.
class IndentationPreferences : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual IndentationOptions indentation() const = 0;
    // Stores the options and tells every editor; also for an unchanged value.
    virtual void setIndentation(const IndentationOptions &options) = 0;
    // Whether "Editor Settings…" can open the settings window yet.
    virtual bool canShowSettings() const { return false; }
    virtual void showSettings() { }

signals:
    void indentationChanged();
};

// The document's language, the encoding of its next Save and the shared
// indentation, from the status row of an editor pane: three controls side by
// side (wide form) or one menu holding the same three (compact form).
class EditorOptionsControls : public QWidget
{
    Q_OBJECT

public:
    EditorOptionsControls(std::shared_ptr<RecoveryBuffer> buffer,
        IndentationPreferences *preferences, QWidget *parent = nullptr);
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
    void changeIndentation(const std::function<void(IndentationOptions &)> &change);

    std::shared_ptr<RecoveryBuffer> m_buffer;
    IndentationPreferences *m_preferences;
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
