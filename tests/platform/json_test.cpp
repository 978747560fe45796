/*
 * Checks the JSON codec from bytes to typed records and back. The first half feeds texts to
 * parseJson and values to writeJson, and looks at accepted grammar, error offsets, number and
 * string fidelity, and key order. The second half defines a small record family whose toJson and
 * fromJson overloads go through the object writer and reader, then breaks one field at a time to
 * see which path the error names. Helpers turn thrown JsonErrors into values, so that whole tables
 * of good and bad input can be compared in a loop.
 */
#include "platform/Json.h"

#include "support/QtPrinting.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace vantrel {

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stand in the namespace of JsonValue. The catch matters because writeJson throws for values
// such as NaN, and a failure message must not end in a second exception.
void PrintTo(const JsonValue &value, std::ostream *out)
{
    try {
        *out << writeJson(value).toStdString();
    } catch (const JsonError &) {
        *out << "<unwritable JSON value>";
    }
}

} // namespace vantrel

namespace vantrel::jsontest {

// ---- A small record family that uses every coding helper.

enum class Mode { literal, regex };

// One table serves both directions, so a name cannot be written one way and read another. A value
// without a row here cannot be encoded.
constexpr JsonEnumName<Mode> modeNames[] = {{Mode::literal, u"Literal"}, {Mode::regex, u"Regex"}};

JsonValue toJson(Mode mode)
{
    return encodeJsonEnum(mode, modeNames);
}

// Overloads cannot differ by return type alone, so the unused tag argument carries the type to
// decode.
Mode fromJson(const JsonValue &value, JsonTag<Mode>)
{
    return decodeJsonEnum(value, modeNames);
}

// The nested record: it appears in a list and as the value of a map, which is how the error paths
// get more than one step.
struct Child
{
    QUuid id;
    QString name;

    friend bool operator==(const Child &, const Child &) = default;
};

JsonValue toJson(const Child &child)
{
    JsonObjectWriter writer;
    writer.set("id", child.id).set("name", child.name);
    return writer.take();
}

Child fromJson(const JsonValue &value, JsonTag<Child>)
{
    // The name given here becomes the prefix of error messages, as in "Child: ...", when this is
    // the outermost record; nested in a Record, just the path is extended.
    JsonObjectReader reader(value, "Child");
    // Braces evaluate their elements from left to right, so a bad id is reported before a bad
    // name.
    return Child {reader.required<QUuid>("id"), reader.required<QString>("name")};
}

// One field for each kind of value the helpers handle. Equality compares all fields, so a field
// that toJson or fromJson forgets shows up in the round trip as soon as the sample gives it a
// value other than its default.
struct Record
{
    QUuid id;
    QString title;
    int count = 0;
    qint64 size = 0;
    double ratio = 0;
    bool pinned = false;
    QDateTime createdAt;
    std::optional<QDateTime> seenAt; // counted from 1970
    QByteArray data;
    QStringList tags;
    std::optional<QUuid> parentID;
    std::optional<QString> note;
    Mode mode = Mode::literal;
    QList<Child> children;
    QHash<QUuid, Child> states;
    QSet<QUuid> hidden;

    friend bool operator==(const Record &, const Record &) = default;
};

// The order of the calls is the order of the keys in unsorted output. createdAt counts from the
// default epoch and seenAt from 1970, so fromJson must name the same epoch for the same key. Empty
// optionals are left out, whether passed to set, setOptional or setDate.
JsonValue toJson(const Record &record)
{
    JsonObjectWriter writer;
    writer.set("id", record.id)
        .set("title", record.title)
        .set("count", record.count)
        .set("size", record.size)
        .set("ratio", record.ratio)
        .set("pinned", record.pinned)
        .set("createdAt", record.createdAt)
        .setDate("seenAt", record.seenAt, unixDateEpoch)
        .set("data", record.data)
        .set("tags", record.tags)
        .set("parentID", record.parentID)
        .setOptional("note", record.note)
        .set("mode", record.mode)
        .set("children", record.children)
        .set("states", record.states)
        .set("hidden", record.hidden);
    return writer.take();
}

// Reads the fields one after another, and the first one that fails decides the error. A required
// field refuses both a missing key and null; valueOr gives its default for either, and optional
// gives an empty value.
Record fromJson(const JsonValue &value, JsonTag<Record>)
{
    JsonObjectReader reader(value, "Record");
    Record record;
    record.id = reader.required<QUuid>("id");
    record.title = reader.required<QString>("title");
    record.count = reader.required<int>("count");
    record.size = reader.required<qint64>("size");
    record.ratio = reader.required<double>("ratio");
    record.pinned = reader.valueOr("pinned", false);
    record.createdAt = reader.requiredDate("createdAt");
    // The epoch must match the one in toJson, or the date would come back shifted by 978307200
    // seconds.
    record.seenAt = reader.optionalDate("seenAt", unixDateEpoch);
    record.data = reader.valueOr<QByteArray>("data", {});
    record.tags = reader.valueOr<QStringList>("tags", {});
    record.parentID = reader.optional<QUuid>("parentID");
    record.note = reader.optional<QString>("note");
    record.mode = reader.required<Mode>("mode");
    record.children = reader.valueOr<QList<Child>>("children", {});
    record.states = reader.valueOr<QHash<QUuid, Child>>("states", {});
    record.hidden = reader.valueOr<QSet<QUuid>>("hidden", {});
    // A rule of the record and not of the type: -1 is a valid int. Going through the reader puts
    // the record and key into the message, "Record: count: must not be negative".
    if (record.count < 0)
        reader.fail("count", QStringLiteral("must not be negative"));
    return record;
}

// Spelled in lower case here but written in upper case by the encoder, so the tests expect
// E621E1F8 and so on.
const QUuid idA = QUuid::fromString(QLatin1String("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
const QUuid idB = QUuid::fromString(QLatin1String("0a0b0c0d-1111-4222-8333-444455556666"));

// Values near the edges of what each type can hold: the largest int64, a fraction with no exact
// binary form, a date 5 ms before 1970, and bytes that are not text. note stays unset, so the
// round trip also covers an absent optional.
Record sampleRecord()
{
    Record record;
    record.id = idA;
    record.title = QStringLiteral("Notes — draft 😀");
    record.count = 3;
    record.size = std::numeric_limits<qint64>::max();
    record.ratio = 0.1;
    record.pinned = true;
    record.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    record.seenAt = QDateTime::fromMSecsSinceEpoch(-5, Qt::UTC);
    // The length is given because the first byte is NUL; without it the array would come out
    // empty.
    record.data = QByteArray("\x00\xff\x10 bytes", 9);
    record.tags = {QStringLiteral("a"), QStringLiteral("b")};
    record.parentID = idB;
    record.mode = Mode::regex;
    record.children = {Child {idB, QStringLiteral("child")}};
    // idA is listed first although idB sorts first, and a hash has no order of its own; the order
    // checked later has to come from the encoder.
    record.states
        = {{idA, Child {idA, QStringLiteral("x")}}, {idB, Child {idB, QStringLiteral("y")}}};
    record.hidden = {idA, idB};
    return record;
}

// Returns the bytes of a fixture. A file that does not open marks the test as failed but does not
// stop it. The fatal macros cannot be used here, since they need a function that returns void.
QByteArray readFixture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot open " << path.toStdString();
    return file.readAll();
}

// Turns parsing into a value: nullopt means accepted, otherwise the message. Callers therefore
// read !error as "accepted". Exceptions other than JsonError pass through and fail the test.
std::optional<QString> parseError(QByteArrayView bytes)
{
    try {
        parseJson(bytes);
        return std::nullopt;
    } catch (const JsonError &error) {
        return error.userMessage();
    }
}

// Decodes a Record and returns the error message, or a marker in angle brackets, so that accepted
// and refused rows share one expected column. The input ends at its first NUL.
QString decodeError(const char *json)
{
    try {
        decodeJsonDocument<Record>(json);
    } catch (const JsonError &error) {
        return error.userMessage();
    }
    return QStringLiteral("<accepted>");
}

// ---- The public parsing suite

// Documents the grammar leaves to the parser, and what this codec decides.
const std::map<QString, bool> implementationDefinedDecisions = {
    // Too large for a finite double: refused. Too small: zero.
    {"i_number_double_huge_neg_exp.json", true},
    {"i_number_huge_exp.json", false},
    {"i_number_neg_int_huge_exp.json", false},
    {"i_number_pos_double_huge_exp.json", false},
    {"i_number_real_neg_overflow.json", false},
    {"i_number_real_pos_overflow.json", false},
    {"i_number_real_underflow.json", true},
    // Integers beyond 64 bits become doubles.
    {"i_number_too_big_neg_int.json", true},
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    // \u escapes of lone surrogates are kept as those UTF-16 units.
    {"i_object_key_lone_2nd_surrogate.json", true},
    {"i_string_1st_surrogate_but_2nd_missing.json", true},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", true},
    {"i_string_incomplete_surrogate_and_escape_valid.json", true},
    {"i_string_incomplete_surrogate_pair.json", true},
    {"i_string_incomplete_surrogates_escape_valid.json", true},
    {"i_string_invalid_lonely_surrogate.json", true},
    {"i_string_invalid_surrogate.json", true},
    {"i_string_inverted_surrogates_U+1D11E.json", true},
    {"i_string_lone_second_surrogate.json", true},
    // Bytes that are not strict UTF-8 (and UTF-16 input, and a BOM) are refused.
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_string_UTF-8_invalid_sequence.json", false},
    {"i_string_UTF8_surrogate_U+D800.json", false},
    {"i_string_invalid_utf-8.json", false},
    {"i_string_iso_latin_1.json", false},
    {"i_string_lone_utf8_continuation_byte.json", false},
    {"i_string_not_in_unicode_range.json", false},
    {"i_string_overlong_sequence_2_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes_null.json", false},
    {"i_string_truncated-utf-8.json", false},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_structure_UTF-8_BOM_empty_object.json", false},
    // Within the depth limit of 512.
    {"i_structure_500_nested_arrays.json", true},
};

TEST(JsonParsingSuite, AcceptsValidRejectsInvalidAndDecidesTheRestConsistently)
{
    const QDir dir(test::fixturePath(QStringLiteral("json-parsing")));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Without this an absent or emptied fixture directory would pass, as the loop would have
    // nothing to check.
    ASSERT_GT(files.size(), 200);
    int implementationDefined = 0;
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = readFixture(dir.filePath(name));
        const std::optional<QString> error = parseError(bytes);
        // The prefix of the file name states the verdict: y_ must be accepted, n_ must be refused,
        // and the rest is looked up in the table above.
        if (name.startsWith(QLatin1String("y_"))) {
            EXPECT_FALSE(error) << error.value_or(QString()).toStdString();
            if (!error) {
                // Whatever is accepted writes, reads back equal, and writes the same again.
                const JsonValue value = parseJson(bytes);
                const QByteArray written = writeJson(value);
                const JsonValue reparsed = parseJson(written);
                // The round trip compares values and not source bytes, since white space, escapes
                // and number spelling may change on the first write. The second write must then
                // repeat the first byte for byte.
                EXPECT_EQ(reparsed, value) << written.toStdString();
                EXPECT_EQ(writeJson(reparsed), written);
            }
        } else if (name.startsWith(QLatin1String("n_"))) {
            // Fatal because the next lines look into the optional.
            ASSERT_TRUE(error);
            EXPECT_FALSE(error->isEmpty());
            EXPECT_TRUE(error->contains(QLatin1String("at byte"))) << error->toStdString();
        } else {
            ++implementationDefined;
            const auto decision = implementationDefinedDecisions.find(name);
            // Fatal because the iterator is dereferenced next; a fixture without a row in the
            // table ends the test here.
            ASSERT_NE(decision, implementationDefinedDecisions.end()) << "no decision recorded";
            // The table stores true for accepted, hence the negation.
            EXPECT_EQ(!error, decision->second) << error.value_or(QString()).toStdString();
            EXPECT_EQ(parseError(bytes), error) << "decided differently the second time";
        }
    }
    // Every such file was found in the table and file names are unique, so equal counts also prove
    // that no row is left without its file.
    EXPECT_EQ(implementationDefined, int(implementationDefinedDecisions.size()));
}

// ---- Parser rules

struct ParseCase
{
    const char *name;
    // A byte array and not a C string, because one row holds a NUL and others are built at run
    // time.
    QByteArray json;
    bool accepted;
    qsizetype errorOffset = -1; // checked when >= 0
};

TEST(JsonParser, StrictGrammarTable)
{
    // 512 levels are the most allowed by default. In the deeper text the 513th bracket, at offset
    // 512, is the one refused.
    const QByteArray deep512 = QByteArray(512, '[') + QByteArray(512, ']');
    const QByteArray deep513 = QByteArray(513, '[') + QByteArray(513, ']');
    // The offset points at the byte that cannot continue the text, as in [1,2,] where it is the
    // bracket at 5. For a malformed number, word, escape or UTF-8 sequence it is often where that
    // item starts: [01] gives 1. Range is judged on the whole number: 0.0000001e317 is 1e310 and
    // too large, while 0.0000001e315 is 1e308 and fits.
    const ParseCase cases[] = {
        {"top-level scalar", "  42 ", true},
        {"empty", "", false, 0},
        {"only whitespace", " \n\t\r ", false, 5},
        {"trailing comma in array", "[1,2,]", false, 5},
        {"trailing comma in object", R"({"a":1,})", false, 7},
        {"line comment", "[1] // x", false, 4},
        {"block comment", "/* x */ [1]", false, 0},
        {"leading zero", "[01]", false, 1},
        {"negative leading zero", "[-01]", false, 1},
        {"plus sign", "[+1]", false, 1},
        {"bare fraction", "[.5]", false, 1},
        {"dot without digits", "[1.]", false, 3},
        {"exponent without digits", "[1e]", false, 3},
        {"NaN", "[NaN]", false, 1},
        {"Infinity", "[Infinity]", false, 1},
        {"negative Infinity", "[-Infinity]", false, 1},
        {"single quotes", "['a']", false, 1},
        {"unquoted key", "{a:1}", false, 1},
        {"raw tab in string", "[\"a\tb\"]", false, 3},
        {"raw newline in string", "[\"a\nb\"]", false, 3},
        {"raw NUL in string", QByteArray("[\"a\0b\"]", 7), false, 3},
        {"invalid escape", R"(["\x41"])", false, 2},
        {"short unicode escape", R"(["\u12"])", false, 2},
        {"non-hex unicode escape", R"(["\u12G4"])", false, 2},
        {"escaped slash", R"(["a\/b"])", true},
        {"overlong NUL", "[\"\xC0\x80\"]", false, 2},
        {"overlong slash", "[\"\xE0\x80\xAF\"]", false, 2},
        {"overlong four bytes", "[\"\xF0\x80\x80\xAF\"]", false, 2},
        {"UTF-8 encoded surrogate", "[\"\xED\xA0\x80\"]", false, 2},
        {"above U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false, 2},
        {"lone continuation byte", "[\"a\x80\"]", false, 3},
        {"truncated sequence at end of string", "[\"\xE2\x82\"]", false, 2},
        {"largest code point", "[\"\xF4\x8F\xBF\xBF\"]", true},
        {"U+FFFF", "[\"\xEF\xBF\xBF\"]", true},
        {"byte order mark", "\xEF\xBB\xBF{}", false, 0},
        {"trailing garbage", "[1] x", false, 4},
        {"two values", "1 2", false, 2},
        {"unterminated string", "[\"abc", false, 1},
        {"unterminated array", "[1,", false, 3},
        {"unterminated object", R"({"a":1)", false, 6},
        {"missing colon", R"({"a" 1})", false, 5},
        {"non-string key", "{1:1}", false, 1},
        {"capitalised literal", "[True]", false, 1},
        {"truncated literal", "[nul]", false, 1},
        {"depth 512", deep512, true},
        {"depth 513", deep513, false, 512},
        {"number overflow", "[1e999]", false, 1},
        {"negative number overflow", "[-1e309]", false, 1},
        {"huge exponent with leading zeros", "[0.0000001e317]", false, 1},
        {"large but finite", "[0.0000001e315]", true},
        {"underflow to zero", "[1e-999]", true},
        {"zero with huge exponent", "[0e99999999999]", true},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> error = parseError(c.json);
        EXPECT_EQ(!error, c.accepted) << error.value_or(QString()).toStdString();
        if (error && c.errorOffset >= 0) {
            // parseError keeps just the message, so the text is parsed again to get at the offset.
            try {
                parseJson(c.json);
            } catch (const JsonError &e) {
                EXPECT_EQ(e.byteOffset(), c.errorOffset) << e.userMessage().toStdString();
            }
        }
    }
}

TEST(JsonParser, DeepNestingIsAnErrorNotAStackOverflow)
{
    // One stack frame for each of a million brackets could exhaust the stack; the depth limit has
    // to refuse the text long before that.
    const QByteArray arrays(1000000, '[');
    const std::optional<QString> error = parseError(arrays);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QLatin1String("nesting deeper than 512"))) << error->toStdString();

    // The same for objects, whose nesting passes through a key and a colon on each level.
    QByteArray objects;
    for (int i = 0; i < 100000; ++i)
        objects += R"({"a":)";
    EXPECT_TRUE(parseError(objects));

    JsonParseOptions shallow;
    // Containers count towards the depth and the number inside does not: [[1]] has depth 2 and
    // passes, [[[1]]] has 3.
    shallow.maxDepth = 2;
    EXPECT_NO_THROW(parseJson("[[1]]", shallow));
    EXPECT_THROW(parseJson("[[[1]]]", shallow), JsonError);
}

TEST(JsonParser, NumbersKeepIntegersExact)
{
    const JsonValue max = parseJson("9223372036854775807");
    // The kind is checked before the value is read, since reading a value as the wrong kind
    // throws.
    ASSERT_TRUE(max.isInteger());
    EXPECT_EQ(max.toInteger(), std::numeric_limits<qint64>::max());

    const JsonValue min = parseJson("-9223372036854775808");
    ASSERT_TRUE(min.isInteger());
    EXPECT_EQ(min.toInteger(), std::numeric_limits<qint64>::min());

    // One past either end becomes a double.
    const JsonValue twoTo63 = parseJson("9223372036854775808");
    ASSERT_TRUE(twoTo63.isDouble());
    // 2^63 is a power of two, so the double holds it exactly.
    EXPECT_EQ(twoTo63.toDouble(), 9223372036854775808.0);
    EXPECT_TRUE(parseJson("-9223372036854775809").isDouble());
    EXPECT_TRUE(parseJson("18446744073709551616").isDouble());

    // A fraction or an exponent makes the number a double, even where its value is whole.
    EXPECT_TRUE(parseJson("1.0").isDouble());
    EXPECT_TRUE(parseJson("1e2").isDouble());
    EXPECT_EQ(parseJson("1E2").toDouble(), 100.0);
    EXPECT_EQ(parseJson("0.1").toDouble(), 0.1);
    EXPECT_EQ(parseJson("-2.5e-3").toDouble(), -0.0025);

    // "-0" keeps its sign as a double; "0" is the integer zero.
    const JsonValue negativeZero = parseJson("-0");
    ASSERT_TRUE(negativeZero.isDouble());
    EXPECT_TRUE(std::signbit(negativeZero.toDouble()));
    EXPECT_TRUE(parseJson("0").isInteger());
    // Underflow keeps the sign too: the result is -0, not 0.
    EXPECT_TRUE(std::signbit(parseJson("-1e-999").toDouble()));
}

TEST(JsonParser, StringsDecodeEscapesAndUtf8)
{
    EXPECT_EQ(
        parseJson(R"("a\"b\\c\/d\b\f\n\r\t")").toString(), QStringLiteral("a\"b\\c/d\b\f\n\r\t"));
    // The NUL must survive as a string of one unit; it neither ends the string nor vanishes.
    EXPECT_EQ(parseJson(R"("\u0000")").toString(), QString(QChar(0)));
    EXPECT_EQ(parseJson(R"("\u00e9\u00E9")").toString(), QStringLiteral("éé"));
    EXPECT_EQ(parseJson(R"("\ud83d\ude00")").toString(), QStringLiteral("😀"));
    EXPECT_EQ(parseJson("\"caf\xC3\xA9 \xF0\x9F\x98\x80\"").toString(), QStringLiteral("café 😀"));
    // Escapes and raw UTF-8 in one string (the general path).
    EXPECT_EQ(parseJson("\"\xC3\xA9\\n\xF0\x9F\x98\x80\"").toString(), QStringLiteral("é\n😀"));
    // A lone surrogate escape is kept as that unit.
    const QString lone = parseJson(R"("a\udc00b")").toString();
    // Fatal because the next line indexes the string.
    ASSERT_EQ(lone.size(), 3);
    EXPECT_EQ(lone[1].unicode(), 0xDC00);
    // A long ASCII string crosses the eight-byte scanning.
    const QByteArray longText(1000, 'x');
    EXPECT_EQ(parseJson('"' + longText + '"').toString(), QString::fromLatin1(longText));
    // A control byte after 1000 plain ones must still be noticed; scanning several bytes at once
    // may not skip the check on the tail.
    EXPECT_TRUE(parseError('"' + longText + "\x01\""));
}

TEST(JsonParser, DuplicateKeysKeepTheLastValueAtTheFirstPosition)
{
    // The second a replaces the value but keeps the first one's place, so a stays ahead of x and
    // the object has two members.
    const JsonValue value = parseJson(R"({"a":"b","x":1,"a":"c"})");
    const JsonObject &object = value.toObject();
    ASSERT_EQ(object.size(), 2);
    EXPECT_EQ(object.members()[0].key, QStringLiteral("a"));
    EXPECT_EQ(object.members()[0].value, JsonValue("c"));
    EXPECT_EQ(writeJson(value), QByteArray(R"({"a":"c","x":1})"));

    // Past the small-object path too.
    QByteArray big = "{";
    // The keys k0 to k19 come twice. k5 is first written with 5 and later with 25, so it ends as
    // 25 and still stands at index 5.
    for (int i = 0; i < 40; ++i)
        big += QByteArray("\"k") + QByteArray::number(i % 20) + "\":" + QByteArray::number(i) + ",";
    big += "\"end\":true}";
    const JsonObject bigObject = parseJson(big).toObject();
    // Twenty distinct keys and the closing end make 21.
    ASSERT_EQ(bigObject.size(), 21);
    EXPECT_EQ(bigObject.members()[5].key, QStringLiteral("k5"));
    EXPECT_EQ(bigObject.value("k5"), JsonValue(25));
    EXPECT_EQ(bigObject.members().back().key, QStringLiteral("end"));
}

// ---- Writer

TEST(JsonWriter, DoublesAreShortestRoundTrip)
{
    const std::pair<double, const char *> cases[] = {
        {0.1, "0.1"},
        {1.5, "1.5"},
        {100.0, "100"},
        {-0.0, "-0"},
        {1e100, "1e+100"},
        {1e-7, "1e-07"},
        {1.0 / 3.0, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {9223372036854775808.0, "9223372036854775808"},
        {726000000.123, "726000000.123"},
    };
    for (const auto &[number, expected] : cases) {
        SCOPED_TRACE(expected);
        const QByteArray written = writeJson(JsonValue(number));
        EXPECT_EQ(written, QByteArray(expected));
        const double back = parseJson(written).toDouble();
        // Compares bits, because == would let -0.0 pass for 0.0.
        EXPECT_EQ(std::bit_cast<quint64>(back), std::bit_cast<quint64>(number));
    }

    // Every finite bit pattern survives a write and a parse exactly.
    std::mt19937_64 random(20240601);
    // The generator's 64 random bits are taken as a double, which spreads the samples over all
    // exponents, subnormal numbers included. The fixed seed repeats the same numbers on every run.
    for (int i = 0; i < 100000; ++i) {
        const double number = std::bit_cast<double>(random());
        // Bit patterns with all exponent bits set are infinities or NaN and have no JSON form.
        if (!std::isfinite(number))
            continue;
        const double back = parseJson(writeJson(JsonValue(number))).toDouble();
        // Fatal, so a broken round trip does not print thousands of failures.
        ASSERT_EQ(std::bit_cast<quint64>(back), std::bit_cast<quint64>(number)) << number;
    }
}

TEST(JsonWriter, IntegersAreExactAndNonFiniteNumbersRefuse)
{
    EXPECT_EQ(writeJson(JsonValue(std::numeric_limits<qint64>::max())),
        QByteArray("9223372036854775807"));
    EXPECT_EQ(writeJson(JsonValue(std::numeric_limits<qint64>::min())),
        QByteArray("-9223372036854775808"));
    EXPECT_EQ(writeJson(JsonValue(quint64(42))), QByteArray("42"));
    // Unsigned values fit as long as they do not exceed the int64 maximum. This one does, and the
    // constructor throws instead of wrapping to -1.
    EXPECT_THROW(JsonValue(std::numeric_limits<quint64>::max()), JsonError);

    for (double number : {std::nan(""), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(writeJson(JsonValue(number)), JsonError);
        // The bad number sits two levels down, so the refusal must also come out of nested
        // containers.
        EXPECT_THROW(writeJson(JsonValue(JsonArray {1, JsonObject {{"n", number}}})), JsonError);
    }
}

TEST(JsonWriter, EscapesOnlyWhatItMust)
{
    // Quote, backslash and control characters have to be escaped. The slash, DEL and U+2028 stay
    // as they are, although some writers escape them.
    QString text = QStringLiteral("q\"b\\s/ \b\f\n\r\t");
    text += QChar(0x01);
    text += QChar(0x1F);
    text += QChar(0x7F);
    text += QStringLiteral("é€😀\u2028");
    const QByteArray expected = "\"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001\\u001f\x7F"
                                "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x80\xA8\"";
    EXPECT_EQ(writeJson(JsonValue(text)), expected);
    EXPECT_EQ(parseJson(expected).toString(), text);

    // Lone surrogates have no UTF-8 form: escaped, and read back unchanged.
    QString lone;
    lone += QChar(0xD800);
    lone += QLatin1Char('x');
    lone += QChar(0xDFFF);
    lone += QChar(0xDBFF); // at the very end
    EXPECT_EQ(writeJson(JsonValue(lone)), QByteArray(R"("\ud800x\udfff\udbff")"));
    EXPECT_EQ(parseJson(writeJson(JsonValue(lone))).toString(), lone);

    // Long strings cross the writer's chunks, including a pair split across a boundary.
    QString longText(4095, QLatin1Char('a'));
    longText += QStringLiteral("😀");
    longText += QString(10000, QChar(0x00E9));
    const JsonValue longValue(longText);
    EXPECT_EQ(parseJson(writeJson(longValue)).toString(), longText);
}

TEST(JsonWriter, SortedKeysFollowUtf8ByteOrder)
{
    JsonObject object;
    // Insertion order differs from sorted order; "\uFF01" sorts before "😀" in
    // UTF-8 (and code point) order but after it in UTF-16 unit order.
    object.insert(QStringLiteral("😀"), 1);
    object.insert(QStringLiteral("\uFF01"), 2);
    object.insert(QStringLiteral("b"), 3);
    object.insert(QStringLiteral("B"), 4);
    // The inner keys are out of order too, since sorting has to apply at each depth.
    object.insert(QStringLiteral("a"), JsonObject {{"z", 1}, {"y", 2}});
    object.insert(QStringLiteral("ab"), 5);
    const JsonValue value(object);

    // B (0x42) comes before a (0x61), and a before ab because it is a prefix. The comparison is by
    // bytes, without regard to language or case.
    EXPECT_EQ(writeJson(value, {.sortedKeys = true}),
        QByteArray("{\"B\":4,\"a\":{\"y\":2,\"z\":1},\"ab\":5,\"b\":3,\"\xEF\xBC\x81\":2,"
                   "\"\xF0\x9F\x98\x80\":1}"));
    // Without the option members keep insertion order, in the nested object too.
    EXPECT_EQ(writeJson(value),
        QByteArray("{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBC\x81\":2,\"b\":3,\"B\":4,"
                   "\"a\":{\"z\":1,\"y\":2},\"ab\":5}"));
}

TEST(JsonWriter, PrettyOutputParsesBackEqual)
{
    const JsonValue value = parseJson(R"({"b":[1,{"c":null},[]],"a":{},"d":"x"})");
    const QByteArray pretty = writeJson(value, {.sortedKeys = true, .pretty = true});
    // Two spaces for each level and a space on both sides of the colon. Empty containers stay on
    // one line, and no line break follows the last brace.
    EXPECT_EQ(pretty,
        QByteArray("{\n"
                   "  \"a\" : {},\n"
                   "  \"b\" : [\n"
                   "    1,\n"
                   "    {\n"
                   "      \"c\" : null\n"
                   "    },\n"
                   "    []\n"
                   "  ],\n"
                   "  \"d\" : \"x\"\n"
                   "}"));
    EXPECT_EQ(parseJson(pretty), value);
}

// Plain ASCII runs are written several units at a time: a unit that needs
// another form, at every place in and around such a run, is still written
// as alone.
TEST(JsonWriter, EveryUnitKeepsItsFormInsideLongPlainRuns)
{
    struct Case
    {
        QString unit;
        QByteArray written;
    };
    // The units sit on both sides of the limits where the written form changes: 0x1F and 0x20,
    // 0x7F and 0x80. U+0100 and U+8000 have a zero low byte, and U+7FFF and U+8000 differ in the
    // top bit, cases that a test on several packed units could misjudge.
    const Case cases[] = {
        {QStringLiteral("\""), R"(\")"},
        {QStringLiteral("\\"), R"(\\)"},
        {QStringLiteral("\n"), R"(\n)"},
        {QString(QChar(0x1F)), R"(\u001f)"},
        {QString(QChar(0x20)), " "},
        {QString(QChar(0x7E)), "~"},
        {QString(QChar(0x7F)), "\x7F"},
        {QString(QChar(0x80)), "\xC2\x80"},
        {QString(QChar(0x100)), "\xC4\x80"},
        {QString(QChar(0x7FFF)), "\xE7\xBF\xBF"},
        {QString(QChar(0x8000)), "\xE8\x80\x80"},
        {QString(QChar(0xFFFF)), "\xEF\xBF\xBF"},
        {QString(QChar(0xDC00)), R"(\udc00)"},
        {QStringLiteral("😀"), "\xF0\x9F\x98\x80"},
    };
    for (const Case &c : cases) {
        // The padding is 24 units in total, so the special unit visits 25 places: the start, the
        // end and each position within a block. Different letters before and after it would expose
        // units copied to the wrong side.
        for (int place = 0; place <= 24; ++place) {
            const QString text
                = QString(place, QLatin1Char('a')) + c.unit + QString(24 - place, QLatin1Char('b'));
            const QByteArray expected = '"' + QByteArray(place, 'a') + c.written
                + QByteArray(24 - place, 'b') + '"';
            EXPECT_EQ(writeJson(JsonValue(text)), expected) << c.written.constData() << " at " << place;
        }
    }
}

TEST(JsonWriter, WritingIntoABufferReplacesWhatItHeld)
{
    const JsonValue longValue(QString(100000, QLatin1Char('x')));
    const JsonValue shortValue(JsonArray {1, QStringLiteral("y")});
    QByteArray out;
    // The long text goes first, so that leftovers would show after the short one if the buffer
    // were not cut.
    writeJson(longValue, out);
    EXPECT_EQ(out, writeJson(longValue));
    writeJson(shortValue, out, {.pretty = true});
    EXPECT_EQ(out, writeJson(shortValue, {.pretty = true}));

    // A buffer another array shares is not written through.
    const QByteArray shared = out;
    writeJson(longValue, out);
    EXPECT_EQ(shared, writeJson(shortValue, {.pretty = true}));

    // A value that cannot be written leaves the buffer empty.
    EXPECT_THROW(writeJson(JsonValue(JsonArray {std::nan("")}), out), JsonError);
    EXPECT_TRUE(out.isEmpty());
}

TEST(JsonValue, EqualityComparesNumbersByValueAndIgnoresMemberOrder)
{
    EXPECT_EQ(JsonValue(1), JsonValue(1.0));
    EXPECT_EQ(JsonValue(0), JsonValue(-0.0));
    EXPECT_NE(JsonValue(1), JsonValue(1.5));
    // The integer is 2^63 - 1 and the double 2^63. Converting the integer to a double would round
    // it up and make them equal, so the comparison must be exact.
    EXPECT_NE(JsonValue(std::numeric_limits<qint64>::max()), JsonValue(9223372036854775808.0));
    // Equality by value is limited to numbers: a bool or a string never equals the number it
    // resembles.
    EXPECT_NE(JsonValue(1), JsonValue(true));
    EXPECT_NE(JsonValue("1"), JsonValue(1));
    // Members compare by key and elements by position, as the array case below shows.
    EXPECT_EQ(parseJson(R"({"a":1,"b":[2]})"), parseJson(R"({"b":[2],"a":1})"));
    EXPECT_NE(parseJson(R"({"a":1})"), parseJson(R"({"a":1,"b":2})"));
    EXPECT_NE(parseJson("[1,2]"), parseJson("[2,1]"));

    JsonValue text("x");
    try {
        // Reading a value as the wrong kind throws and names both kinds; it does not convert or
        // fall back to zero.
        text.toInteger();
        FAIL() << "no error";
    } catch (const JsonError &error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("expected an integer, found a string"));
    }
}

// ---- Record coding

TEST(JsonRecords, RoundTripWithEveryHelper)
{
    const Record record = sampleRecord();
    // Sorted keys differ from the order in which fromJson reads, so this also shows that decoding
    // does not depend on member order.
    const QByteArray bytes = encodeJsonDocument(record, {.sortedKeys = true});
    EXPECT_EQ(decodeJsonDocument<Record>(bytes), record);

    const JsonObject object = encodeJson(record).toObject();
    EXPECT_EQ(object.value("id"), JsonValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(object.value("size"), JsonValue(std::numeric_limits<qint64>::max()));
    // 1700000000.123 seconds since 1970 less 978307200 gives 721692800.123.
    EXPECT_EQ(object.value("createdAt"), JsonValue(721692800.123));
    // Counted from 1970: 5 ms before it is -0.005.
    EXPECT_EQ(object.value("seenAt"), JsonValue(-0.005));
    EXPECT_EQ(object.value("data"), JsonValue("AP8QIGJ5dGVz"));
    EXPECT_EQ(object.value("mode"), JsonValue("Regex"));
    // UUID-keyed maps are flat [key, value, …] arrays, in key order.
    const JsonArray &states = object.value("states").toArray();
    // Two entries give four elements; fatal because they are indexed below.
    ASSERT_EQ(states.size(), 4u);
    // idB sorts before idA, and the output follows that and not the hash order. This keeps the
    // text the same from run to run.
    EXPECT_EQ(states[0], JsonValue("0A0B0C0D-1111-4222-8333-444455556666"));
    EXPECT_EQ(states[1].toObject().value("name"), JsonValue("y"));
    EXPECT_EQ(states[2], JsonValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    // Sets use the same order by key.
    EXPECT_EQ(object.value("hidden"),
        JsonValue(JsonArray {
            "0A0B0C0D-1111-4222-8333-444455556666", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}));
}

TEST(JsonRecords, AbsentOptionalsAreOmittedAndNullReadsAsAbsent)
{
    Record record = sampleRecord();
    record.parentID.reset();
    record.note.reset();
    record.seenAt.reset();
    const JsonObject object = encodeJson(record).toObject();
    EXPECT_FALSE(object.contains("parentID"));
    EXPECT_FALSE(object.contains("note"));
    EXPECT_FALSE(object.contains("seenAt"));
    EXPECT_EQ(decodeJson<Record>(JsonValue(object)), record);

    // Nulls go in by hand because the encoder leaves empty optionals out. seenAt stays missing, so
    // both forms of absence are read in one record.
    JsonObject withNulls = object;
    withNulls.insert(QStringLiteral("parentID"), nullptr);
    withNulls.insert(QStringLiteral("note"), nullptr);
    // This replaces the true from the sample, and null then reads as the default, false. Hence the
    // change to the expected record below.
    withNulls.insert(QStringLiteral("pinned"), nullptr);
    // Keys that no field asks for are ignored, not refused.
    withNulls.insert(QStringLiteral("unknownKey"), JsonArray {1, 2});
    Record expected = record;
    expected.pinned = false;
    EXPECT_EQ(decodeJson<Record>(JsonValue(withNulls)), expected);

    // Inside an array an empty optional is null.
    const QList<std::optional<int>> list {1, std::nullopt};
    EXPECT_EQ(writeJson(encodeJson(list)), QByteArray("[1,null]"));
    EXPECT_EQ(decodeJsonDocument<QList<std::optional<int>>>("[1,null]"), list);
}

// A valid record with one field replaced.
QByteArray withField(const char *key, const char *value)
{
    // Works on the encoded object and not on a Record, since values of the wrong type could not be
    // stored in the struct.
    JsonObject object = encodeJson(sampleRecord()).toObject();
    // The value is JSON text, so a string needs its own quotes. A null pointer removes the key,
    // which differs from the text null.
    if (value)
        object.insert(QString::fromUtf8(key), parseJson(value));
    else
        object.remove(key);
    return writeJson(JsonValue(object));
}

TEST(JsonRecords, WrongInputIsRejectedNamingTheKey)
{
    const QByteArray validChild = R"({"id":"0A0B0C0D-1111-4222-8333-444455556666","name":"n"})";
    // Differs from the valid child in the braces around its id, so the error can come from nothing
    // else.
    const QByteArray badChild = R"({"id":"{0A0B0C0D-1111-4222-8333-444455556666}","name":"n"})";
    // Each row puts one value into an otherwise valid record, so the message must stem from that
    // field. Index steps count the flat array: the repeated map key is element 2, after one key
    // and one value, and is a duplicate although its letters differ in case. A bad map key is
    // named by index, while a bad map value is named by its key, as in states[0A0B...].name.
    const struct
    {
        const char *name;
        const char *key;
        QByteArray value; // empty: key removed
        QString expected;
    } cases[] = {
        {"lower-case UUID", "id", R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")", "<accepted>"},
        {"braced UUID", "id", R"("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")",
            "Record: id: expected a UUID string, found \"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}\""},
        {"UUID without hyphens", "id", R"("E621E1F8C36C495A93FC0C247A3E6E5F")",
            "Record: id: expected a UUID string, found \"E621E1F8C36C495A93FC0C247A3E6E5F\""},
        {"UUID as a number", "id", "7", "Record: id: expected a UUID string, found an integer"},
        {"missing required key", "title", "", "Record: title: missing required key"},
        {"null required key", "title", "null", "Record: title: missing required key"},
        {"string for an integer", "count", R"("1")",
            "Record: count: expected an integer, found a string"},
        {"fraction for an integer", "count", "1.5",
            "Record: count: expected an integer, found 1.5"},
        {"integral double for an integer", "count", "2.0", "<accepted>"},
        {"integer beyond int", "count", "2147483648",
            "Record: count: integer 2147483648 out of range -2147483648…2147483647"},
        {"bool for an integer", "count", "true",
            "Record: count: expected an integer, found a bool"},
        {"record-level rule", "count", "-1", "Record: count: must not be negative"},
        {"int64 minimum", "size", "-9223372036854775808", "<accepted>"},
        {"2^63 for an int64", "size", "9223372036854775808",
            "Record: size: integer 9.2233720368547758e+18 out of range"},
        {"integer for a double", "ratio", "3", "<accepted>"},
        {"string for a double", "ratio", R"("0.5")",
            "Record: ratio: expected a number, found a string"},
        {"number for a bool", "pinned", "1", "Record: pinned: expected a bool, found an integer"},
        {"string for a date", "createdAt", R"("2024-01-01")",
            "Record: createdAt: expected a date (seconds as a number), found a string"},
        {"date out of range", "createdAt", "1e300",
            "Record: createdAt: date 1.0000000000000001e+300 out of range"},
        {"unpadded Base64", "data", R"("QQ")",
            "Record: data: expected a Base64 string (padded, no whitespace)"},
        {"Base64 with whitespace", "data", R"("QU I=")",
            "Record: data: expected a Base64 string (padded, no whitespace)"},
        {"URL-safe Base64", "data", R"("-_8=")",
            "Record: data: expected a Base64 string (padded, no whitespace)"},
        {"number in a string list", "tags", R"(["a",1])",
            "Record: tags[1]: expected a string, found an integer"},
        {"object for a list", "tags", "{}", "Record: tags: expected an array, found an object"},
        {"unknown enumeration value", "mode", R"("Fuzzy")",
            "Record: mode: unknown value \"Fuzzy\""},
        {"bad nested UUID", "children", "[" + validChild + "," + badChild + "]",
            "Record: children[1].id: expected a UUID string, found "
            "\"{0A0B0C0D-1111-4222-8333-444455556666}\""},
        {"nested record not an object", "children", "[[]]",
            "Record: children[0]: expected an object, found an array"},
        {"map of odd length", "states", R"(["0A0B0C0D-1111-4222-8333-444455556666"])",
            "Record: states: expected alternating keys and values, found an odd count"},
        {"map with a duplicate key", "states",
            "[\"0A0B0C0D-1111-4222-8333-444455556666\"," + validChild
                + ",\"0a0b0c0d-1111-4222-8333-444455556666\"," + validChild + "]",
            "Record: states[2]: duplicate key"},
        {"map with a bad key", "states", "[\"nope\"," + validChild + "]",
            "Record: states[0]: expected a UUID string, found \"nope\""},
        {"map with a bad value", "states",
            R"(["0A0B0C0D-1111-4222-8333-444455556666",)"
            R"({"id":"0A0B0C0D-1111-4222-8333-444455556666"}])",
            "Record: states[0A0B0C0D-1111-4222-8333-444455556666].name: missing required key"},
        {"map as an object", "states", "{}", "Record: states: expected an array, found an object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty value in the row stands for a removed key, which withField expects as a null
        // pointer. The temporary array lives until the end of the full expression, so the pointer
        // passed to decodeError stays valid.
        EXPECT_EQ(decodeError(withField(c.key, c.value.isEmpty() ? nullptr : c.value.constData())),
            c.expected);
    }
    EXPECT_EQ(decodeError("[]"), QStringLiteral("Record: expected an object, found an array"));
    // Here the text itself is broken. The parser fails before any record is read, so the message
    // has a byte offset and no record name.
    EXPECT_EQ(decodeError("{"), QStringLiteral("expected a string key (at byte 1)"));
}

TEST(JsonRecords, ValuesThatCannotBeEncodedRefuseNamingTheKey)
{
    // Encoding errors begin with the key and have no record name in front, unlike the decoding
    // ones: compare "ratio: ..." with "Record: ratio: ...".
    const auto encodeError = [](const Record &record) -> QString {
        try {
            encodeJson(record);
        } catch (const JsonError &error) {
            return error.userMessage();
        }
        return QStringLiteral("<encoded>");
    };
    Record record = sampleRecord();
    record.ratio = std::numeric_limits<double>::infinity();
    EXPECT_EQ(encodeError(record), QStringLiteral("ratio: cannot encode a non-finite number"));

    // Starting from a fresh sample removes the previous fault; otherwise ratio would fail first
    // and hide this one.
    record = sampleRecord();
    record.createdAt = QDateTime();
    EXPECT_EQ(encodeError(record), QStringLiteral("createdAt: cannot encode an invalid date"));

    record = sampleRecord();
    // A scoped enumeration without a given type is stored as int, so 7 is a legal value although
    // no name belongs to it.
    record.mode = Mode(7);
    EXPECT_EQ(
        encodeError(record), QStringLiteral("mode: cannot encode an unnamed enumeration value 7"));

    // A list at the top has no key, so the path is the bare index of the second element.
    const QList<double> numbers {1, std::nan("")};
    try {
        encodeJson(numbers);
        FAIL() << "no error";
    } catch (const JsonError &error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("[1]: cannot encode a non-finite number"));
    }
}

TEST(JsonRecords, DatesCountSecondsFromTheirEpoch)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // The default epoch is this reference date, 978307200 seconds after 1970. The next lines check
    // that distance in both directions.
    EXPECT_EQ(encodeJsonDate(reference), JsonValue(0));
    EXPECT_EQ(encodeJsonDate(reference.addMSecs(1500)), JsonValue(1.5));
    EXPECT_EQ(encodeJsonDate(reference, unixDateEpoch), JsonValue(978307200));
    EXPECT_EQ(decodeJsonDate(JsonValue(-978307200)), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(
        decodeJsonDate(JsonValue(1), unixDateEpoch), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_EQ(decodeJsonDate(JsonValue(1)).timeSpec(), Qt::UTC);
    // Sub-millisecond precision written elsewhere reads to the nearest
    // millisecond, and is written back unchanged.
    for (const double fine : {726000000.1234567, -1234.5678901, 0.0123456}) {
        SCOPED_TRACE(fine);
        const QDateTime read = decodeJsonDate(JsonValue(fine));
        // The first value is 726000000123.4567 ms and rounds to 726000000123; the epoch distance
        // is then added in whole milliseconds, away from rounding errors.
        EXPECT_EQ(read,
            QDateTime::fromMSecsSinceEpoch(
                std::llround(fine * 1000) + 978307200LL * 1000, Qt::UTC));
        // Encoding the milliseconds alone would give 726000000.123 for the first value. The test
        // asks for the digits beyond the millisecond back as well, so a date that was merely read
        // and written does not change.
        EXPECT_EQ(encodeJsonDate(read).toDouble(), fine);
        EXPECT_EQ(parseJson(writeJson(encodeJsonDate(read))).toDouble(), fine);
    }

    // Every millisecond in a wide span survives encoding exactly.
    std::mt19937_64 random(7);
    // The seed is fixed, but how a distribution maps the generator's output is left to the
    // standard library, so another platform may draw other dates.
    std::uniform_int_distribution<qint64> msecs(-62135596800000LL, 253402300799000LL);
    for (int i = 0; i < 20000; ++i) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs(random), Qt::UTC);
        // Goes through the text as well, so the digits the writer chooses are part of the check.
        const JsonValue encoded = parseJson(writeJson(encodeJsonDate(date)));
        ASSERT_EQ(decodeJsonDate(encoded), date) << date.toString(Qt::ISODateWithMs).toStdString();
    }
}

// Stored and synced values read strictly; keys and signatures take only the
// one text the encoder writes for their bytes, so spare bits set are refused.
TEST(JsonRecords, StrictBase64)
{
    const struct
    {
        const char *text;
        // No value means that the strict decoder refuses the text; an empty array is a valid
        // result, as in the first row.
        std::optional<QByteArray> bytes;
        // False marks texts the strict decoder takes and the canonical one refuses. In QR== the
        // digits are 16 and 17: eight of the twelve bits give 65, the letter A, and the four left
        // over are 0001 instead of zero. The encoder writes QQ== for that byte, so QR== is a
        // second spelling.
        bool canonical = true;
    } cases[] = {
        {"", QByteArray()},
        {"QQ==", QByteArray("A")},
        {"QUI=", QByteArray("AB")},
        {"QUJD", QByteArray("ABC")},
        {"+/+/", QByteArray("\xFB\xFF\xBF")},
        {"QQ", std::nullopt},
        {"QQ=", std::nullopt},
        {"Q===", std::nullopt},
        {"====", std::nullopt},
        {"QQ==QQ==", std::nullopt},
        {"QUJD====", std::nullopt},
        {"QU=D", std::nullopt},
        {"QUI=\n", std::nullopt},
        {" QUI=", std::nullopt},
        {"QU\tI", std::nullopt},
        {"-_8=", std::nullopt},
        {"QUJ\xC3\xA9", std::nullopt},
        // The bits a last short group leaves over are not looked at.
        {"QR==", QByteArray("A"), false},
        {"QUJ=", QByteArray("AB"), false},
        {"Q", std::nullopt},
        {"QUI", std::nullopt},
        {"QU\xC3\x89=", std::nullopt},
        {"QU\xC5\x81=", std::nullopt},
        {"QU\xE2\x80\xA8=", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeStrictBase64(QString::fromUtf8(c.text)), c.bytes);
        // The canonical decoder accepts a subset: wherever it gives bytes, they are the same as
        // the strict ones.
        EXPECT_EQ(decodeCanonicalBase64(QString::fromUtf8(c.text)),
            c.canonical ? c.bytes : std::nullopt);
    }
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    // Prefixes of 250 to 255 bytes leave each remainder by three twice, so endings with no, one
    // and two padding signs all occur.
    for (qsizetype length = 0; length < 6; ++length)
        EXPECT_EQ(decodeJsonData(encodeJsonData(all.left(250 + length))), all.left(250 + length));
}

// The table-driven coder against a plain reading of the rules (a digit at a
// time, Qt's encoder for the text), over every length near a group boundary
// and over texts damaged one character at a time.
namespace {

// A slow second decoder that serves as the yardstick for the fast one. It checks the length, takes
// off at most two padding signs, and then collects six bits for each digit. Like the strict
// decoder, it ignores the bits left over at the end. Empty text is valid and gives no bytes.
std::optional<QByteArray> plainStrictBase64(QStringView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // A third padding sign stays in the text and is refused below, because = is not a digit. That
    // is how ==== and Q=== fail.
    if (text.endsWith(u'='))
        padding = text.endsWith(u"==") ? 2 : 1;
    const QString digits
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QByteArray bytes;
    quint32 accumulator = 0;
    int bits = 0;
    for (const QChar c : text.first(text.size() - padding)) {
        const qsizetype value = digits.indexOf(c);
        if (value < 0)
            return std::nullopt;
        // For QQ== both digits are 16. After the second one the accumulator is 16 * 64 + 16 = 1040
        // with 12 bits; dropping the low 4 gives 65, the letter A. Older bits may run off the top,
        // since at most 12 are ever needed.
        accumulator = (accumulator << 6) | quint32(value);
        bits += 6;
        // One check is enough: each digit adds six bits, so no more than one byte becomes
        // complete.
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((accumulator >> bits) & 0xFF));
        }
    }
    return bytes;
}

} // namespace

TEST(JsonRecords, Base64AgreesWithAPlainReading)
{
    QRandomGenerator random(85);
    // Valid digits, padding, the URL-safe signs, white space and characters beyond ASCII. U+0141
    // has the low byte of the letter A, so a table lookup that cut it to eight bits would take it
    // for a digit.
    const QString replacements = QStringLiteral("A/+=-_ \n\u00C9\u0141\u2028z9");
    for (int length = 0; length < 70; ++length) {
        // The loop below fills all bytes before they are read.
        QByteArray bytes(length, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        const QString text = encodeBase64(bytes);
        // Fatal, because the damaged texts below are derived from this one and would mean little
        // if it were wrong.
        ASSERT_EQ(text, QString::fromLatin1(bytes.toBase64()));
        ASSERT_EQ(decodeStrictBase64(text), bytes);
        for (qsizetype position = 0; position < text.size(); ++position) {
            for (const QChar replacement : replacements) {
                // Starts from the intact text each time, so at most one character differs. A
                // replacement can equal the original, and the two decoders must agree then too.
                QString damaged = text;
                damaged[position] = replacement;
                EXPECT_EQ(decodeStrictBase64(damaged), plainStrictBase64(damaged))
                    << damaged.toStdString();
            }
            // Texts cut at each position cover the lengths that are not a multiple of four, which
            // replacing characters never produces.
            EXPECT_EQ(decodeStrictBase64(QStringView(text).first(position)),
                plainStrictBase64(QStringView(text).first(position)));
        }
    }
}

TEST(JsonRecords, StringKeyedMapsAndSetsWriteInKeyOrder)
{
    QHash<QString, int> map;
    // Padding the number to two digits makes text order equal to numeric order; otherwise key10
    // would sort before key2.
    for (int i = 0; i < 50; ++i)
        map.insert(QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0')), i);
    const QByteArray written = encodeJsonDocument(map);
    EXPECT_TRUE(written.startsWith(R"({"key00":0,"key01":1,"key02":2,)")) << written.toStdString();
    EXPECT_EQ(decodeJsonDocument<decltype(map)>(written), map);
    // In an array of set elements the path names the index of the bad one.
    EXPECT_EQ(decodeError(withField("hidden", R"(["0A0B0C0D-1111-4222-8333-444455556666",3])")),
        QStringLiteral("Record: hidden[1]: expected a UUID string, found an integer"));
    // A set reads repeated elements as one.
    EXPECT_EQ(decodeJsonDocument<QSet<int>>("[3,1,3]"), (QSet<int> {1, 3}));
    // The order is numeric for numbers, independent of how the set stores them.
    EXPECT_EQ(encodeJsonDocument(QSet<int> {3, 1, 2}), QByteArray("[1,2,3]"));
}

TEST(JsonRecords, CustomDecodersGetThePath)
{
    const JsonValue value = parseJson(R"({"items":[1,2,-3],"offset":4})");
    JsonObjectReader reader(value, "Ranges");
    // Knows nothing of where its element stands. It throws a plain message, and the reader adds
    // the key and index on the way out.
    const auto positive = [](const JsonValue &element) {
        const qint64 number = element.toInteger();
        if (number < 0)
            throw JsonError(QStringLiteral("must not be negative"));
        return number;
    };
    try {
        reader.requiredArray("items", positive);
        FAIL() << "no error";
    } catch (const JsonError &error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("Ranges: items[2]: must not be negative"));
        // The path and the record name are kept apart; the user message joins them, as in "Ranges:
        // items[2]: ...".
        EXPECT_EQ(error.path(), QStringLiteral("items[2]"));
        EXPECT_EQ(error.context(), QStringLiteral("Ranges"));
    }
    // The same function decodes a single member, and the reader remains usable after the error
    // above.
    EXPECT_EQ(reader.required("offset", positive), 4);
    // A missing key gives an empty result without an error, both for a single value and for an
    // array.
    EXPECT_EQ(reader.optional("missing", positive), std::nullopt);
    EXPECT_EQ(reader.optionalArray("missing", positive), std::nullopt);
}

} // namespace vantrel::jsontest
