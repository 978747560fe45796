/*
 * Checks the JSON form of the library's records and the rules that tidy them. The first half
 * decodes, encodes and compares documents, revisions and windows, mostly through the helpers read
 * and roundTrip, with broken input made by editing one minimal document. The second half works on
 * records in memory: normalizeTabIDs keeps a window's tab identities in step with its documents,
 * and normalize bounds a presentation's measures, sections, project paths and filter.
 */
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "records/WindowPresentation.h"
#include "store/RecoveryRevision.h"

#include "platform/Json.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;

namespace {

// These ids hold digits only, so they read the same in either letter case and can be pasted
// straight into JSON text.
const char *const kIdA = "11111111-1111-1111-1111-111111111111";
const char *const kIdB = "22222222-2222-2222-2222-222222222222";
const char *const kIdC = "33333333-3333-3333-3333-333333333333";

QUuid uuid(const char *text)
{
    return QUuid::fromString(QLatin1String(text));
}

template <typename T> T read(const QByteArray &json)
{
    return decodeJsonDocument<T>(json);
}

// Goes through the encoded bytes and not just a JSON value, so the text form of numbers and dates
// is tested too.
template <typename T> T roundTrip(const T &value)
{
    return decodeJsonDocument<T>(encodeJsonDocument(value));
}

// Holds the required keys and nothing else. Tests alter it by replacing pieces of text, so the
// spelling and the lack of spaces around the colons matter to them.
const QByteArray kMinimalDocument
    = R"({"id":"aaaaaaaa-1111-1111-1111-111111111111","title":"Notes","encoding":"utf16BE",
         "missingOriginal":false,"deleted":true,"createdAt":10.5,"updatedAt":20})";

} // namespace

TEST(LibraryRecords, DocumentWithOnlyRequiredKeys)
{
    const RecoveryDocument document = read<RecoveryDocument>(kMinimalDocument);
    // The JSON has this id in lower case; ids are compared by value, not by their text.
    EXPECT_EQ(document.id, uuid("AAAAAAAA-1111-1111-1111-111111111111"));
    EXPECT_EQ(document.title, "Notes");
    EXPECT_EQ(document.encoding, RecoveryEncoding::utf16BE);
    EXPECT_TRUE(document.deleted);
    EXPECT_FALSE(document.missingOriginal);
    // The 10.5 in the JSON is in seconds, so it adds 10500 ms to the reference date.
    EXPECT_EQ(document.createdAt.toMSecsSinceEpoch(), 978307200000 + 10500);
    EXPECT_FALSE(document.displayTitle || document.externalPath || document.externalDigest
        || document.languageName || document.head || document.originPath || document.commandOrigin);

    // null reads as absent.
    QByteArray withNull = kMinimalDocument;
    // Replacing the title key with two null keys and the title key again puts them in front and
    // leaves the title's value in place.
    withNull.replace("\"title\"", "\"head\":null,\"commandOrigin\":null,\"title\"");
    EXPECT_EQ(read<RecoveryDocument>(withNull), document);

    // An absent optional is left out, never written as null.
    const QByteArray written = encodeJsonDocument(document);
    // A search of the whole text is enough, since no key or value of this document contains either
    // word.
    EXPECT_FALSE(written.contains("null"));
    EXPECT_FALSE(written.contains("head"));
    EXPECT_EQ(read<RecoveryDocument>(written), document);
}

TEST(LibraryRecords, UnreadableDocuments)
{
    // Each case replaces one piece of the minimal document, so one fault alone must make the
    // decoding fail. An optional key may be absent, but if it is present its value must be
    // complete and of the right type.
    const struct
    {
        const char *name;
        QByteArray from;
        QByteArray to;
    } cases[] = {
        {"no encoding", "\"encoding\":\"utf16BE\",", ""},
        {"unknown encoding", "\"utf16BE\"", "\"latin1\""},
        {"encoding of the wrong case", "\"utf16BE\"", "\"UTF16BE\""},
        {"no title", "\"title\":\"Notes\",", ""},
        {"null required flag", "\"deleted\":true", "\"deleted\":null"},
        {"flag as a number", "\"deleted\":true", "\"deleted\":1"},
        {"date as text", "\"createdAt\":10.5", "\"createdAt\":\"10.5\""},
        {"malformed id", "aaaaaaaa-1111", "{aaaaaaa-1111"},
        {"head of the wrong type", "\"title\"", "\"head\":7,\"title\""},
        {"incomplete command origin", "\"title\"",
            "\"commandOrigin\":{\"commandName\":\"x\"},\"title\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray json = kMinimalDocument;
        json.replace(c.from, c.to);
        // Catches a piece of text that no longer occurs in the minimal document; otherwise the
        // unchanged, valid JSON would be decoded and the failure would point at the wrong cause.
        ASSERT_NE(json, kMinimalDocument);
        EXPECT_THROW(read<RecoveryDocument>(json), JsonError);
    }
}

TEST(LibraryRecords, NewRecordsStartWithTheirDefaults)
{
    const RecoveryDocument document;
    const RecoveryDocument other;
    // Each new document makes its own id, so two default documents are not equal.
    EXPECT_NE(document.id, other.id);
    EXPECT_FALSE(document.id.isNull());
    EXPECT_EQ(document.title, "Untitled");
    EXPECT_EQ(document.encoding, RecoveryEncoding::utf8);
    EXPECT_FALSE(document.missingOriginal || document.deleted);
    // Exact equality needs one clock reading for both dates; two readings could differ by a
    // millisecond.
    EXPECT_EQ(document.createdAt, document.updatedAt);
    EXPECT_LE(std::llabs(document.createdAt.msecsTo(QDateTime::currentDateTimeUtc())), 5000);

    const RecoveryWindow window;
    EXPECT_FALSE(window.id.isNull());
    EXPECT_TRUE(window.documents.isEmpty());
    EXPECT_TRUE(window.isOpen);
    EXPECT_FALSE(window.tabIDs || window.presentation || window.placement || window.editorStates);
    // An empty object decodes to the default presentation, so none of its keys is required.
    EXPECT_EQ(WindowPresentation(), read<WindowPresentation>("{}"));
}

TEST(LibraryRecords, FullRecordsRoundTrip)
{
    RecoveryDocument document;
    document.displayTitle = "Mine";
    document.externalPath = "/home/u/a.md";
    document.externalDigest = QString(64, 'a');
    document.languageName = "Markdown";
    document.encoding = RecoveryEncoding::utf8BOM;
    document.head = uuid(kIdA);
    document.originPath = "/old/a.md";
    // The odd milliseconds test the fraction: the date is stored as about 721692800.123 seconds
    // after the reference date and must come back as the same millisecond.
    document.commandOrigin = CommandOrigin {"Sort Lines", "Source", uuid(kIdB),
        QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC), "Selection", QString(64, 'b'),
        "Partial output · 3 lines"};
    EXPECT_EQ(roundTrip(document), document);
    // A change deep inside the optional command origin must make documents unequal, or the round
    // trip above would prove little about the nested fields.
    RecoveryDocument changed = document;
    changed.commandOrigin->outcome = "Command output";
    EXPECT_NE(changed, document);

    RecoveryRevision revision {uuid(kIdA), uuid(kIdB), uuid(kIdC), uuid(kIdB), QString(64, 'c'),
        QDateTime::fromMSecsSinceEpoch(1700000000456, Qt::UTC), false};
    EXPECT_EQ(roundTrip(revision), revision);
    // The parent is optional: without it the record must still decode, and its key is left out as
    // checked below.
    revision.parent.reset();
    EXPECT_EQ(roundTrip(revision), revision);
    // History sorts by the creation time read straight out of the JSON.
    const JsonValue json = encodeJson(revision);
    EXPECT_TRUE(json.toObject().value("createdAt").isNumber());
    EXPECT_FALSE(json.toObject().contains("parent"));

    RecoveryWindow window;
    window.documents = {uuid(kIdA), uuid(kIdB)};
    window.selected = uuid(kIdB);
    window.isOpen = false;
    EditorViewState state;
    state.location = 12;
    state.topLocation = 3;
    window.editorStates = QMap<QUuid, EditorViewState> {{uuid(kIdA), state}};
    window.sessionID = uuid(kIdC);
    window.placement = WindowPlacement {10, 20, 900, 660, QString("1")};
    WindowPresentation presentation;
    presentation.libraryVisible = true;
    presentation.collapsedLibrarySections = QSet<QString> {"Documents"};
    presentation.libraryWidth = 250;
    window.presentation = presentation;
    window.searchViewID = uuid(kIdA);
    // Gives both documents a tab identity, so the map from id to id takes part in the round trip
    // as well.
    window.normalizeTabIDs();
    EXPECT_EQ(roundTrip(window), window);

    // A measure that JSON cannot hold makes writing fail.
    window.presentation->libraryWidth = std::numeric_limits<double>::infinity();
    EXPECT_THROW(encodeJsonDocument(window), JsonError);
}

TEST(LibraryRecords, WindowMapsAreReadAsMaps)
{
    const QByteArray state
        = R"({"location":1,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":false})";
    const QByteArray otherState
        = R"({"location":2,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":false})";
    // Builds a window with its required keys and the given text as editor states. A map with ids
    // as keys is written as a flat array in which keys and values alternate: idA, stateA, idB,
    // stateB.
    auto windowJson = [&](const QByteArray &editorStates) {
        return R"({"id":")" + QByteArray(kIdC) + R"(","documents":[],"isOpen":true,"editorStates":)"
            + editorStates + "}";
    };
    const QByteArray a = QByteArray("\"") + kIdA + "\"";
    const QByteArray b = QByteArray("\"") + kIdB + "\"";
    const RecoveryWindow forward = read<RecoveryWindow>(
        windowJson("[" + a + "," + state + "," + b + "," + otherState + "]"));
    const RecoveryWindow backward = read<RecoveryWindow>(
        windowJson("[" + b + "," + otherState + "," + a + "," + state + "]"));
    // The pairs come in opposite order, but the order in the array carries no meaning once they
    // are in a map.
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.editorStates->value(uuid(kIdB)).location, 2);

    // A key that occurs twice keeps its later value.
    const RecoveryWindow repeated = read<RecoveryWindow>(
        windowJson("[" + a + "," + state + "," + a + "," + otherState + "]"));
    ASSERT_EQ(repeated.editorStates->size(), 1);
    EXPECT_EQ(repeated.editorStates->value(uuid(kIdA)).location, 2);

    // Rejected in turn: a key without its value, a state that lacks required keys, and an object
    // in place of the array.
    EXPECT_THROW(read<RecoveryWindow>(windowJson("[" + a + "]")), JsonError);
    EXPECT_THROW(read<RecoveryWindow>(windowJson("[" + a + ",{\"location\":1}]")), JsonError);
    EXPECT_THROW(read<RecoveryWindow>(windowJson("{}")), JsonError);
}

TEST(LibraryRecords, TabIdentitiesFollowTheDocuments)
{
    RecoveryWindow window;
    // A document listed twice shares one identity, so these three entries give a map of two.
    window.documents = {uuid(kIdA), uuid(kIdB), uuid(kIdA)};
    window.normalizeTabIDs();
    ASSERT_TRUE(window.tabIDs);
    ASSERT_EQ(window.tabIDs->size(), 2);
    const QMap<QUuid, QUuid> first = *window.tabIDs;
    EXPECT_NE(first.value(uuid(kIdA)), first.value(uuid(kIdB)));

    window.normalizeTabIDs();
    // Normalizing again must not hand out new identities to documents that already have one.
    EXPECT_EQ(*window.tabIDs, first);

    // B leaves and C arrives: A keeps its identity, B's entry is dropped and C gets a new one, so
    // the size stays at 2.
    window.documents = {uuid(kIdA), uuid(kIdC)};
    window.normalizeTabIDs();
    EXPECT_EQ(window.tabIDs->size(), 2);
    EXPECT_EQ(window.tabIDs->value(uuid(kIdA)), first.value(uuid(kIdA)));
    EXPECT_FALSE(window.tabIDs->contains(uuid(kIdB)));

    window.documents.clear();
    window.normalizeTabIDs();
    // With no documents the map is present but empty, which is not the same as absent.
    EXPECT_TRUE(window.tabIDs && window.tabIDs->isEmpty());
}

TEST(LibraryRecords, PresentationMeasuresAreBounded)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The pointer to a member lets one loop cover all three measures. Finite values are clamped:
    // width to 180 through 440, fraction to 0.1 through 0.9, zoom to 0.75 through 2. Values that
    // are not finite are dropped, so minus infinity gives none and not the lower bound.
    const struct
    {
        std::optional<double> WindowPresentation::*field;
        std::optional<double> input;
        std::optional<double> expected;
    } cases[] = {
        {&WindowPresentation::libraryWidth, 1000, 440},
        {&WindowPresentation::libraryWidth, 0, 180},
        {&WindowPresentation::libraryWidth, 300, 300},
        {&WindowPresentation::libraryWidth, inf, std::nullopt},
        {&WindowPresentation::libraryWidth, nan, std::nullopt},
        {&WindowPresentation::libraryWidth, std::nullopt, std::nullopt},
        {&WindowPresentation::markdownPreviewFraction, 0.95, 0.9},
        {&WindowPresentation::markdownPreviewFraction, -inf, std::nullopt},
        {&WindowPresentation::markdownPreviewFraction, 0.05, 0.1},
        {&WindowPresentation::markdownPreviewZoom, 0.5, 0.75},
        {&WindowPresentation::markdownPreviewZoom, 3, 2.0},
    };
    for (const auto &c : cases) {
        WindowPresentation presentation;
        presentation.*c.field = c.input;
        // Set to show that normalizing carries over a field it has no bound for.
        presentation.minimized = true;
        const WindowPresentation normalized = presentation.normalize(QList<VantrelProject>());
        // The -1 stands for an absent input, and only in the failure message.
        EXPECT_EQ(normalized.*c.field, c.expected) << (c.input ? *c.input : -1);
        EXPECT_EQ(normalized.minimized, true);
    }
}

TEST(LibraryRecords, PresentationKeepsOnlyKnownSectionsProjectsAndPaths)
{
    WindowPresentation presentation;
    presentation.collapsedLibrarySections = QSet<QString> {"Documents", "Recent"};
    presentation.projectID = uuid(kIdA);
    // "/a/bc" starts with the same characters as the project "/a/b" but lies outside it. A path is
    // kept if it equals the project path or continues it after a slash.
    presentation.expandedProjectPaths = QSet<QString> {"/a/b", "/a/b/c", "/a/bc", "/x/y"};

    VantrelProject project;
    project.id = uuid(kIdA);
    project.path = "/a/b";
    const WindowPresentation normalized = presentation.normalize(QList<VantrelProject> {project});
    EXPECT_EQ(normalized.collapsedLibrarySections, (QSet<QString> {"Documents"}));
    EXPECT_EQ(normalized.projectID, uuid(kIdA));
    EXPECT_EQ(normalized.expandedProjectPaths, (QSet<QString> {"/a/b", "/a/b/c"}));

    // Without projects nothing of them remains.
    const WindowPresentation bare = presentation.normalize(QList<VantrelProject>());
    // The two differ when there are no projects: the project id becomes absent, while the set of
    // paths stays present and empty.
    EXPECT_FALSE(bare.projectID);
    EXPECT_EQ(bare.expandedProjectPaths, QSet<QString>());

    // Only unknown section names: an empty set, still present.
    presentation.collapsedLibrarySections = QSet<QString> {"Recent"};
    EXPECT_EQ(
        presentation.normalize(QList<VantrelProject>()).collapsedLibrarySections, QSet<QString>());

    // A project path with a trailing slash needs a second slash.
    VantrelProject slashed;
    slashed.path = "/p/";
    presentation.expandedProjectPaths = QSet<QString> {"/p/", "/p/q", "/p//q"};
    // The prefix is the project path plus a slash, here "/p//". So "/p//q" matches, "/p/q" does
    // not, and "/p/" is kept because it equals the project path.
    EXPECT_EQ(presentation.normalize(QList<VantrelProject> {slashed}).expandedProjectPaths,
        (QSet<QString> {"/p/", "/p//q"}));

    // An empty project path holds nothing.
    VantrelProject empty;
    empty.path = "";
    // An empty path plus a slash would be the prefix of both of these, so the empty project has to
    // be ruled out before the comparison.
    presentation.expandedProjectPaths = QSet<QString> {"/", "/x"};
    EXPECT_EQ(presentation.normalize(QList<VantrelProject> {empty}).expandedProjectPaths,
        QSet<QString>());
}

TEST(LibraryRecords, PresentationKeepsTheFirst128PathsInCodePointOrder)
{
    VantrelProject project;
    project.path = "/r";
    WindowPresentation presentation;
    QSet<QString> paths;
    // Padding to three digits makes the text order equal the number order. With the two wide names
    // below there are 202 paths for 128 places.
    for (int i = 0; i < 200; ++i)
        paths.insert(QString("/r/%1").arg(i, 3, 10, QChar('0')));
    // A character beyond the BMP sorts after U+FF5E by code point, though its
    // UTF-16 units come first.
    paths.insert(QString("/r/") + QChar(0xFF5E));
    paths.insert(QString::fromUtf8("/r/😀"));
    presentation.expandedProjectPaths = paths;
    const QSet<QString> kept
        = *presentation.normalize(QList<VantrelProject> {project}).expandedProjectPaths;
    // Digits sort before both wide characters, so the paths kept are 000 through 127.
    ASSERT_EQ(kept.size(), 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE(kept.contains(QString("/r/%1").arg(i, 3, 10, QChar('0')))) << i;

    // The same order decides between the two wide characters.
    presentation.expandedProjectPaths
        = QSet<QString> {QString("/r/") + QChar(0xFF5E), QString::fromUtf8("/r/😀")};
    QSet<QString> many = *presentation.expandedProjectPaths;
    // These 127 paths sort first and leave a single place for the two wide names, so exactly one
    // of them is dropped.
    for (int i = 0; i < 127; ++i)
        many.insert(QString("/r/%1").arg(i, 3, 10, QChar('0')));
    presentation.expandedProjectPaths = many;
    const QSet<QString> narrow
        = *presentation.normalize(QList<VantrelProject> {project}).expandedProjectPaths;
    // By code point U+FF5E comes before U+1F600 and takes the last place. Comparing UTF-16 units
    // would see 0xD83D before 0xFF5E and keep the emoji instead.
    EXPECT_TRUE(narrow.contains(QString("/r/") + QChar(0xFF5E)));
    EXPECT_FALSE(narrow.contains(QString::fromUtf8("/r/😀")));
}

TEST(LibraryRecords, FilterIsCutToUserPerceivedCharacters)
{
    WindowPresentation presentation;
    // Each "e" + combining acute is one character of two UTF-16 units.
    QString filter;
    // Makes 600 characters in 1200 units. The limit is 512 characters, which is 1024 units here; a
    // limit counted in units would cut after 256 characters.
    for (int i = 0; i < 600; ++i)
        filter += QString("e") + QChar(0x0301);
    presentation.libraryFilter = filter;
    const QString cut = *presentation.normalize(QList<VantrelProject>()).libraryFilter;
    EXPECT_EQ(cut.size(), 1024);
    // The cut falls between two pairs, so no accent is parted from its letter.
    EXPECT_EQ(cut, filter.left(1024));

    // Both sides of the limit: 512 characters stay whole and 513 lose the last one.
    presentation.libraryFilter = QString(512, 'x');
    EXPECT_EQ(presentation.normalize(QList<VantrelProject>()).libraryFilter, QString(512, 'x'));
    presentation.libraryFilter = QString(513, 'x');
    EXPECT_EQ(presentation.normalize(QList<VantrelProject>()).libraryFilter, QString(512, 'x'));
}
