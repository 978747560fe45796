/*
 * Holds the table of editing commands with their default shortcuts, and keeps the user's editing
 * options, shortcut overrides included, as JSON in one settings file per library. Loading decodes
 * the stored bytes, corrects values out of range and hands the result to the setter, which signals
 * only a real difference. An edit works on a copy, goes through the same setter and is then saved
 * and announced. The shortcut a command really has is worked out from the overrides and the table
 * together, and a new choice is tested against those effective shortcuts before it is stored.
 */
#include "editor/EditingPreferences.h"

#include "platform/InUse.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"
#include "platform/TextBoundaries.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace vantrel {

namespace {

// Private-use code points stand for the two arrow keys in a key equivalent, while the table and
// the stored options hold the characters ↑ and ↓. Convert with keyEquivalent() before comparing
// keys or building a sequence.
constexpr char16_t upArrowKey = 0xF700;
constexpr char16_t downArrowKey = 0xF701;

// Command is set in every binding, even for an empty key, so it is the empty key alone that means
// "no shortcut". The flags come in the order option, control, shift.
EditorShortcut binding(
    const char *key, bool option = false, bool control = false, bool shift = false)
{
    return {QString::fromUtf8(key), true, option, control, shift};
}

EditingCommand row(const char *id, const char *title, const char *selector, EditorShortcut shortcut,
    const char *menu, bool appAction = false)
{
    return {QString::fromUtf8(id), QString::fromUtf8(title), QByteArray(selector),
        std::move(shortcut), QString::fromUtf8(menu), appAction};
}

// Compares the modifiers only; callers compare the keys themselves, after keyEquivalent().
bool sameFlags(const EditorShortcut &a, const EditorShortcut &b)
{
    return a.command == b.command && a.option == b.option && a.control == b.control
        && a.shift == b.shift;
}

JsonValue encodeShortcut(const EditorShortcut &shortcut)
{
    return JsonObjectWriter()
        .set("key", shortcut.key)
        .set("command", shortcut.command)
        .set("option", shortcut.option)
        .set("control", shortcut.control)
        .set("shift", shortcut.shift)
        .take();
}

// All five members are required. One that is missing fails the decoding of the whole options
// record, not just of this shortcut.
EditorShortcut decodeShortcut(const JsonValue &value)
{
    const JsonObjectReader reader(value, "EditorShortcut");
    return {reader.required<QString>("key"), reader.required<bool>("command"),
        reader.required<bool>("option"), reader.required<bool>("control"),
        reader.required<bool>("shift")};
}

} // namespace

// ---- Shortcuts

QString EditorShortcut::keyEquivalent(const QString &key)
{
    // Anything but the two arrows is only lower-cased, so "D" and "d" count as one key and Shift
    // is told by its own flag.
    if (key == u"↑")
        return QString(QChar(upArrowKey));
    if (key == u"↓")
        return QString(QChar(downArrowKey));
    return key.toLower();
}

namespace {

// The key sequence of a key equivalent and four flags: Command is Ctrl,
// Option Alt, Control Meta.
QKeySequence sequenceOf(
    const QString &equivalent, bool command, bool option, bool control, bool shift)
{
    // An unbound command still carries the Command flag; without this return it would become a
    // sequence of Ctrl and key 0.
    if (equivalent.isEmpty())
        return {};
    int key = 0;
    if (equivalent == QString(QChar(upArrowKey))) {
        key = Qt::Key_Up;
    } else if (equivalent == QString(QChar(downArrowKey))) {
        key = Qt::Key_Down;
    } else {
        // Qt names a character key by its upper-case code point.
        const QString upper = equivalent.toUpper();
        // For example "d" becomes "D", 0x44, which is the value of Qt::Key_D. Going through UCS-4
        // keeps a character stored as a surrogate pair in one piece.
        key = static_cast<int>(upper.toUcs4().value(0));
    }
    Qt::KeyboardModifiers modifiers;
    if (command)
        modifiers |= Qt::ControlModifier;
    if (option)
        modifiers |= Qt::AltModifier;
    if (control)
        modifiers |= Qt::MetaModifier;
    if (shift)
        modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

} // namespace

// Expects a key already passed through keyEquivalent(): a plain ↑ would be taken as a character
// key, not as Qt::Key_Up. An empty key reads "None" here, while the overload for a key sequence
// gives an empty string.
QString EditorShortcut::displayText(
    const QString &keyEquivalent, bool command, bool option, bool control, bool shift)
{
    if (keyEquivalent.isEmpty())
        return QStringLiteral("None");
    return sequenceOf(keyEquivalent, command, option, control, shift)
        .toString(QKeySequence::NativeText);
}

QString EditorShortcut::displayText(const QKeySequence &sequence)
{
    return sequence.isEmpty() ? QString() : sequence.toString(QKeySequence::NativeText);
}

QKeySequence EditorShortcut::keySequence() const
{
    return sequenceOf(keyEquivalent(key), command, option, control, shift);
}

// ---- The command table

const QList<EditingCommand> &defaultEditingCommands()
{
    // Built once and kept to the end of the process, so pointers into it stay valid. The ids are
    // also the keys of the stored overrides: renaming one cuts a user's override off from its
    // command. As an example of the flags, "moveUp" is Ctrl+Meta+Up and "fold" is Ctrl+Alt+Meta+[.
    static const QList<EditingCommand> commands {
        row("comment", "Toggle Comment", "toggleComment:", binding("/"), "Edit"),
        row("duplicate", "Duplicate Lines", "duplicateLines:", binding("d", false, false, true),
            "Edit"),
        row("moveUp", "Move Lines Up", "moveLinesUp:", binding("↑", false, true), "Edit"),
        row("moveDown", "Move Lines Down", "moveLinesDown:", binding("↓", false, true), "Edit"),
        row("deleteLines", "Delete Lines", "deleteLines:", binding("k", false, false, true),
            "Edit"),
        row("indent", "Indent", "indent:", binding("]"), "Edit"),
        row("outdent", "Outdent", "outdent:", binding("["), "Edit"),
        row("nextOccurrence", "Select Next Occurrence", "selectNextOccurrence:", binding("d"),
            "Edit"),
        row("allOccurrences", "Select All Occurrences",
            "selectAllOccurrences:", binding("g", false, true), "Edit"),
        row("caretAbove", "Add Caret Above", "addCaretAbove:", binding("↑", true), "Edit"),
        row("caretBelow", "Add Caret Below", "addCaretBelow:", binding("↓", true), "Edit"),
        row("bracket", "Go to Matching Bracket", "goToMatchingBracket:", binding("]", true),
            "Find"),
        row("goToLine", "Go to Line…", "goToLine:", binding("l"), "Find", true),
        row("commands", "Find Command…", "showCommandPalette:", binding("p", false, false, true),
            "Find", true),
        row("whitespace", "Show / Hide Whitespace", "toggleWhitespace:", binding(""), "Format"),
        row("wrap", "Toggle Line Wrapping", "toggleWrapping:", binding(""), "Format"),
        row("numbers", "Toggle Line Numbers", "toggleLineNumbers:", binding(""), "Format"),
        row("snippet", "Insert Snippet…", "chooseSnippet:", binding("s", false, true), "Edit"),
        row("runCommand", "Run Command…", "chooseReusableCommand:", binding("r", false, true),
            "Edit"),
        row("editorTools", "Snippets & Commands…", "manageEditorTools:", binding(""), "Edit", true),
        row("symbol", "Headings & Symbols…", "goToSymbol:", binding("o", false, false, true),
            "Find"),
        row("markdownPreview", "Show / Hide Markdown Preview",
            "toggleMarkdownPreview:", binding("m", false, false, true), "Format", true),
        row("expandPreview", "Expand / Restore Markdown Preview",
            "togglePreviewExpansion:", binding(""), "Format", true),
        row("fold", "Fold Block or Selection", "foldText:", binding("[", true, true), "Format"),
        row("unfold", "Unfold Block", "unfoldText:", binding("]", true, true), "Format"),
        row("foldAll", "Fold All Blocks", "foldAll:", binding(""), "Format"),
        row("unfoldAll", "Unfold All", "unfoldAll:", binding(""), "Format"),
    };
    return commands;
}

// Null for an id the table lacks, which can happen with ids read from stored options.
const EditingCommand *editingCommand(const QString &id)
{
    for (const EditingCommand &command : defaultEditingCommands()) {
        if (command.id == id)
            return &command;
    }
    return nullptr;
}

const QList<EditorShortcut> &reservedShortcuts()
{
    // Command is Ctrl, Option Alt. The program's own menu shortcuts and the
    // clipboard, undo and file combinations every application here uses,
    // then Ctrl+Y (this platform's other Redo) and Ctrl+Alt+T (the desktop's
    // terminal).
    const auto ctrl = [](const char *key, bool option = false, bool shift = false) {
        // Control is fixed to false and flags are compared exactly, so reserving Ctrl+Q leaves
        // Ctrl+Meta+Q free.
        return EditorShortcut {QString::fromUtf8(key), true, option, false, shift};
    };
    static const QList<EditorShortcut> reserved {ctrl("q"), ctrl("h"), ctrl("m"), ctrl(","),
        ctrl("z"), ctrl("z", false, true), ctrl("x"), ctrl("c"), ctrl("v"), ctrl("a"), ctrl("n"),
        ctrl("t"), ctrl("o"), ctrl("s"), ctrl("s", false, true), ctrl("w"), ctrl("w", false, true),
        ctrl("p"), ctrl("f"), ctrl("f", false, true), ctrl("f", true), ctrl("g"),
        ctrl("g", false, true), ctrl("e"), ctrl("l", false, true), ctrl("l", true), ctrl("h", true),
        ctrl("n", true), ctrl("[", false, true), ctrl("]", false, true), ctrl("y"),
        ctrl("t", true)};
    return reserved;
}

// ---- The preferences

EditingPreferences &EditingPreferences::shared()
{
    // Preferences put in use win. Otherwise the process's own are made on first use without a
    // suite, so their changes stay in memory and are never written to a file.
    if (EditingPreferences *preferences = InUse<EditingPreferences>::current())
        return *preferences;
    static const std::unique_ptr<EditingPreferences> process
        = std::make_unique<EditingPreferences>(std::nullopt);
    return *process;
}

QString EditingPreferences::suiteName(const QString &dataRoot)
{
    // Hashing turns a path of any length, slashes included, into a name fit for one file. The
    // path's text is hashed as given, so two spellings of one folder lead to two suites.
    return QStringLiteral("com.halvorsett.vantrel.editor.") + sha256Hex(dataRoot);
}

QString EditingPreferences::suitePath(const QString &suite)
{
    // The generic location does not include the application's name, so the path stays the same
    // whatever name the application has set.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vantrel/") + suite + QStringLiteral(".ini");
}

EditingPreferences::EditingPreferences(
    std::optional<QString> suite, NotificationCenter &notifications, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_suite(std::move(suite))
{
    load();
}

EditingPreferences::~EditingPreferences() = default;

void EditingPreferences::useLibrary(const QString &dataRoot)
{
    const QString name = suiteName(dataRoot);
    // Reloading for the same library is skipped. Preferences without a suite never match and
    // always load.
    if (m_suite == name)
        return;
    m_suite = name;
    load();
}

void EditingPreferences::load()
{
    // The previous settings go first; when there is no suite, this leaves save() with nothing to
    // write to.
    m_defaults.reset();
    std::optional<EditorOptions> stored;
    if (m_suite) {
        m_defaults = std::make_unique<QSettings>(suitePath(*m_suite), QSettings::IniFormat);
        stored = decode(m_defaults->value(QString::fromLatin1(storageKey)));
    }
    // A missing or unreadable record gives the default options. Corrections are made in memory
    // only; the file keeps its old value until the next save.
    setOptions(normalized(stored.value_or(EditorOptions {})));
}

void EditingPreferences::setOptions(const EditorOptions &options)
{
    // Loading or editing to equal options stays silent. The new value is in place before the
    // signal, so a slot that reads the options sees it.
    if (options == m_options)
        return;
    m_options = options;
    emit optionsChanged();
}

void EditingPreferences::save()
{
    if (m_defaults) {
        try {
            // The encoding runs before setValue() is entered, so when it throws, the value stored
            // earlier stays. The sync writes the file now instead of at some later turn of the
            // event loop.
            m_defaults->setValue(QString::fromLatin1(storageKey), encode(m_options));
            m_defaults->sync();
        } catch (const JsonError &) {
            // A value JSON cannot hold (a non-finite size) is not stored.
        }
    }
    // Posted on every save, even when the options did not differ or could not be stored.
    m_notifications.post(editorPreferencesChangedNotification, this);
}

void EditingPreferences::change(const std::function<void(EditorOptions &)> &edit)
{
    // Editing m_options in place would leave setOptions() comparing it with itself, and no change
    // would ever be signalled. An edit that throws also leaves the options as they were.
    EditorOptions copy = m_options;
    edit(copy);
    setOptions(copy);
    save();
}

// An override for the command wins, even one with an empty key, which is how a user takes a
// shortcut away. Without one the default applies, unless another command's override has taken it.
// Say "duplicate" is overridden to Ctrl+D and "nextOccurrence" has no override: "nextOccurrence"
// then has no shortcut, so the key never triggers both.
EditorShortcut EditingPreferences::shortcut(const EditingCommand &command) const
{
    if (const auto entry = m_options.shortcuts.constFind(command.id);
        entry != m_options.shortcuts.cend())
        return *entry;
    const EditorShortcut &fallback = command.shortcut;
    if (fallback.key.isEmpty())
        return fallback;
    const QString equivalent = EditorShortcut::keyEquivalent(fallback.key);
    for (auto entry = m_options.shortcuts.cbegin(); entry != m_options.shortcuts.cend(); ++entry) {
        // Overrides under ids the table does not know are passed over, so a leftover entry cannot
        // take a default away.
        if (entry.key() == command.id || !editingCommand(entry.key()))
            continue;
        if (EditorShortcut::keyEquivalent(entry->key) == equivalent && sameFlags(*entry, fallback))
            return {QString(), true, false, false, false};
    }
    return fallback;
}

// Gives the message to show when the choice is refused, and nothing once it is stored. An empty
// key skips the checks and is stored as an override, so the command has no shortcut instead of
// falling back to its default.
std::optional<QString> EditingPreferences::setShortcut(
    const EditorShortcut &wanted, const QString &commandID)
{
    if (!editingCommand(commandID))
        return QStringLiteral("Unknown command.");
    EditorShortcut chosen = wanted;
    chosen.key = wanted.key.toLower();
    if (!chosen.key.isEmpty()) {
        const auto isSpace = [](char32_t point) {
            return QChar::isSpace(point) || point == 0x85 || point == 0x2028 || point == 0x2029;
        };
        bool spaced = false;
        for (char32_t point : chosen.key.toUcs4())
            spaced = spaced || isSpace(point);
        // Graphemes are counted, not code units, so a letter with a combining accent passes as one
        // key. Alt or Shift alone is not enough of a modifier.
        if (graphemeCount(chosen.key) != 1 || spaced || !(chosen.command || chosen.control))
            return QStringLiteral(
                "Use one key with Ctrl or Meta. Up and Down arrows are also supported.");
        const QString equivalent = EditorShortcut::keyEquivalent(chosen.key);
        for (const EditingCommand &other : defaultEditingCommands()) {
            if (other.id == commandID)
                continue;
            // The effective shortcut counts, not the table's. With the defaults, Ctrl+D for
            // "duplicate" is refused because "nextOccurrence" has it; once that one is moved to
            // another key, Ctrl+D is free.
            const EditorShortcut effective = shortcut(other);
            if (EditorShortcut::keyEquivalent(effective.key) == equivalent
                && sameFlags(effective, chosen))
                return QStringLiteral("Already used by “%1”.").arg(other.title);
        }
        for (const EditorShortcut &reserved : reservedShortcuts()) {
            // Reserved keys are written as lower-case characters, which are their own key
            // equivalents, so they need no conversion. Ctrl+Shift+Z, for example, arrives as "z"
            // with command and shift and matches the second "z" entry.
            if (reserved.key == equivalent && sameFlags(reserved, chosen))
                return QStringLiteral(
                    "That shortcut is reserved for an existing app or system command.");
        }
    }
    change([&](EditorOptions &options) { options.shortcuts.insert(commandID, chosen); });
    return std::nullopt;
}

// ---- The stored form

EditorOptions EditingPreferences::normalized(EditorOptions options)
{
    // The finite test must come first, since clamping lets NaN through. A size of 40 becomes 32, 4
    // becomes 10, and NaN or infinity becomes 14.
    options.fontSize
        = std::isfinite(options.fontSize) ? std::clamp(options.fontSize, 10.0, 32.0) : 14.0;
    options.indentWidth = std::clamp(options.indentWidth, 1, 8);
    // The match is exact, case included: "dark" falls back to "System".
    if (options.theme != u"System" && options.theme != u"Light" && options.theme != u"Dark")
        options.theme = QStringLiteral("System");
    return options;
}

QByteArray EditingPreferences::encode(const EditorOptions &options)
{
    JsonObjectWriter shortcuts;
    for (auto entry = options.shortcuts.cbegin(); entry != options.shortcuts.cend(); ++entry)
        shortcuts.setValue(entry.key(), encodeShortcut(*entry));
    // The member names and types here must agree with decode(), which gives up the whole record
    // when a required one is missing.
    const JsonValue value = JsonObjectWriter()
                                .set("fontName", options.fontName)
                                .set("fontSize", options.fontSize)
                                .set("theme", options.theme)
                                .set("indentWidth", options.indentWidth)
                                .set("useTabs", options.useTabs)
                                .set("automaticIndent", options.automaticIndent)
                                .set("wrapSelections", options.wrapSelections)
                                .set("whitespace", options.whitespace)
                                .set("showReadingTime", options.showReadingTime)
                                .setValue("shortcuts", shortcuts.take())
                                .take();
    return writeJson(value);
}

std::optional<EditorOptions> EditingPreferences::decode(const QVariant &stored)
{
    // A key that was never stored comes back as an invalid variant, so a first run ends here and
    // gets the defaults.
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    try {
        const JsonValue value = parseJson(stored.toByteArray());
        const JsonObjectReader reader(value, "EditorOptions");
        EditorOptions options;
        options.fontName = reader.required<QString>("fontName");
        options.fontSize = reader.required<double>("fontSize");
        options.theme = reader.required<QString>("theme");
        options.indentWidth = reader.required<int>("indentWidth");
        options.useTabs = reader.required<bool>("useTabs");
        options.automaticIndent = reader.required<bool>("automaticIndent");
        options.wrapSelections = reader.required<bool>("wrapSelections");
        options.whitespace = reader.required<bool>("whitespace");
        // The one member that may be absent without the record being refused.
        options.showReadingTime = reader.optional<bool>("showReadingTime");
        const JsonValue *shortcuts = reader.find("shortcuts");
        if (!shortcuts)
            return std::nullopt;
        const JsonObjectReader entries(*shortcuts, "EditorOptions.shortcuts");
        // Ids are not checked against the table, so an override for an unknown command survives
        // loading and is written back by the next save.
        for (auto entry = entries.object().begin(); entry != entries.object().end(); ++entry)
            options.shortcuts.insert(entry->key, decodeShortcut(entry->value));
        return options;
    } catch (const JsonError &) {
        // One bad member gives up the whole record, so options are never a mix of stored and
        // default values. The stored bytes remain until the next save replaces them.
        return std::nullopt;
    }
}

} // namespace vantrel
