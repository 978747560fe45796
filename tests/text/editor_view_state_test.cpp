/*
 * Checks the JSON form of an editor's view state and its equality. States are encoded and compared
 * as key lists, exact bytes or a round trip, and hand-written documents are decoded to see which
 * are accepted. The equality tests matter to the rest, because the round trip relies on the
 * comparison noticing a lost field.
 */
#include "text/EditorViewState.h"

#include "platform/Json.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

EditorViewState decode(const char *json)
{
    return decodeJsonDocument<EditorViewState>(QByteArray(json));
}

// Keeps the members in the order in which the object holds them, so comparing the result checks
// the key order as well as which keys are present.
QStringList keysOf(const JsonValue &value)
{
    QStringList keys;
    for (const JsonMember &member : value.toObject())
        keys << member.key;
    return keys;
}

} // namespace

TEST(EditorViewState, WritesOnlyPresentFields)
{
    EditorViewState state;
    state.location = 12;
    state.length = 3;
    state.x = 0;
    state.y = 40.5;
    state.wraps = false;
    const JsonValue json = encodeJson(state);
    // The four optional fields are still unset and must leave no key, not even a null one.
    // lineNumbers was never assigned here, so its true comes from the default.
    EXPECT_EQ(keysOf(json), (QStringList {"location", "length", "x", "y", "wraps", "lineNumbers"}));
    EXPECT_EQ(writeJson(json),
        QByteArray(
            R"({"location":12,"length":3,"x":0,"y":40.5,"wraps":false,"lineNumbers":true})"));

    state.topLocation = 300;
    state.topOffset = -2.25;
    // A range is written as a bare pair, location before length: {10, 5} becomes [10,5], not an
    // object with named keys.
    state.foldedRanges = QList<TextRange> {{10, 5}};
    state.foldedAnchors = QStringList {"anchor"};
    const QByteArray full = encodeJsonDocument(state);
    EXPECT_TRUE(full.contains(R"("foldedRanges":[[10,5]])")) << full.constData();
    EXPECT_TRUE(full.contains(R"("foldedAnchors":["anchor"])")) << full.constData();
    EXPECT_EQ(decodeJsonDocument<EditorViewState>(full), state);
}

TEST(EditorViewState, ReadsOptionalFieldsAsAbsentAndRequiresTheOthers)
{
    // An explicit null (topLocation) and a missing key (topOffset) both read as absent, and an
    // unknown key is skipped instead of failing the record.
    const EditorViewState minimal
        = decode(R"({"location":1,"length":0,"x":2,"y":3,"wraps":true,"lineNumbers":false,)"
                 R"("topLocation":null,"foldedRanges":[[4,2]],"unknown":"ignored"})");
    EXPECT_EQ(minimal.location, 1);
    EXPECT_EQ(minimal.x, 2.0);
    EXPECT_FALSE(minimal.lineNumbers);
    EXPECT_FALSE(minimal.topLocation);
    EXPECT_FALSE(minimal.topOffset);
    EXPECT_EQ(minimal.foldedRanges, (QList<TextRange> {{4, 2}}));
    EXPECT_FALSE(minimal.foldedAnchors);

    // Each required key missing, and wrong types, make the record unreadable.
    const char *bad[] = {
        R"({"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true})",
        R"({"location":0,"length":0,"x":0,"y":0,"lineNumbers":true})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":true})",
        R"({"location":0,"length":0,"y":0,"wraps":true,"lineNumbers":true})",
        R"({"location":"0","length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true})",
        R"({"location":0.5,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true})",
        R"({"location":0,"length":0,"x":true,"y":0,"wraps":true,"lineNumbers":true})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":1,"lineNumbers":true})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":null,"lineNumbers":true})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true,"topOffset":"1"})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true,"foldedRanges":[[1]]})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true,"foldedRanges":[[1,2,3]]})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true,"foldedRanges":[{"location":1,"length":2}]})",
        R"({"location":0,"length":0,"x":0,"y":0,"wraps":true,"lineNumbers":true,"foldedAnchors":[1]})",
        R"([1,2])",
    };
    // A bad optional field also rejects the whole record instead of being dropped. Numbers are
    // strict for location, where 0.5 fails, while x takes a whole number such as 2 and reads it as
    // 2.0.
    for (const char *json : bad)
        EXPECT_THROW(decode(json), JsonError) << json;
}

TEST(EditorViewState, EqualityComparesEveryField)
{
    EditorViewState a;
    EditorViewState b;
    EXPECT_EQ(a, b);
    // Negative zero equals the default 0 numerically although its bits differ, so a bytewise
    // comparison would fail here.
    b.x = -0.0;
    EXPECT_EQ(a, b);

    b.foldedRanges = QList<TextRange> {};
    EXPECT_NE(a, b); // absent differs from empty
    a.foldedRanges = QList<TextRange> {};
    EXPECT_EQ(a, b);

    // Applies one change to a copy of a default state, so each call tests a single field. The new
    // value must differ from the default, or the check fails: wraps is set to false because it
    // starts as true, and topLocation = 0 counts because the field starts absent.
    const auto differs = [](auto change) {
        EditorViewState base;
        EditorViewState changed = base;
        change(changed);
        return !(base == changed);
    };
    EXPECT_TRUE(differs([](EditorViewState &s) { s.length = 1; }));
    EXPECT_TRUE(differs([](EditorViewState &s) { s.y = 0.5; }));
    EXPECT_TRUE(differs([](EditorViewState &s) { s.topLocation = 0; }));
    EXPECT_TRUE(differs([](EditorViewState &s) { s.topOffset = 0; }));
    EXPECT_TRUE(differs([](EditorViewState &s) { s.wraps = false; }));
    EXPECT_TRUE(differs([](EditorViewState &s) { s.lineNumbers = false; }));
    EXPECT_TRUE(differs([](EditorViewState &s) { s.foldedAnchors = QStringList {""}; }));

    // Both lists are present and hold one range with the same location, so only the length, 5
    // against 6, can tell them apart.
    a.foldedRanges = QList<TextRange> {{10, 5}};
    b.foldedRanges = QList<TextRange> {{10, 6}};
    EXPECT_NE(a, b);
}
