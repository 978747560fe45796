/*
 * Checks the stored JSON form of search rules, scopes and live views in both directions. Values
 * are encoded either to a JSON value, whose keys can be inspected, or to a whole document, which
 * also exercises writing and parsing the bytes. The helpers supply valid baseline objects, and the
 * tests change one key at a time, so a refusal can be traced to that key. Decoding is strict about
 * types and enumeration titles, but it tolerates unknown keys, any key order and the absence of
 * the optional keys.
 */
#include "SearchModelFakes.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "searchmodel/LiveSearchView.h"
#include "searchmodel/TextSearchRule.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The same identifier twice: parsed from lower case here, and below as the upper-case text the
// encoder is expected to write.
const QUuid someID = QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
const QString someIDText = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

JsonValue parse(const char *text)
{
    return parseJson(QByteArrayView(text));
}

// The exact object a default rule must encode to. It leaves out "largeFiles" and the scope's "id",
// because unset optionals are not written at all.
JsonObject defaultRuleObject()
{
    return parse(R"({"query":"","scope":{"kind":"All retained documents"},"mode":"Literal",
                     "field":"Contents","caseSensitive":false,"wholeWord":false,"fileTypes":"",
                     "pathFilter":"","includeHidden":false,"includeIgnored":false})")
        .toObject();
}

// A complete, valid stored view that tests copy and damage. A key added to the view as required
// has to be added here too, or every refusal test would fail on the wrong key.
JsonObject viewObject()
{
    JsonObject view;
    view.insert(QStringLiteral("id"), someIDText);
    view.insert(QStringLiteral("name"), QStringLiteral("Drafts"));
    view.insert(QStringLiteral("rule"), defaultRuleObject());
    view.insert(QStringLiteral("pinned"), true);
    // Stored times are seconds, and fractions are allowed. The quarter second must survive as 250
    // ms, while the whole number below checks that integers are read as times as well.
    view.insert(QStringLiteral("createdAt"), 700000000.25);
    view.insert(QStringLiteral("updatedAt"), 700000100);
    return view;
}

// Gives each optional a value and moves the other fields off their defaults, so a field dropped by
// the encoder or decoder shows up as an inequality.
TextSearchRule everyFieldSet()
{
    TextSearchRule rule;
    // Quotes, a backslash, a newline and a tab need JSON escapes; the accented letters and the
    // emoji, a surrogate pair in UTF-16, check the conversion to and from UTF-8.
    rule.query = QStringLiteral("\"héllo\" wörld\n\t\\ 😀");
    rule.scope = {TextScopeKind::checkpoint, someID};
    rule.mode = TextMatchMode::typo;
    rule.field = TextSearchField::both;
    rule.caseSensitive = true;
    rule.wholeWord = true;
    rule.fileTypes = QStringLiteral("md, txt swift");
    rule.pathFilter = QStringLiteral("notes/");
    rule.includeHidden = true;
    rule.includeIgnored = true;
    rule.largeFiles = true;
    return rule;
}

} // namespace

TEST(SearchModelJson, EnumerationsAreStoredAndListedByTheirTitles)
{
    // The lists are filled in the order of the enumeration arrays, so the comparisons below pin
    // both the spelling and the listing order. Changing a title breaks the reading of rules
    // already stored with it.
    QStringList modes, fields, kinds;
    for (TextMatchMode mode : allTextMatchModes)
        modes << encodeJson(mode).toString();
    for (TextSearchField field : allTextSearchFields)
        fields << encodeJson(field).toString();
    for (TextScopeKind kind : allTextScopeKinds) {
        kinds << encodeJson(kind).toString();
        EXPECT_EQ(title(kind), kinds.last());
        EXPECT_EQ(decodeJson<TextScopeKind>(encodeJson(kind)), kind);
    }
    EXPECT_EQ(modes, QStringList({"Literal", "Regex", "Normalized", "Typo tolerant"}));
    EXPECT_EQ(fields, QStringList({"Contents", "Names / paths", "Contents and paths"}));
    EXPECT_EQ(kinds,
        QStringList({"Current file", "Current session", "Current workspace", "Specific file",
            "Session", "Workspace", "Project", "Checkpoint", "All retained documents",
            "All retained history"}));
    for (TextMatchMode mode : allTextMatchModes)
        EXPECT_EQ(decodeJson<TextMatchMode>(JsonValue(title(mode))), mode);
    for (TextSearchField field : allTextSearchFields)
        EXPECT_EQ(decodeJson<TextSearchField>(JsonValue(title(field))), field);

    // Only the first three kinds follow the searching window.
    for (TextScopeKind kind : allTextScopeKinds) {
        // Spelled out by hand rather than derived from the array order, so reordering the kinds
        // cannot hide a wrong answer.
        const bool follows = kind == TextScopeKind::currentFile
            || kind == TextScopeKind::currentSession || kind == TextScopeKind::currentWorkspace;
        EXPECT_EQ(followsContext(kind), follows) << title(kind).toStdString();
    }
}

TEST(SearchModelJson, DefaultRuleWritesNoOptionalKeysAndReadsBackEqual)
{
    const TextSearchRule rule;
    const JsonValue json = encodeJson(rule);
    // Compares whole objects, so an extra key fails as surely as a missing or different one.
    EXPECT_EQ(json, JsonValue(defaultRuleObject())) << jsonText(json).toStdString();
    EXPECT_FALSE(json.toObject().contains("largeFiles"));
    EXPECT_FALSE(json.toObject().value("scope").toObject().contains("id"));
    EXPECT_EQ(decodeJsonDocument<TextSearchRule>(encodeJsonDocument(rule)), rule);
}

// largeFiles has three states: unset, false and true. Collapsing unset into false would lose the
// difference between no choice and an explicit refusal.
TEST(SearchModelJson, LargeFilesFalseIsWrittenAndDiffersFromNone)
{
    TextSearchRule unset;
    TextSearchRule off = unset;
    off.largeFiles = false;
    EXPECT_NE(off, unset);

    const JsonValue json = encodeJson(off);
    // Asserted first, so that a missing key is reported as such and not as a wrong value.
    ASSERT_TRUE(json.toObject().contains("largeFiles"));
    EXPECT_EQ(json.toObject().value("largeFiles"), JsonValue(false));
    EXPECT_EQ(decodeJson<TextSearchRule>(json), off);
    EXPECT_NE(decodeJson<TextSearchRule>(json), unset);

    // null reads as absent.
    JsonObject withNull = defaultRuleObject();
    // A default JsonValue is null, so the key exists here but carries no value.
    withNull.insert(QStringLiteral("largeFiles"), JsonValue());
    EXPECT_EQ(decodeJson<TextSearchRule>(JsonValue(withNull)), unset);
}

TEST(SearchModelJson, EveryValueRoundTrips)
{
    const TextSearchRule full = everyFieldSet();
    const JsonValue json = encodeJson(full);
    EXPECT_EQ(json.toObject().value("scope").toObject().value("id"), JsonValue(someIDText));
    EXPECT_EQ(decodeJsonDocument<TextSearchRule>(encodeJsonDocument(full)), full);

    // Every kind, with and without an id; every mode and field.
    for (TextScopeKind kind : allTextScopeKinds) {
        // An id is kept even for kinds that follow the window, and its absence is accepted even
        // for kinds that name a target. Decoding does not judge whether kind and id fit together.
        for (const std::optional<QUuid> &id : {std::optional<QUuid>(), std::optional(someID)}) {
            const TextSearchScope scope {kind, id};
            EXPECT_EQ(decodeJsonDocument<TextSearchScope>(encodeJsonDocument(scope)), scope);
        }
    }
    for (TextMatchMode mode : allTextMatchModes) {
        for (TextSearchField field : allTextSearchFields) {
            TextSearchRule rule = full;
            rule.mode = mode;
            rule.field = field;
            // Clearing this one optional checks that "unset" also survives when all the other
            // fields hold unusual values.
            rule.largeFiles.reset();
            EXPECT_EQ(decodeJsonDocument<TextSearchRule>(encodeJsonDocument(rule)), rule);
        }
    }

    LiveSearchView view = LiveSearchView::create(QStringLiteral("Ünïcode · View"), full, true);
    EXPECT_FALSE(view.id.isNull());
    EXPECT_EQ(view.createdAt, view.updatedAt);
    // Replaces the clock time with a fixed one. 123456789 ms past the offset 978307200000 ms must
    // be written as 123456.789 seconds, so stored times count from that offset and not from the
    // Unix epoch.
    view.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000 + 123456789, QTimeZone::utc());
    const JsonValue viewJson = encodeJson(view);
    const JsonObject &object = viewJson.toObject();
    EXPECT_EQ(object.value("id"), JsonValue(uuidString(view.id)));
    EXPECT_EQ(object.value("createdAt"), JsonValue(123456.789));
    // The keys are id, name, rule, pinned, createdAt and updatedAt; nothing else may be written.
    EXPECT_EQ(object.size(), 6);
    EXPECT_EQ(decodeJsonDocument<LiveSearchView>(encodeJsonDocument(view)), view);
}

TEST(SearchModelJson, StoredViewReadsInAnyKeyOrderAndAnyIDCase)
{
    JsonObject object = viewObject();
    object.insert(QStringLiteral("id"), someIDText.toLower());
    // An unknown key is skipped rather than refused, so a record with additional keys still loads.
    object.insert(QStringLiteral("futureKey"), QStringLiteral("ignored"));
    const LiveSearchView view = decodeJson<LiveSearchView>(JsonValue(object));
    EXPECT_EQ(view.id, someID);
    EXPECT_EQ(view.name, "Drafts");
    EXPECT_TRUE(view.pinned);
    EXPECT_EQ(view.rule, TextSearchRule());
    // 700000000.25 seconds become 700000000250 ms, added to the offset of the stored time scale.
    EXPECT_EQ(view.createdAt.toMSecsSinceEpoch(), 978307200000 + 700000000250);
    EXPECT_EQ(view.updatedAt.toMSecsSinceEpoch(), 978307200000 + 700000100000);
    // Written back, the id is upper-case again.
    EXPECT_EQ(encodeJson(view).toObject().value("id"), JsonValue(someIDText));

    // Key order carries no meaning.
    const JsonValue reordered = parse(R"({"updatedAt":700000100,"rule":{"includeIgnored":false,
        "includeHidden":false,"pathFilter":"","fileTypes":"","wholeWord":false,
        "caseSensitive":false,"field":"Contents","mode":"Literal",
        "scope":{"kind":"All retained documents"},"query":""},"pinned":true,"name":"Drafts",
        "id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","createdAt":700000000.25})");
    EXPECT_EQ(decodeJson<LiveSearchView>(reordered), view);
}

// Sets (or, without a value, removes) the key at `path` inside nested objects.
static void editAt(JsonObject &object, QStringList path, const std::optional<JsonValue> &value)
{
    // The path is taken by value, so removing its first part shortens only this call's copy.
    const QString key = path.takeFirst();
    if (path.isEmpty()) {
        if (value)
            object.insert(key, *value);
        else
            object.remove(key);
        // The last part of the path names the key itself, so the recursion ends here.
        return;
    }
    // This is a copy of the nested object, so the edited copy must be inserted again below or the
    // change would be lost. For "rule.scope.kind" the scope is written back into the rule first,
    // and then the rule into the view.
    JsonObject inner = object.value(key).toObject();
    editAt(inner, path, value);
    object.insert(key, inner);
}

TEST(SearchModelJson, StrictDecodingRefusesTheWholeRecord)
{
    // Each case changes one key of a valid stored View; the error names that key.
    struct Case
    {
        // Dotted path from the view to the changed key, such as "rule.scope.kind". It serves both
        // to make the edit and as the path expected in the error.
        QString path;
        std::optional<JsonValue> value; // none: the key is removed
    };
    // A null value, which is not the same as std::nullopt in the table: null leaves the key in
    // place, nullopt removes it.
    const JsonValue absent = JsonValue();
    // The rows show that nothing is coerced: 1 and "true" are not booleans, true is not a time,
    // and titles must match in case and spacing. An id in braces is refused too, although
    // QUuid::fromString would accept it.
    const Case cases[] = {
        {"id", std::nullopt},
        {"name", std::nullopt},
        {"rule", std::nullopt},
        {"pinned", std::nullopt},
        {"createdAt", std::nullopt},
        {"updatedAt", std::nullopt},
        {"name", absent}, // null is absent, and the key is required
        {"id", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"},
        {"id", "E621E1F8"},
        {"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G"},
        {"id", 7},
        {"pinned", 1},
        {"pinned", "true"},
        {"createdAt", "2024-01-01"},
        {"createdAt", true},
        {"name", JsonArray {}},
        {"rule", "Literal"},
        {"rule.query", 3},
        {"rule.mode", "literal"},
        {"rule.mode", "Typo Tolerant"},
        {"rule.mode", " Literal"},
        {"rule.field", "path"},
        {"rule.field", "Names/paths"},
        {"rule.caseSensitive", "no"},
        {"rule.wholeWord", 0},
        {"rule.largeFiles", 0},
        {"rule.largeFiles", "true"},
        {"rule.fileTypes", absent},
        {"rule.pathFilter", JsonArray {}},
        {"rule.scope", "All retained documents"},
        {"rule.scope.kind", "current file"},
        {"rule.scope.kind", "currentFile"},
        {"rule.scope.kind", "All Retained Documents"},
        {"rule.scope.kind", std::nullopt},
        {"rule.scope.id", "session-1"},
        {"rule.scope.id", 12},
    };
    for (const Case &c : cases) {
        // A fresh object for each case keeps one row's damage out of the next.
        JsonObject view = viewObject();
        editAt(view, c.path.split(u'.'), c.value);
        const std::string what = c.path.toStdString() + " = "
            + (c.value ? jsonText(*c.value).toStdString() : std::string("(removed)"));
        // A plain EXPECT_THROW would not give access to the error, whose path is checked as well.
        // An exception of another type is not caught here and fails the test.
        try {
            decodeJson<LiveSearchView>(JsonValue(view));
            ADD_FAILURE() << what << ": decoded";
        } catch (const JsonError &error) {
            // The match is exact: a rule that is a string is reported as "rule", not as the first
            // key missing inside it, and a bad scope id as "rule.scope.id".
            EXPECT_EQ(error.path(), c.path) << what;
            EXPECT_TRUE(error.userMessage().contains(c.path)) << what;
        }
    }
}

TEST(SearchModelJson, EveryRuleKeyButLargeFilesIsRequired)
{
    const JsonObject rule = defaultRuleObject();
    // Guards the loop below: if the baseline lost a key, that key would silently go untested.
    ASSERT_EQ(rule.size(), 10);
    for (const JsonMember &member : rule) {
        // The removal is done on a copy, since the loop is still walking the original's members.
        JsonObject without = rule;
        without.remove(member.key);
        EXPECT_THROW(decodeJson<TextSearchRule>(JsonValue(without)), JsonError)
            << member.key.toStdString();
    }
    // "largeFiles" may be missing; "id" of the scope too.
    EXPECT_NO_THROW(decodeJson<TextSearchRule>(JsonValue(rule)));
    // A rule or scope that is not an object at all.
    EXPECT_THROW(decodeJson<TextSearchRule>(JsonValue(JsonArray {})), JsonError);
    // Null is refused for a scope on its own; it does not stand for a default scope.
    EXPECT_THROW(decodeJson<TextSearchScope>(JsonValue()), JsonError);
    // Text cut off in the middle must surface as the same JsonError as a wrong value, so callers
    // need to catch only one type.
    EXPECT_THROW(decodeJsonDocument<LiveSearchView>(QByteArrayView("{\"id\":")), JsonError);
}
