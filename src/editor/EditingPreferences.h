#pragma once

#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace vantrel {

// The name of the notification posted by every EditingPreferences::save(),
// with the preferences object as its object.
inline const QString editorPreferencesChangedNotification
    = QStringLiteral("Vantrel.editorPreferencesChanged");

// One key binding of an editing command. `key` is one character, letters and
// punctuation in lower case, the arrow keys as "↑" and "↓"; the empty key
// means no shortcut. Command is the Ctrl key here, Option Alt and Control
// the Meta (Super) key.
struct EditorShortcut
{
    QString key;
    bool command = false;
    bool option = false;
    bool control = false;
    bool shift = false;

    // The menu key equivalent of a stored key: the arrows become the
    // function-key characters U+F700 and U+F701, any other key lower case.
    static QString keyEquivalent(const QString &key);
    // "None" for an empty key; otherwise the shortcut as this platform writes
    // it ("Ctrl+Shift+D", "Ctrl+Alt+Down").
    static QString displayText(
        const QString &keyEquivalent, bool command, bool option, bool control, bool shift);
    // The menu's shortcut text of a key sequence: empty when there is none.
    static QString displayText(const QKeySequence &sequence);

    // The key sequence a menu item takes for this binding; empty for no key.
    QKeySequence keySequence() const;
    bool isEmpty() const { return key.isEmpty(); }

    friend bool operator==(const EditorShortcut &, const EditorShortcut &) = default;
};

// The editor's preferences, one value. Read by the text view, the pane and
// the menus; written by the settings pane, the key bindings, the whitespace
// command and the document window's indentation controls.
struct EditorOptions
{
    QString fontName = QStringLiteral("System Monospaced");
    double fontSize = 14; // points, 10…32
    QString theme = QStringLiteral("System"); // "System", "Light" or "Dark"
    int indentWidth = 4; // columns of one indentation step, 1…8
    bool useTabs = false;
    bool automaticIndent = true;
    bool wrapSelections = true;
    bool whitespace = false;
    // Absent until the user chooses.
    std::optional<bool> showReadingTime;
    // The user's bindings by command id; an entry with an empty key removes
    // the command's shortcut.
    QMap<QString, EditorShortcut> shortcuts;

    friend bool operator==(const EditorOptions &, const EditorOptions &) = default;
};

// One row of the editing command table.
struct EditingCommand
{
    QString id;
    QString title;
    QByteArray selector;
    EditorShortcut shortcut; // the default binding
    QString menu; // "Edit", "Find" or "Format"
    bool appAction = false; // performed by the application delegate
};

// The 27 editing commands in table order; built once.
const QList<EditingCommand> &defaultEditingCommands();
// The row with this id, or null.
const EditingCommand *editingCommand(const QString &id);

// The bindings never offered to an editing command, each a key equivalent
// with its exact modifiers: this platform's standard shortcuts and the
// program's own menu shortcuts.
const QList<EditorShortcut> &reservedShortcuts();

// The shared editing preferences: the current options, stored as JSON under
// "editor-options-v1" in the settings suite of the data library, announced
// with editorPreferencesChangedNotification at every save. Main thread only.
class EditingPreferences : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *storageKey = "editor-options-v1";

    // The preferences of the library the program runs on (its services put
    // them in use, see `InUse`); where no program runs, the process's own,
    // which have no suite and store nothing.
    static EditingPreferences &shared();
    // "com.halvorsett.vantrel.editor." + the SHA-256 of the root's path.
    static QString suiteName(const QString &dataRoot);
    // The settings file of a suite: <config folder>/Vantrel/<suite>.ini.
    static QString suitePath(const QString &suite);

    // Loads at once from the suite, or takes the defaults without one. Each
    // save is posted to `notifications`, which outlives them.
    explicit EditingPreferences(std::optional<QString> suite,
        NotificationCenter &notifications = NotificationCenter::defaultCenter(),
        QObject *parent = nullptr);
    ~EditingPreferences() override;

    // Switches to the suite of the library the program opens and loads from
    // it (a program's start names its library explicitly).
    void useLibrary(const QString &dataRoot);
    std::optional<QString> suite() const { return m_suite; }
    // Where each save is posted: observers of these preferences observe it.
    NotificationCenter &notifications() const { return m_notifications; }

    const EditorOptions &options() const { return m_options; }
    // Publishes new options; neither stores nor announces them.
    void setOptions(const EditorOptions &options);
    // Stores the options (when there is a suite and they encode) and posts
    // the notification in every case.
    void save();
    // What a bound control does: change a copy, publish it, save.
    void change(const std::function<void(EditorOptions &)> &edit);

    // The command's effective binding: the user's entry, else the default
    // unless another command's entry took it (then the empty shortcut).
    EditorShortcut shortcut(const EditingCommand &command) const;
    // Binds `wanted` (its key and four flags) to the command `commandID`.
    // Nothing on success; otherwise the message to show, and nothing changes.
    std::optional<QString> setShortcut(const EditorShortcut &wanted, const QString &commandID);

    // ---- The stored form.
    // Clamps the size and width, and maps an unknown theme to "System".
    static EditorOptions normalized(EditorOptions options);
    // Compact JSON; throws JsonError when a value cannot be written.
    static QByteArray encode(const EditorOptions &options);
    // The stored value decoded, or nothing when it is not data or not a
    // complete, well-typed record (not normalised).
    static std::optional<EditorOptions> decode(const QVariant &stored);

signals:
    // After every change of options().
    void optionsChanged();

private:
    void load();

    NotificationCenter &m_notifications;
    std::optional<QString> m_suite;
    std::unique_ptr<QSettings> m_defaults;
    EditorOptions m_options;
};

} // namespace vantrel
