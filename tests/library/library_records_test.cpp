/*
 * Checks the JSON form and the value rules of the library's records: which keys are written, which
 * may be absent, which values are refused, and how records compare. Most tests start from one
 * fully populated library, encode it, change a single place in the JSON tree through a dotted
 * path, and decode it again. Expected failures arrive as JSON errors whose message names the
 * place. The later tests cover history limits, the retention cutoff and checkpoints, which reuse
 * the same full library.
 */
#include "LibraryTestRecords.h"

#include "library/model/HistoryPolicy.h"
#include "library/model/LibrarySettings.h"
#include "library/model/SessionRun.h"
#include "platform/Json.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A library with every optional field set and one record of each kind.
SessionLibrary fullLibrary()
{
    // The paths and indexes used by the tests below depend on how this library is laid out, so a
    // change here has to be carried over to them.
    SessionLibrary library;
    const QUuid document = newUuid();

    RecoveryWindow window;
    window.documents = {document};
    window.selected = document;
    // Must come after the document is listed, since tab ids are given to listed documents, and
    // before the workspace below looks up the tab.
    withTabs(window);
    window.placement = WindowPlacement {10, 20, 900, 660, QStringLiteral("1")};

    VantrelSession parent;
    parent.name = QStringLiteral("Writing");
    // The quarter second is there for the check that stored dates keep their fraction.
    parent.createdAt = utc("2026-03-05T10:00:00.250Z");
    VantrelSession session;
    session.parentID = parent.id;
    session.createdAt = utc("2026-03-05T11:00:00Z");
    session.isOpen = false;
    // Set before the window is put into the session and into the closed item, as both lists take a
    // copy and would miss a later change.
    window.sessionID = session.id;
    session.windows = {window};
    session.returnNoteID = document;

    // The length is given because the data has a zero byte in front, where a plain C string would
    // end: 3 bytes and the 8 letters make 11. The literal is split because the "b" of the word
    // would otherwise be read as another hex digit of the escape before it.
    VantrelProject project {newUuid(), QStringLiteral("site"), QStringLiteral("/home/u/site"),
        QByteArray("\x00\x01\xFE"
                   "bookmark",
            11)};
    session.projectIDs = {project.id};

    VantrelWorkspace workspace {newUuid(), session.id, QStringLiteral("Draft"), true, {window.id},
        {tabOf(window, document)}};

    SessionDay day {newUuid(), utc("2026-03-05T00:00:00Z"), QStringLiteral("Europe/Berlin"),
        QStringLiteral("2026-03-05"), newUuid(), false};
    SessionRun run {newUuid(), newUuid(), utc("2026-03-05T09:00:00Z"), utc("2026-03-05T18:00:00Z"),
        SessionRun::Status::finished, {day}};

    ClosedVantrelItem closed {
        newUuid(), utc("2026-03-05T12:00:00Z"), session.id, window, QStringLiteral("Notes")};

    // The order matters: index 0 is the named parent, index 1 the child with the window, the
    // parent id and the return note. Paths such as "sessions.1" rely on it.
    library.sessions = {parent, session};
    library.workspaces = {workspace};
    library.projects = {project};
    library.runs = {run};
    library.recentlyClosed = {closed};
    library.activeSessionID = parent.id;
    library.focusedWindowID = window.id;
    library.currentRunID = run.id;
    // One more than a signed 32-bit integer can hold, so the round trip also shows that the size
    // is not narrowed.
    library.historyPolicy = HistoryPolicy {30, 2147483648};
    library.activeWorkspaceID = workspace.id;
    library.focusedWorkspaceID = workspace.id;
    library.windowOrder = QList<QUuid> {window.id};
    library.recentSessionIDs = QList<QUuid> {session.id, parent.id};
    return library;
}

// The result is a set, so the order of the keys does not count here.
QSet<QString> jsonKeysOf(const JsonValue &value)
{
    QSet<QString> keys;
    for (const JsonMember &member : value.toObject())
        keys.insert(member.key);
    return keys;
}

// The value at a dotted path of object keys and array indexes ("runs.0.days.0").
JsonValue &at(JsonValue &root, const QString &path)
{
    // Walks down one segment at a time. A segment that reads as a number is taken as an array
    // index, so an object key made of digits cannot be reached. An empty path has no segments and
    // gives the root itself. The reference points into the caller's tree, which lets tests edit it
    // in place and must not outlive it.
    JsonValue *value = &root;
    for (const QString &segment : path.split(u'.', Qt::SkipEmptyParts)) {
        bool isIndex = false;
        const int index = segment.toInt(&isIndex);
        value = isIndex ? &value->toArray().at(size_t(index)) : value->toObject().find(segment);
        // Object lookup gives null for a key that is not there; throwing stops the test at the
        // mistyped path instead of going on with a null pointer.
        if (!value)
            throw std::logic_error("bad path");
    }
    return *value;
}

// Goes through the encoded bytes, not just the value tree, so writing and parsing of the text are
// covered as well.
template <typename T> T roundTrip(const T &value)
{
    return decodeJsonDocument<T>(encodeJsonDocument(value));
}

} // namespace

TEST(LibraryRecords, NewLibraryEncodesItsListsAndDefaultPolicyWithoutOptionalKeys)
{
    const SessionLibrary library;
    const JsonValue encoded = parseJson(encodeJsonDocument(library));
    EXPECT_EQ(jsonKeysOf(encoded),
        (QSet<QString> {
            "sessions", "workspaces", "projects", "runs", "recentlyClosed", "historyPolicy"}));
    // Empty lists are written as empty arrays; leaving them out would make the file unreadable,
    // since these keys are required on reading.
    for (const char *list : {"sessions", "workspaces", "projects", "runs", "recentlyClosed"})
        EXPECT_EQ(encoded.toObject().value(list), JsonValue(JsonArray {})) << list;
    // The default policy is 90 days and 1 GiB, which is 1024 × 1024 × 1024 = 1073741824 bytes.
    EXPECT_EQ(encoded.toObject().value("historyPolicy"),
        json(R"({"days": 90, "softBytes": 1073741824})"));
    EXPECT_FALSE(library.windowOrder.has_value());
    EXPECT_FALSE(library.recentSessionIDs.has_value());

    // The scalar part as stored: only the policy.
    EXPECT_EQ(parseJson(encodeJsonDocument(library.settings())),
        json(R"({"historyPolicy": {"days": 90, "softBytes": 1073741824}})"));
}

TEST(LibraryRecords, FullLibraryRoundTripsAndUuidsAreUpperCase)
{
    const SessionLibrary library = fullLibrary();
    const QByteArray text = encodeJsonDocument(library);
    EXPECT_EQ(roundTrip(library), library);
    EXPECT_TRUE(text.contains(uuidString(library.sessions[0].id).toLatin1()));
    EXPECT_FALSE(text.contains(uuidString(library.sessions[0].id).toLower().toLatin1()));

    // Lower-case ids in stored JSON read as the same ids.
    QString loweredText = QString::fromUtf8(text);
    // Matches upper-case hex digits only, so each hit is an id in the form in which it was
    // written.
    const QRegularExpression uuidPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    int replaced = 0;
    // Iterates over the untouched text while the copy is edited. The replacement changes all
    // occurrences of an id at once, so a later match of the same id finds nothing left to change
    // but is still counted.
    for (const QRegularExpressionMatch &match : uuidPattern.globalMatch(QString::fromUtf8(text))) {
        loweredText.replace(match.captured(), match.captured().toLower());
        ++replaced;
    }
    // Guards against an empty check: if the pattern matched nothing, the text would be unchanged
    // and the comparison below would pass without testing lower-case ids.
    ASSERT_GT(replaced, 10);
    const SessionLibrary lowered = decodeJsonDocument<SessionLibrary>(loweredText.toUtf8());
    EXPECT_EQ(lowered, library);
    EXPECT_EQ(lowered.sessions[0].id, library.sessions[0].id);
    EXPECT_EQ(lowered.workspaces, library.workspaces);

    // Settings split off and put back give the same library.
    SessionLibrary rebuilt = library;
    // The settings go through JSON text first, so a scalar that is altered on the way shows up as
    // a difference from the original library.
    rebuilt.applySettings(roundTrip(library.settings()));
    EXPECT_EQ(rebuilt, library);

    // Dates are seconds since 2001-01-01 UTC, with fraction.
    const JsonValue encoded = parseJson(text);
    // A copy that can be modified, because the path helper takes a non-const reference.
    JsonValue root = encoded;
    // 978307200000 is 2001-01-01 UTC in milliseconds since 1970. Subtracting it and dividing by
    // 1000 gives 794397600.25 for this date.
    EXPECT_DOUBLE_EQ(at(root, "sessions.0.createdAt").toDouble(),
        double(utc("2026-03-05T10:00:00.250Z").toMSecsSinceEpoch() - 978307200000) / 1000);
    // Bookmark bytes travel as Base64.
    EXPECT_EQ(at(root, "projects.0.bookmark").toString(),
        QString::fromLatin1(QByteArray("\x00\x01\xFE"
                                       "bookmark",
            11)
                                .toBase64()));
}

// Every required key of every record: missing or null makes the whole library
// unreadable, naming the key; every optional key: missing or null reads as absent.
TEST(LibraryRecords, RequiredAndOptionalKeysOfEveryRecord)
{
    struct Case
    {
        const char *path;
        QStringList required;
        QStringList optional;
    };
    // Each path must lead to a record in which the listed optional keys are set. That is why the
    // session name is tried on session 0 and the other session keys on session 1, which has no
    // name.
    const Case cases[] = {
        {"", {"sessions", "workspaces", "projects", "runs", "recentlyClosed", "historyPolicy"},
            {"activeSessionID", "focusedWindowID", "currentRunID", "activeWorkspaceID",
                "focusedWorkspaceID", "windowOrder", "recentSessionIDs"}},
        {"historyPolicy", {"days", "softBytes"}, {}},
        {"sessions.1", {"id", "createdAt", "isOpen", "windows", "projectIDs"},
            {"parentID", "returnNoteID"}},
        {"sessions.0", {}, {"name"}},
        {"workspaces.0", {"id", "sessionID", "name", "isOpen", "windowIDs", "tabIDs"}, {}},
        {"projects.0", {"id", "name", "path"}, {"bookmark"}},
        {"runs.0", {"id", "deviceID", "startedAt", "status", "days"}, {"endedAt"}},
        {"runs.0.days.0", {"id", "date", "timeZoneID", "dayKey", "expired"}, {"checkpointID"}},
        {"recentlyClosed.0", {"id", "closedAt", "sessionID", "window", "title"}, {}},
        {"sessions.1.windows.0.placement", {"x", "y", "width", "height"}, {"displayID"}},
    };
    // Encoded once; each trial below works on its own copy, so the damage of one does not reach
    // the next.
    const JsonValue full = encodeJson(fullLibrary());
    for (const Case &testCase : cases) {
        for (const QString &key : testCase.required) {
            for (const bool asNull : {false, true}) {
                JsonValue damaged = full;
                JsonObject &object = at(damaged, testCase.path).toObject();
                // Both arms of the conditional need the same type, hence the cast to void around
                // the removal.
                asNull ? object.insert(key, JsonValue()) : void(object.remove(key));
                try {
                    decodeJson<SessionLibrary>(damaged);
                    // Reached only when decoding did not throw, which is the failure here.
                    ADD_FAILURE() << testCase.path << "." << key.toStdString() << " was accepted";
                } catch (const JsonError &error) {
                    // Null gets the same message as a missing key, so one expectation serves both
                    // passes.
                    const QString message = error.userMessage();
                    EXPECT_TRUE(message.contains(key + QStringLiteral(": missing required key")))
                        << message.toStdString();
                }
            }
        }
        for (const QString &key : testCase.optional) {
            for (const bool asNull : {false, true}) {
                JsonValue trimmed = full;
                JsonObject &object = at(trimmed, testCase.path).toObject();
                // If the full library lacked the key, removing it would change nothing and the
                // case would prove nothing.
                ASSERT_TRUE(object.contains(key)) << key.toStdString();
                asNull ? object.insert(key, JsonValue()) : void(object.remove(key));
                // Decodes, and writes the field back without the key.
                JsonValue rewritten = encodeJson(decodeJson<SessionLibrary>(trimmed));
                // Written back without the key also when null was read, so null does not survive a
                // read and a write.
                EXPECT_FALSE(at(rewritten, testCase.path).toObject().contains(key))
                    << testCase.path << "." << key.toStdString();
            }
        }
    }
}

TEST(LibraryRecords, StrictValuesMakeTheRecordUnreadable)
{
    struct Case
    {
        const char *path;
        const char *key;
        JsonValue value;
        const char *expected;
    };
    // Values are not converted to fit: the number 1 is no boolean, 1.5 is no count of days, and
    // "Running" is not "running". The expected texts write list indexes in brackets, as in
    // runs[0], while the paths used for editing write runs.0.
    const Case cases[] = {
        {"runs.0", "status", JsonValue("paused"), "runs[0].status: unknown value \"paused\""},
        {"runs.0", "status", JsonValue("Running"), "unknown value"},
        {"sessions.0", "id", JsonValue("not-a-uuid"), "sessions[0].id"},
        {"sessions.0", "isOpen", JsonValue(1), "sessions[0].isOpen"},
        {"projects.0", "bookmark", JsonValue("AA=A"), "projects[0].bookmark"},
        {"historyPolicy", "days", JsonValue(1.5), "historyPolicy.days"},
        {"workspaces.0", "windowIDs", JsonValue("x"), "workspaces[0].windowIDs"},
    };
    const JsonValue full = encodeJson(fullLibrary());
    for (const Case &testCase : cases) {
        JsonValue damaged = full;
        // Inserting under a key that exists replaces its value, so the record still has all its
        // keys and only the value can be at fault.
        at(damaged, testCase.path).toObject().insert(testCase.key, testCase.value);
        try {
            decodeJson<SessionLibrary>(damaged);
            ADD_FAILURE() << testCase.key << " accepted";
        } catch (const JsonError &error) {
            EXPECT_TRUE(error.userMessage().contains(QString::fromUtf8(testCase.expected)))
                << error.userMessage().toStdString();
            // The message begins with the type that was asked for, followed by the place inside
            // it.
            EXPECT_TRUE(error.userMessage().startsWith(u"SessionLibrary: "));
        }
    }
    // Keys a record does not have are ignored.
    JsonValue extended = full;
    // The extra key leaves no trace in the decoded value, so data with additional keys still
    // reads.
    at(extended, "sessions.0").toObject().insert("colour", JsonValue("blue"));
    EXPECT_EQ(decodeJson<SessionLibrary>(extended), decodeJson<SessionLibrary>(full));
}

TEST(LibraryRecords, RunStatusRawValuesAndHash)
{
    for (const auto &[status, raw] : {std::pair {SessionRun::Status::running, "running"},
             std::pair {SessionRun::Status::finished, "finished"},
             std::pair {SessionRun::Status::recovered, "recovered"}}) {
        EXPECT_EQ(SessionRun::rawValue(status), QString::fromLatin1(raw));
        EXPECT_EQ(SessionRun::statusFromRawValue(QString::fromLatin1(raw)), status);
        // The hash equals that of the stored text under the same seed, so a status and its raw
        // string hash alike.
        EXPECT_EQ(qHash(status, 7), qHash(QString::fromLatin1(raw), 7));
    }
    // Matching is exact. Unknown or empty text gives no status rather than a default, which lets
    // the decoder refuse it.
    EXPECT_EQ(SessionRun::statusFromRawValue(u"RUNNING"), std::nullopt);
    EXPECT_EQ(SessionRun::statusFromRawValue(u""), std::nullopt);
}

TEST(LibraryRecords, EqualityFollowsEachFieldsRule)
{
    // Sets compare as sets, whatever order they were read in.
    const QUuid a = newUuid(), b = newUuid(), c = newUuid();
    VantrelWorkspace workspace {newUuid(), newUuid(), QStringLiteral("W"), true, {a, b, c}, {}};
    JsonValue shuffled = encodeJson(workspace);
    // Four entries, with one id given twice and in another order, still decode to the
    // three-element set.
    shuffled.toObject().insert("windowIDs",
        JsonArray {encodeJsonUuid(c), encodeJsonUuid(a), encodeJsonUuid(b), encodeJsonUuid(a)});
    EXPECT_EQ(decodeJson<VantrelWorkspace>(shuffled), workspace);
    VantrelWorkspace fewer = workspace;
    fewer.windowIDs.remove(c);
    EXPECT_NE(fewer, workspace);

    // Texts compare by canonical equivalence: precomposed é equals e + combining acute.
    VantrelWorkspace composed = workspace;
    composed.name = QString::fromUtf8("Caf\u00E9");
    VantrelWorkspace decomposed = workspace;
    decomposed.name = QString::fromUtf8("Cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    VantrelSession named;
    named.name = composed.name;
    VantrelSession sameName = named;
    sameName.name = decomposed.name;
    EXPECT_EQ(named, sameName);
    // An absent name differs from a present one, whatever the text.
    sameName.name = std::nullopt;
    EXPECT_NE(named, sameName);

    // Placements: 0 equals −0, an absent display id differs from a present one,
    // NaN equals nothing.
    const WindowPlacement zero {0, 0, 800, 600, std::nullopt};
    // Equality goes by number, not by bit pattern: the two zeros differ in their sign bit.
    EXPECT_EQ(zero, (WindowPlacement {-0.0, -0.0, 800, 600, std::nullopt}));
    EXPECT_NE(zero, (WindowPlacement {0, 0, 800, 600, QStringLiteral("1")}));
    const WindowPlacement broken {std::nan(""), 0, 800, 600, std::nullopt};
    // The same object stands on both sides, so a placement with NaN is unequal even to itself.
    // Code that looks for changes by comparison would see one each time.
    EXPECT_NE(broken, broken);

    // Lists compare in order: the windows of a session, the days of a run.
    RecoveryWindow first, second;
    VantrelSession session;
    session.windows = {first, second};
    VantrelSession reordered = session;
    reordered.windows = {second, first};
    EXPECT_NE(session, reordered);

    // Dates by exact value.
    SessionDay day {newUuid(), utc("2026-03-05T00:00:00Z"), "UTC", "2026-03-05", {}, false};
    SessionDay later = day;
    // A single millisecond is enough to make two days unequal.
    later.date = later.date.addMSecs(1);
    EXPECT_NE(day, later);
}

TEST(LibraryRecords, PlacementWithNonFiniteNumbersCannotBeWritten)
{
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()}) {
        SessionLibrary library = fullLibrary();
        // Session 1 is the one whose window has a placement; the library is built anew for each
        // bad value.
        library.sessions[1].windows[0].placement->width = bad;
        // JSON has no form for NaN or infinity, so one bad number stops the whole library from
        // being written instead of being dropped or replaced.
        EXPECT_THROW(encodeJsonDocument(library), JsonError);
    }
}

TEST(LibraryRecords, SessionNameAbsentEmptyAndNull)
{
    VantrelSession session;
    session.createdAt = utc("2026-03-05T10:00:00Z");
    EXPECT_FALSE(jsonKeysOf(encodeJson(session)).contains("name"));
    // A null QString inside the optional still counts as a name that is present, so the key is
    // written.
    session.name = QString();
    EXPECT_TRUE(jsonKeysOf(encodeJson(session)).contains("name"));
    // Null and empty QStrings compare equal in Qt, so this shows that the name came back present
    // and empty, not absent.
    EXPECT_EQ(roundTrip(session).name, QString());

    JsonValue withNull = encodeJson(session);
    withNull.toObject().insert("name", JsonValue());
    EXPECT_EQ(decodeJson<VantrelSession>(withNull).name, std::nullopt);
}

// Policies read from storage or sync are held to at least 1 day and 1 MiB:
// a zero or negative stored value would otherwise make the clean-up remove
// every unpinned checkpoint.
TEST(LibraryRecords, HistoryPolicyReadIsBounded)
{
    struct Case
    {
        const char *json;
        qint64 days;
        qint64 softBytes;
    };
    // 1048575 is one byte short of 1 MiB and is raised to 1048576. There is no upper bound: the
    // largest 64-bit number of days is kept as it is.
    const Case cases[] = {
        {R"({"days": 0, "softBytes": 0})", 1, 1048576},
        {R"({"days": -5, "softBytes": 1048575})", 1, 1048576},
        {R"({"days": 30, "softBytes": 2147483648})", 30, 2147483648},
        {R"({"days": 9223372036854775807, "softBytes": -9223372036854775808})", 9223372036854775807,
            1048576},
    };
    for (const Case &testCase : cases) {
        const HistoryPolicy policy = decodeJson<HistoryPolicy>(json(testCase.json));
        EXPECT_EQ(policy, (HistoryPolicy {testCase.days, testCase.softBytes})) << testCase.json;
        // Reading applies the same limits as the function that builds a bounded policy.
        EXPECT_EQ(policy, HistoryPolicy::bounded(testCase.days, testCase.softBytes));
    }
    // Bounds apply to values that are there; a missing one is an error and is not filled with the
    // default.
    EXPECT_THROW(decodeJson<HistoryPolicy>(json(R"({"days": 90})")), JsonError);
    // The null id is acceptable as an optional key; what makes this fail is the absent policy.
    EXPECT_THROW(decodeJson<LibrarySettings>(json(R"({"activeSessionID": null})")), JsonError);
    EXPECT_THROW(
        decodeJson<SessionLibrary>(
            json(R"({"sessions":[],"workspaces":[],"projects":[],"runs":[],"recentlyClosed":[]})")),
        JsonError);
}

TEST(LibraryRecords, RetentionCutoffSaturates)
{
    const QDateTime now = utc("2026-03-05T12:00:00Z");
    // The policy here is built directly, without the limits applied on reading, so the cutoff has
    // to cope with zero and negative days by itself.
    EXPECT_EQ((HistoryPolicy {90, 1}).retentionCutoff(now), now.addDays(-90));
    // Below one day counts as one day.
    EXPECT_EQ((HistoryPolicy {0, 1}).retentionCutoff(now), now.addSecs(-86400));
    EXPECT_EQ((HistoryPolicy {-7, 1}).retentionCutoff(now), now.addSecs(-86400));
    // A period too long to represent stays in the past instead of wrapping.
    for (const qint64 days : {qint64(106751991167), std::numeric_limits<qint64>::max()}) {
        // 106751991167 is the largest number of days whose milliseconds still fit a signed 64-bit
        // integer. The second value overflows as soon as it is multiplied. A wrapped result could
        // land in the future, and then all checkpoints would count as older than the cutoff.
        const QDateTime cutoff = (HistoryPolicy {days, 1}).retentionCutoff(now);
        EXPECT_TRUE(cutoff.isValid());
        EXPECT_LT(cutoff, utc("0001-01-01T00:00:00Z")) << days;
        EXPECT_LT(cutoff, now);
    }
}

TEST(LibraryRecords, CheckpointKeysAndOptionalViews)
{
    const SessionLibrary library = fullLibrary();
    SessionCheckpoint checkpoint;
    checkpoint.createdAt = utc("2026-03-05T13:00:00Z");
    checkpoint.deviceID = newUuid();
    checkpoint.pinned = true;
    checkpoint.sessions = library.sessions;
    checkpoint.workspaces = library.workspaces;
    checkpoint.projects = library.projects;
    checkpoint.documents = {documentRecord(newUuid(), "A", std::nullopt, std::nullopt),
        documentRecord(newUuid(), "B", QStringLiteral("/b.md"), std::nullopt)};

    const JsonValue bare = encodeJson(checkpoint);
    // A list and not a set, because here the order in which the keys are written is checked too.
    QStringList keys;
    for (const JsonMember &member : bare.toObject())
        keys.append(member.key);
    EXPECT_EQ(keys,
        (QStringList {"id", "createdAt", "deviceID", "pinned", "sessions", "workspaces", "projects",
            "documents"}));
    EXPECT_EQ(decodeJson<SessionCheckpoint>(bare), checkpoint);
    EXPECT_FALSE(decodeJson<SessionCheckpoint>(bare).searchViews.has_value());

    checkpoint.name = QStringLiteral("Before the rewrite");
    checkpoint.focusedWindowID = newUuid();
    checkpoint.searchViews = QList<LiveSearchView> {};
    const JsonValue full = encodeJson(checkpoint);
    // The eight keys from above and the three optional ones just set: name, focused window and
    // Views. The empty list of Views is written as well.
    EXPECT_EQ(jsonKeysOf(full).size(), 11);
    EXPECT_EQ(roundTrip(checkpoint), checkpoint);
    SessionCheckpoint noViews = checkpoint;
    noViews.searchViews = std::nullopt;
    EXPECT_NE(noViews, checkpoint); // an empty list of Views is not an absent one

    for (const char *required : {"id", "createdAt", "deviceID", "pinned", "sessions", "workspaces",
             "projects", "documents"}) {
        JsonValue damaged = full;
        // Starts from the form with the optional keys set, so the removed key is the only thing
        // missing.
        damaged.toObject().remove(required);
        EXPECT_THROW(decodeJson<SessionCheckpoint>(damaged), JsonError) << required;
    }

    // Taken from the checkpoint after it was named, so the header carries the name along with the
    // id, the date and the pinned flag.
    const CheckpointHeader header = CheckpointHeader::of(checkpoint);
    EXPECT_EQ(
        header, (CheckpointHeader {checkpoint.id, checkpoint.createdAt, checkpoint.name, true, 2}));
}
