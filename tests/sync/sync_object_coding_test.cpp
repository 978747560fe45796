// The direct coder of sync objects against the general JSON coder: the same
// bytes written for every object, and for every input the same object read
// or the same error.

#include "syncmodel/SyncObjectCoding.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/SyncFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kDeviceA = QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000A");

// What reading one input ends with: an object, or an error's text.
struct ReadOutcome
{
    // Has no value when reading failed; `error` then holds the text.
    std::optional<SyncObject> object;
    QString error;

    // Compares both members, so an object against an error differs, and so do two errors with
    // different texts.
    friend bool operator==(const ReadOutcome &, const ReadOutcome &) = default;
};

// Turns a read into a comparable value. Just `JsonError` is caught: another exception type from
// either reader escapes and fails the test.
template <typename Read> ReadOutcome readOutcomeOf(Read &&read)
{
    try {
        return {read(), {}};
    } catch (const JsonError &error) {
        return {std::nullopt, error.userMessage()};
    }
}

// The general reader's result is the expectation, so a caller needs no knowledge of whether the
// input is valid.
void expectSameRead(const QByteArray &json)
{
    const ReadOutcome direct = readOutcomeOf([&] { return decodeSyncObject(json); });
    const ReadOutcome general = readOutcomeOf([&] { return decodeJsonDocument<SyncObject>(json); });
    EXPECT_EQ(direct, general) << json.toStdString();
}

// The same bytes, or the same error, from both writers; then the same read
// of those bytes.
void expectSameWrite(const SyncObject &object)
{
    QString directError;
    QString generalError;
    QByteArray direct;
    QByteArray general;
    // Each writer has its own `try`, so a throw from the direct one does not keep the general one
    // from running. After a throw the bytes stay empty, and the error texts decide the comparison.
    try {
        direct = encodeSyncObject(object);
    } catch (const JsonError &error) {
        directError = error.userMessage();
    }
    try {
        general = encodeCanonicalJSON(object);
    } catch (const JsonError &error) {
        generalError = error.userMessage();
    }
    EXPECT_EQ(direct, general);
    EXPECT_EQ(directError, generalError);
    // Bytes exist to read back just when writing succeeded; the round trip then also has to give
    // the original object.
    if (generalError.isEmpty()) {
        expectSameRead(general);
        EXPECT_EQ(decodeSyncObject(general), object);
    }
}

// The added constant is the start of 2001 in UTC, in milliseconds since 1970. So `dateAt(0)` is
// that moment and negative arguments fall before it.
QDateTime dateAt(qint64 msecsSince2001)
{
    return QDateTime::fromMSecsSinceEpoch(978307200000LL + msecsSince2001, Qt::UTC);
}

// Replaces the creation date `atomWith` gave the atom, since the cases need exact dates, including
// an invalid one.
SyncAtom atomAt(std::optional<QByteArray> value, const SyncClock &clock, const QDateTime &date)
{
    SyncAtom atom = atomWith(std::move(value), clock);
    atom.createdAt = date;
    return atom;
}

TEST(SyncObjectDirectCoding, WritesAndReadsWhatTheGeneralCoderDoes)
{
    const QUuid entity = newUuid();
    // The second counter is 0 on purpose: it has to be written and read back as an entry, not
    // dropped as if the device were missing.
    const SyncClock two = clockOf({{thisDevice(), 3}, {otherDevice(), 0}});
    struct Case
    {
        const char *name;
        SyncObject object;
    };
    // The padding row uses values of two, three and four bytes, which need one, no and two `=`
    // signs in Base64. The array is not const because the last row's version is changed below.
    Case cases[] = {
        {"no fields", objectOf(QStringLiteral("view"), entity)},
        {"empty field, empty clock, no value, empty value",
            objectOf(QStringLiteral("window"), entity,
                {{QStringLiteral("exists"), {}},
                    {QStringLiteral("tab/") + uuidString(newUuid()),
                        {atomWith(std::nullopt, {}), atomWith(QByteArray(""), two)}}})},
        {"binary values of every padding",
            objectOf(QStringLiteral("document"), entity,
                {{QStringLiteral("a"), {atomOf(QByteArray("\x00\xff", 2), 1)}},
                    {QStringLiteral("b"), {atomOf(QByteArray("\x01\x02\x03"), 2)}},
                    {QStringLiteral("c"), {atomOf(QByteArray("\"x\\\n"), 3)}}})},
        {"dates before, at and long after the epoch, whole seconds and not",
            objectOf(QStringLiteral("session"), entity,
                {{QStringLiteral("d"),
                    {atomAt(valueOf(true), two, dateAt(-86400123)),
                        atomAt(valueOf(true), two, dateAt(0)),
                        atomAt(valueOf(true), two, dateAt(8000000000000LL)),
                        atomAt(valueOf(true), two, dateAt(123456789))}}})},
        {"largest counters",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("n"),
                    {atomOf(valueOf(1),
                        quint64(std::numeric_limits<qint64>::max()), otherDevice())}}})},
        {"counter past the exact range (both fail)",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("n"), {atomOf(valueOf(1), std::numeric_limits<quint64>::max())}}})},
        {"invalid date (both fail)",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("n"), {atomAt(valueOf(1), two, QDateTime())}}})},
        {"names needing escapes or UTF-8",
            objectOf(QStringLiteral("vi\"ew"), entity,
                {{QStringLiteral("na\u00efve"), {atomOf(valueOf(1), 1)}},
                    {QStringLiteral("tab\\/\t"), {atomOf(valueOf(2), 2)}},
                    {QString::fromUtf16(u"\U0001F600"), {atomOf(valueOf(3), 3)}},
                    {QString::fromUtf16(u"\uFFFD"), {atomOf(valueOf(4), 4)}}})},
        {"device keys needing UTF-8",
            objectOf(QStringLiteral("view"), entity,
                {{QStringLiteral("n"),
                    {atomWith(valueOf(1), clockOf({{QStringLiteral("\u00e9"), 2}, {kDeviceA, 1}}))}}})},
        {"other versions", objectOf(QStringLiteral("view"), entity)},
    };
    // Addresses the "other versions" row by its position, so that row has to stay last in the
    // table.
    cases[std::size(cases) - 1].object.version = -7;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSameWrite(c.object);
    }

    // Random objects: names, clocks, values and dates of every kind above.
    std::mt19937 random(85);
    // Gives 0 to `bound - 1`. The generator's fixed seed repeats the same sizes, values and dates
    // in each run, while the uuids are new.
    const auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        SyncObject object = objectOf(QStringLiteral("window"), newUuid());
        object.version = pick(3);
        for (int f = pick(6); f > 0; --f) {
            QList<SyncAtom> atoms;
            for (int a = pick(4); a > 0; --a) {
                SyncClock clock;
                // A counter is 0, 1 or 2 shifted left by 0, 20, 40 or 60 bits. The largest is 2 <<
                // 60, or 2^61, which is below the signed 64-bit maximum used in the table above.
                for (int d = pick(4); d > 0; --d)
                    clock.counters.insert(uuidString(newUuid()), quint64(pick(3)) << (pick(4) * 20));
                std::optional<QByteArray> value;
                // One atom in four keeps no value at all. The others start from an empty one, and
                // `pick(40)` may leave it empty, so absent and empty both occur.
                if (pick(4) > 0) {
                    value = QByteArray();
                    for (int b = pick(40); b > 0; --b)
                        value->append(char(pick(256)));
                }
                // Steps of 997 ms give mostly fractions of a second, and a draw of 0 gives five
                // seconds before 2001.
                atoms.append(atomAt(value, clock, dateAt(qint64(pick(2000000)) * 997 - 5000)));
            }
            object.fields.insert(QStringLiteral("tab/") + uuidString(newUuid()), atoms);
        }
        expectSameWrite(object);
    }
}

TEST(SyncObjectDirectCoding, OtherFormsReadOrFailAsTheGeneralReaderDoes)
{
    const QByteArray id = uuidString(newUuid()).toLatin1();
    const QByteArray clock = "{\"counters\":{\"A\":1,\"B\":2}}";
    // Writes the atom's keys in sorted order with `rest` spliced in after the id. `rest` brings
    // its own leading comma, so a row can add a value, an unknown key or a second id.
    const auto atom = [&](const QByteArray &date, const QByteArray &rest = {}) {
        return "{\"clock\":" + clock + ",\"createdAt\":" + date + ",\"id\":\"" + id + "\"" + rest
            + "}";
    };
    const auto object = [&](const QByteArray &fields, const QByteArray &version = "1") {
        return "{\"fields\":" + fields + ",\"id\":\"view:x\",\"kind\":\"view\",\"version\":"
            + version + "}";
    };
    const QByteArray plain = object("{\"n\":[" + atom("12.5", ",\"value\":\"dHJ1ZQ==\"") + "]}");
    // Rows range over whitespace, Base64 forms, number forms, uuid forms, key order and repeated
    // keys. Two sit at integer limits: 9223372036854775808 is 2^63, one above the signed maximum,
    // and 4294967296 is 2^32, one above what 32 bits hold.
    const QByteArray inputs[] = {
        plain,
        " " + plain,
        plain + " ",
        plain + "x",
        QByteArray(plain).replace(":", " : "),
        object("{\"n\":[" + atom("12.5", ",\"value\":null") + "]}"),
        object("{\"n\":[" + atom("12.5", ",\"value\":\"dHJ1ZQ\"") + "]}"),
        object("{\"n\":[" + atom("12.5", ",\"value\":\"dHJ1Z Q==\"") + "]}"),
        object("{\"n\":[" + atom("12.5", ",\"value\":1") + "]}"),
        object("{\"n\":[" + atom("12.5", ",\"extra\":1") + "]}"),
        object("{\"n\":[" + atom("12.5", ",\"id\":\"" + id + "\"") + "]}"),
        object("{\"n\":[" + atom("1.25e1") + "]}"),
        object("{\"n\":[" + atom("-0") + "]}"),
        object("{\"n\":[" + atom("-0.0") + "]}"),
        object("{\"n\":[" + atom("012") + "]}"),
        object("{\"n\":[" + atom("12.") + "]}"),
        object("{\"n\":[" + atom("0.0000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "0001")
            + "]}"),
        object("{\"n\":[" + atom("1234567890123456789") + "]}"),
        object("{\"n\":[" + atom("1e30") + "]}"),
        object("{\"n\":[" + atom("\"12\"") + "]}"),
        object("{\"n\":[" + atom("12.5").replace(id, id.toLower()) + "]}"),
        object("{\"n\":[" + atom("12.5").replace(id, "{" + id.mid(1) + "}") + "]}"),
        object("{\"n\":[" + atom("12.5").replace("\"B\":2", "\"B\":-2") + "]}"),
        object("{\"n\":[" + atom("12.5").replace("\"B\":2", "\"B\":2.0") + "]}"),
        object("{\"n\":[" + atom("12.5").replace("\"B\":2", "\"B\":9223372036854775808") + "]}"),
        object("{\"n\":[" + atom("12.5").replace("\"B\":2", "\"A\":2") + "]}"),
        object("{\"n\":[" + atom("12.5").replace("{\"A\":1,\"B\":2}", "{\"B\":2,\"A\":1}") + "]}"),
        object("{\"n\":[" + atom("12.5").replace("\"counters\"", "\"counts\"") + "]}"),
        object("{\"n\":[" + atom("12.5").replace("\"A\"", "\"\\u0041\"") + "]}"),
        object("{\"n\":[],\"m\":[]}"),
        object("{\"n\":[],\"n\":[" + atom("12.5") + "]}"),
        object("{\"n\\u0041\":[]}"),
        object("{\"n\xc3\xa9\":[]}"),
        object("{\"n\":[" + atom("12.5") + "," + atom("12.5") + "]}"),
        object("{\"n\":[" + atom("12.5") + ",]}"),
        object("{}", "1.0"),
        object("{}", "1.5"),
        object("{}", "-3"),
        object("{}", "4294967296"),
        object("{}", "null"),
        object("[]"),
        "{\"version\":1,\"kind\":\"view\",\"id\":\"v\",\"fields\":{}}",
        "{\"version\":1,\"kind\":\"view\",\"id\":\"v\",\"fields\":{},\"id\":\"w\"}",
        "{\"version\":1,\"kind\":\"view\",\"fields\":{}}",
        "{\"version\":1,\"kind\":\"view\",\"id\":null,\"fields\":{}}",
        "{}",
        "[]",
        "",
    };
    for (const QByteArray &input : inputs)
        expectSameRead(input);

    // Every cut and every one-byte change of a canonical object.
    const QByteArray canonical = encodeCanonicalJSON(objectOf(QStringLiteral("window"), newUuid(),
        {{QStringLiteral("exists"), {atomOf(valueOf(true), 2)}},
            {QStringLiteral("tab/1"), {atomOf(std::nullopt, 1), atomOf(valueOf(7), 3, kDeviceA)}}}));
    // Stays below `size()`, so each cut is a true prefix, starting with the empty input, and
    // `remove` and `replace` have a byte to work on.
    for (qsizetype at = 0; at < canonical.size(); ++at) {
        expectSameRead(canonical.left(at));
        expectSameRead(QByteArray(canonical).remove(at, 1));
        // These are the characters that can change the structure, a number, an escape or a
        // literal. Where one equals the byte it replaces, the text is unchanged and both readers
        // have to accept it.
        for (const char c : {' ', '"', '\\', ',', ':', '}', ']', '0', '9', '-', '.', 'e', 'A', 'n'})
            expectSameRead(QByteArray(canonical).replace(at, 1, &c, 1));
    }
}

} // namespace
