/*
 * Checks how editor preferences are loaded, clamped, saved and announced, and how command
 * shortcuts are accepted, refused and shown. The fixture tests write a raw value to a settings
 * file, or read one back, around an EditingPreferences on the same suite, so the stored form is
 * checked apart from the class that reads it. The other tests mostly build preferences without a
 * suite, which keeps their changes in memory. Shortcut rules are tested in tables, with a trace
 * naming the row that fails.
 */
#include "editor/EditingPreferences.h"

#include "platform/NotificationCenter.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <limits>

namespace vantrel {
namespace {

// A suite of its own per test, in the test process's own config folder.
class EditingPreferencesSuite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The running test's name keeps the suites apart, so two tests do not read each other's
        // values.
        suite = QStringLiteral("test.")
            + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Also removed before the test, since a run that was cut short may have left its file
        // behind.
        QFile::remove(EditingPreferences::suitePath(suite));
    }
    void TearDown() override { QFile::remove(EditingPreferences::suitePath(suite)); }

    // Writes the raw value without going through EditingPreferences, so malformed records can be
    // stored too. The QSettings object is local because its destructor writes pending changes out.
    void store(const QVariant &value)
    {
        QSettings settings(EditingPreferences::suitePath(suite), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(EditingPreferences::storageKey), value);
    }
    QVariant stored() const
    {
        QSettings settings(EditingPreferences::suitePath(suite), QSettings::IniFormat);
        return settings.value(QString::fromLatin1(EditingPreferences::storageKey));
    }

    QString suite;
};

// Builds the JSON record with the extra members placed before the closing brace, so a non-empty
// argument must begin with a comma. Shortcuts are not part of the fixed members; a caller that
// wants a valid record has to add them.
QByteArray storedObject(const QByteArray &members)
{
    return "{\"fontName\":\"Iosevka\",\"fontSize\":16,\"theme\":\"Dark\",\"indentWidth\":2,"
           "\"useTabs\":true,\"automaticIndent\":false,\"wrapSelections\":false,"
           "\"whitespace\":true"
        + members + "}";
}

// Begins with a comma so that it can follow the fixed members, or other added members, directly.
const QByteArray kShortcuts
    = ",\"shortcuts\":{\"comment\":{\"key\":\"g\",\"command\":true,\"option\":false,"
      "\"control\":true,\"shift\":false}}";

// Two outcomes are told apart: a readable record with a value out of range is kept and only that
// value mended, while a record that cannot be decoded is dropped as a whole in favour of the
// defaults.
TEST_F(EditingPreferencesSuite, LoadsTheStoredRecordClampedOrFallsBackToDefaults)
{
    // The same values as storedObject(kShortcuts). The two must be changed together, or the rows
    // that expect this record fail.
    EditorOptions record;
    record.fontName = QStringLiteral("Iosevka");
    record.fontSize = 16;
    record.theme = QStringLiteral("Dark");
    record.indentWidth = 2;
    record.useTabs = true;
    record.automaticIndent = false;
    record.wrapSelections = false;
    record.whitespace = true;
    record.shortcuts.insert(
        QStringLiteral("comment"), {QStringLiteral("g"), true, false, true, false});
    // Returns a copy of the record with one change, so a row states only how its result differs.
    const auto with = [&](auto change) {
        EditorOptions options = record;
        change(options);
        return options;
    };
    const EditorOptions defaults;

    struct Case
    {
        const char *what;
        QVariant value;
        EditorOptions expected;
    };
    // QByteArray::replace changes each occurrence, so the search text matters: 16 and Dark occur
    // once in the record, while replacing true turns several booleans into strings. Sizes 9.5 and
    // 40 become 10 and 32, widths 0 and 12 become 1 and 8, and an unknown theme becomes System; a
    // width of 2.5 is not rounded but rejects the record. The same JSON stored as a string instead
    // of bytes is rejected too.
    const Case cases[] = {
        {"complete record", storedObject(kShortcuts), record},
        {"reading time chosen", storedObject(",\"showReadingTime\":false" + kShortcuts),
            with([](EditorOptions &o) { o.showReadingTime = false; })},
        {"size below the range", storedObject(kShortcuts).replace("16", "9.5"),
            with([](EditorOptions &o) { o.fontSize = 10; })},
        {"size above the range", storedObject(kShortcuts).replace("16", "40"),
            with([](EditorOptions &o) { o.fontSize = 32; })},
        {"width 0", storedObject(kShortcuts).replace("\"indentWidth\":2", "\"indentWidth\":0"),
            with([](EditorOptions &o) { o.indentWidth = 1; })},
        {"width 12", storedObject(kShortcuts).replace("\"indentWidth\":2", "\"indentWidth\":12"),
            with([](EditorOptions &o) { o.indentWidth = 8; })},
        {"theme in lower case", storedObject(kShortcuts).replace("Dark", "dark"),
            with([](EditorOptions &o) { o.theme = QStringLiteral("System"); })},
        {"unknown members ignored", storedObject(",\"future\":[1,2]" + kShortcuts), record},
        {"no shortcuts member", storedObject(""), defaults},
        {"a shortcut without shift",
            storedObject(QByteArray(kShortcuts).replace(",\"shift\":false", "")), defaults},
        {"a member of the wrong type", storedObject(kShortcuts).replace("true", "\"yes\""),
            defaults},
        {"a fractional width",
            storedObject(kShortcuts).replace("\"indentWidth\":2", "\"indentWidth\":2.5"), defaults},
        {"not JSON", QByteArray("{\"fontName\":"), defaults},
        {"text, not data", QString::fromUtf8(storedObject(kShortcuts)), defaults},
        {"nothing record", QVariant(), defaults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store(c.value);
        // Created after the value is stored, because the options are checked as loaded by the
        // constructor.
        const EditingPreferences preferences(suite);
        EXPECT_EQ(preferences.options(), c.expected);
        // Loading writes nothing back.
        EXPECT_EQ(stored(), c.value);
    }
}

// Infinity is not treated as a size above the range: it gives 14, as NaN does, and not the limit
// of 32. A font name is kept even if no such font is installed.
TEST_F(EditingPreferencesSuite, NormalizingMendsNonFiniteSizesAndKeepsTheFontName)
{
    for (double size : {std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EditorOptions options;
        options.fontSize = size;
        options.fontName = QStringLiteral("Not Installed Anywhere");
        const EditorOptions normalized = EditingPreferences::normalized(options);
        EXPECT_EQ(normalized.fontSize, 14);
        EXPECT_EQ(normalized.fontName, options.fontName);
    }
}

TEST_F(EditingPreferencesSuite, SaveStoresDataAndAnnouncesEvenWhenNothingCanBeStored)
{
    EditingPreferences preferences(suite);
    int announced = 0;
    // Observes this object's announcements only, so those of other preferences are not counted.
    // The callback refers to a local counter and is therefore removed before the test ends.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        editorPreferencesChangedNotification, [&](const Notification &) { ++announced; },
        &preferences);

    preferences.change([](EditorOptions &options) {
        options.fontSize = 18;
        options.showReadingTime = false;
    });
    EXPECT_EQ(announced, 1);
    // Must be bytes: the loading test shows that the same JSON stored as text falls back to the
    // defaults.
    EXPECT_EQ(stored().typeId(), QMetaType::QByteArray);
    // A second object on the same suite reads the file back, which shows that both changed values
    // survive the round trip.
    EXPECT_EQ(EditingPreferences(suite).options(), preferences.options());

    // A size JSON cannot hold is not stored; the stored value stays.
    const QVariant before = stored();
    // JSON has no notation for infinity, so the record cannot be written. The change is still
    // announced, which takes the count from 1 to 2.
    preferences.change(
        [](EditorOptions &options) { options.fontSize = std::numeric_limits<double>::infinity(); });
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(stored(), before);

    // Without a suite (a test host) nothing is stored, and it still announces.
    EditingPreferences unstored(std::nullopt);
    int unstoredAnnounced = 0;
    const auto other = NotificationCenter::defaultCenter().addObserver(
        editorPreferencesChangedNotification, [&](const Notification &) { ++unstoredAnnounced; },
        &unstored);
    unstored.save();
    EXPECT_EQ(unstoredAnnounced, 1);
    NotificationCenter::defaultCenter().removeObserver(token);
    NotificationCenter::defaultCenter().removeObserver(other);
}

TEST(EditingPreferences, EachLibraryHasASuiteOfItsOwn)
{
    const QString first = EditingPreferences::suiteName(QStringLiteral("/data/one"));
    // The full name is spelled out so that a change in how it is derived from the path shows up
    // here; merely comparing two libraries would not reveal it.
    EXPECT_EQ(first,
        QStringLiteral("com.halvorsett.vantrel.editor."
                       "b6b60f4dd1b0e92ec461427d8c9efcbd8f8938ca2c63c2168d4578eded8f41c5"));
    EXPECT_NE(first, EditingPreferences::suiteName(QStringLiteral("/data/two")));
    // Where no program runs, the shared preferences store nothing.
    EXPECT_FALSE(EditingPreferences::shared().suite().has_value());
}

// An unknown command is reported before a bad key, as the first row shows with both wrong. A
// refused shortcut leaves the options untouched.
TEST(EditingPreferences, SetShortcutChecksInOrderAndStoresLowerCase)
{
    struct Case
    {
        const char *what;
        // The fields are, in order, key, command, option, control and shift; they appear as Ctrl,
        // Alt, Meta and Shift.
        EditorShortcut wanted;
        const char *id;
        std::optional<QString> message;
    };
    const QString oneKey
        = QStringLiteral("Use one key with Ctrl or Meta. Up and Down arrows are also supported.");
    const QString reserved
        = QStringLiteral("That shortcut is reserved for an existing app or system command.");
    // Shift alone is not enough of a modifier, but Meta without Ctrl is. Reserved shortcuts match
    // on the exact modifiers, so Ctrl+Q is refused and Ctrl+Alt+Q accepted. The accented letter is
    // two code units, an e and a combining accent, yet counts as one key. Conflicts ignore case: D
    // is refused because of a default on d.
    const Case cases[] = {
        {"unknown command before the key", {QStringLiteral("ab"), true}, "nothing",
            QStringLiteral("Unknown command.")},
        {"two letters", {QStringLiteral("ab"), true}, "comment", oneKey},
        {"a space", {QStringLiteral(" "), true}, "comment", oneKey},
        {"shift alone", {QStringLiteral("x"), false, false, false, true}, "comment", oneKey},
        {"another command's default", {QStringLiteral("D"), true}, "comment",
            QStringLiteral("Already used by “Select Next Occurrence”.")},
        {"quit", {QStringLiteral("q"), true}, "duplicate", reserved},
        {"save as", {QStringLiteral("S"), true, false, false, true}, "duplicate", reserved},
        {"reserved only with its exact modifiers", {QStringLiteral("q"), true, true}, "duplicate",
            std::nullopt},
        {"upper case with shift", {QStringLiteral("P"), true, false, false, true}, "commands",
            std::nullopt},
        {"a letter with an accent", {QStringLiteral("e\u0301"), false, false, true}, "wrap",
            std::nullopt},
        {"an arrow", {QStringLiteral("↑"), true, true}, "moveDown",
            QStringLiteral("Already used by “Add Caret Above”.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // New for each row, so a shortcut accepted in one row cannot conflict with a later one.
        EditingPreferences preferences(std::nullopt);
        const EditorOptions before = preferences.options();
        EXPECT_EQ(preferences.setShortcut(c.wanted, QString::fromUtf8(c.id)), c.message);
        if (c.message) {
            EXPECT_EQ(preferences.options(), before);
        } else {
            EditorShortcut expected = c.wanted;
            // Only the key is lowered; the modifiers are stored as given.
            expected.key = c.wanted.key.toLower();
            EXPECT_EQ(preferences.shortcut(*editingCommand(QString::fromUtf8(c.id))), expected);
        }
    }
}

// Follows one shortcut, Ctrl+Meta+G, between two commands. An entry of a command's own goes before
// any default, so a default stays hidden while another command's entry uses the same keys, and
// comes back once that entry is removed.
TEST(EditingPreferences, DefaultsYieldToAnotherCommandsEntryAndReturnWhenItGoes)
{
    EditingPreferences preferences(std::nullopt);
    const EditingCommand &all = *editingCommand(QStringLiteral("allOccurrences"));
    const EditingCommand &comment = *editingCommand(QStringLiteral("comment"));
    // Ctrl+Meta+G is Select All Occurrences' default: Toggle Comment cannot take it…
    EXPECT_EQ(preferences.setShortcut({QStringLiteral("g"), true, false, true}, comment.id),
        QStringLiteral("Already used by “Select All Occurrences”."));
    // …until that command has an entry of its own, and then its default yields.
    ASSERT_EQ(
        preferences.setShortcut({QStringLiteral("j"), true, false, true}, all.id), std::nullopt);
    ASSERT_EQ(preferences.setShortcut({QStringLiteral("g"), true, false, true}, comment.id),
        std::nullopt);
    // Removes the entry directly, without the checks of setShortcut. The command is back on its
    // default, which Toggle Comment now holds.
    preferences.change([&](EditorOptions &options) { options.shortcuts.remove(all.id); });
    // A yielded default has an empty key but still has its command flag set, so the whole value is
    // compared.
    EXPECT_EQ(preferences.shortcut(all), (EditorShortcut {QString(), true}));
    // A yielded default blocks nothing.
    EXPECT_EQ(preferences.setShortcut({QStringLiteral("g"), true, false, true}, all.id),
        QStringLiteral("Already used by “Toggle Comment”."));
    preferences.change([&](EditorOptions &options) { options.shortcuts.remove(comment.id); });
    EXPECT_EQ(preferences.shortcut(all), all.shortcut);

    // The empty key removes a shortcut; the command's own default is allowed again.
    ASSERT_EQ(preferences.setShortcut({QString(), true}, comment.id), std::nullopt);
    EXPECT_TRUE(preferences.shortcut(comment).keySequence().isEmpty());
    // The command is unbound at this point, and its own default does not count as a conflict with
    // itself.
    EXPECT_EQ(preferences.setShortcut(comment.shortcut, comment.id), std::nullopt);
    // Entries under ids the table does not know are ignored.
    preferences.change([](EditorOptions &options) {
        options.shortcuts.insert(QStringLiteral("retired"), {QStringLiteral("d"), true});
    });
    // The unknown entry also asks for Ctrl+D, yet it does not make this command's default yield.
    EXPECT_EQ(preferences.shortcut(*editingCommand(QStringLiteral("nextOccurrence"))).key, u"d");
}

TEST(EditingPreferences, KeyEquivalentsAndDisplayTexts)
{
    // Arrows are stored as visible characters but compared as the function-key code points U+F700
    // and U+F701.
    EXPECT_EQ(EditorShortcut::keyEquivalent(QStringLiteral("↑")), QString(QChar(0xF700)));
    EXPECT_EQ(EditorShortcut::keyEquivalent(QStringLiteral("↓")), QString(QChar(0xF701)));
    EXPECT_EQ(EditorShortcut::keyEquivalent(QStringLiteral("D")), u"d");

    struct Case
    {
        EditorShortcut shortcut;
        QKeySequence sequence;
    };
    // An empty key gives an empty sequence even with the command flag set, and is displayed as
    // None.
    const Case cases[] = {
        {{QStringLiteral("d"), true, false, false, true},
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {{QStringLiteral("/"), true}, QKeySequence(Qt::CTRL | Qt::Key_Slash)},
        {{QStringLiteral("↓"), true, true}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down)},
        {{QStringLiteral("↑"), true, false, true}, QKeySequence(Qt::CTRL | Qt::META | Qt::Key_Up)},
        {{QStringLiteral("["), true, true, true},
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_BracketLeft)},
        {{QString(), true}, QKeySequence()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.shortcut.keySequence(), c.sequence) << c.shortcut.key.toStdString();
        EXPECT_EQ(EditorShortcut::displayText(EditorShortcut::keyEquivalent(c.shortcut.key),
                      c.shortcut.command, c.shortcut.option, c.shortcut.control, c.shortcut.shift),
            c.sequence.isEmpty() ? QStringLiteral("None")
                                 : c.sequence.toString(QKeySequence::NativeText));
    }
    // Spelled out in full, since the loop above takes its expected text from QKeySequence and
    // would follow any change there.
    EXPECT_EQ(EditorShortcut::displayText(QString(QChar(0xF701)), true, true, false, false),
        u"Ctrl+Alt+Down");
    EXPECT_EQ(EditorShortcut::displayText(QStringLiteral("d"), true, false, false, true),
        u"Ctrl+Shift+D");
}

// Guards the command table: a default equal to a reserved shortcut would be one that setShortcut
// refuses.
TEST(EditingPreferences, TableRowsAreDistinctAndNoDefaultIsReserved)
{
    QSet<QString> ids;
    for (const EditingCommand &command : defaultEditingCommands()) {
        ids.insert(command.id);
        EXPECT_TRUE(command.shortcut.command) << command.id.toStdString();
        EXPECT_TRUE(command.selector.endsWith(':'));
        for (EditorShortcut reserved : reservedShortcuts()) {
            // Both keys go through keyEquivalent, so a difference in case or arrow notation cannot
            // hide a match. The loop variable is a copy because it is changed here.
            reserved.key = EditorShortcut::keyEquivalent(reserved.key);
            EditorShortcut fallback = command.shortcut;
            fallback.key = EditorShortcut::keyEquivalent(fallback.key);
            EXPECT_NE(reserved, fallback) << command.id.toStdString();
        }
    }
    // The set drops duplicates, so two rows sharing an id make it smaller than the table.
    EXPECT_EQ(ids.size(), defaultEditingCommands().size());
}

} // namespace
} // namespace vantrel
