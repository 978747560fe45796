/*
 * Checks how a snippet session orders its fields and moves their ranges while the text is edited.
 * Sessions are built from a map of field number to {start, length} ranges, directly or through
 * forInsertion, which may decline. An edit then goes in as a location, the units replaced and the
 * units inserted; the returned flag, the stops and the position are compared.
 */
#include "tools/SnippetSession.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Stops = QMap<int, QList<TextRange>>;

} // namespace

TEST(SnippetSessionTest, OrdersNumberedFieldsThenTheFinalCaret)
{
    // Positions count entries in the order, not field numbers: with fields 2, 5 and 0, position 2
    // is the caret {12, 0}, last although 0 is the smallest key.
    const SnippetSession gaps(Stops {{5, {{8, 1}}}, {0, {{12, 0}}}, {2, {{0, 3}, {4, 3}}}});
    EXPECT_EQ(gaps.order(), (QList<int> {2, 5, 0}));
    EXPECT_EQ(gaps.position(), 0);
    EXPECT_EQ(gaps.fieldRanges(0), (QList<TextRange> {{0, 3}, {4, 3}}));
    EXPECT_EQ(gaps.fieldRanges(2), (QList<TextRange> {{12, 0}}));

    // Only the final caret: nothing to walk through, so no session is kept.
    EXPECT_FALSE(SnippetSession::forInsertion(Stops {{0, {{3, 0}}}}));
    const std::optional<SnippetSession> kept
        = SnippetSession::forInsertion(Stops {{1, {{0, 4}}}, {0, {{4, 0}}}});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->order(), (QList<int> {1, 0}));
}

TEST(SnippetSessionTest, FollowsEditsInsideTheCurrentFieldOnly)
{
    // "ab ab x" from "${1:ab} ${1:ab} ${2:x}$0": field 1 twice, field 2, the end.
    const Stops fields {{1, {{0, 2}, {3, 2}}}, {2, {{6, 1}}}, {0, {{7, 0}}}};
    struct Case
    {
        const char *what;
        qsizetype position;
        qsizetype location;
        qsizetype replaced;
        qsizetype inserted;
        bool kept;
        Stops after;
    };
    // Ranges behind an accepted edit shift by inserted minus replaced: one unit typed at 0 turns
    // {0, 2} into {0, 3}, {3, 2} into {4, 2} and {6, 1} into {7, 1}.
    const QList<Case> cases {
        {"typing at the start grows the field, later ranges move", 0, 0, 0, 1, true,
            {{1, {{0, 3}, {4, 2}}}, {2, {{7, 1}}}, {0, {{8, 0}}}}},
        {"typing at the end grows the field", 0, 2, 0, 3, true,
            {{1, {{0, 5}, {6, 2}}}, {2, {{9, 1}}}, {0, {{10, 0}}}}},
        {"only the occurrence holding the edit changes length", 0, 3, 2, 0, true,
            {{1, {{0, 2}, {3, 0}}}, {2, {{4, 1}}}, {0, {{5, 0}}}}},
        {"replacing the whole field", 0, 0, 2, 4, true,
            {{1, {{0, 4}, {5, 2}}}, {2, {{8, 1}}}, {0, {{9, 0}}}}},
        {"the second field's edit leaves the first alone", 1, 6, 1, 0, true,
            {{1, {{0, 2}, {3, 2}}}, {2, {{6, 0}}}, {0, {{6, 0}}}}},
        {"an edit between fields ends it", 0, 2, 1, 0, false, fields},
        {"an edit that runs past the field's end ends it", 0, 1, 2, 0, false, fields},
        {"an edit in another field ends it", 1, 0, 0, 1, false, fields},
        {"an edit after everything ends it", 0, 7, 0, 1, false, fields},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SnippetSession session(fields);
        session.setPosition(c.position);
        EXPECT_EQ(session.adjustForEdit(c.location, c.replaced, c.inserted), c.kept);
        // A refused edit must not have moved anything, so those cases expect the starting fields.
        EXPECT_EQ(session.stops(), c.after);
        EXPECT_EQ(session.position(), c.position);
    }
}
