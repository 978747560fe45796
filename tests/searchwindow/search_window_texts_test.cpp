/*
 * Checks the wording and selection rules of the search window by plain function calls, with no
 * window shown. The functions under test take values and return strings, positions, ranges or
 * sets, so the tests pass a table or a few inputs and compare what comes back. Two tables share
 * one case type, which sets a wrapping list move against a clamping one. One test sets an
 * application-wide override and clears it again before it ends.
 */
#include "searchwindow/SearchWindowTexts.h"

#include "platform/AppInfo.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(SearchWindowTextsTest, StatusLineCountsCurrentResultsWithTheScopeNoun)
{
    const QString done = QStringLiteral("Complete for local content");
    struct Case
    {
        QString query;
        qsizetype hits;
        qsizetype groups;
        TextScopeKind kind;
        QString expected;
    };
    // An empty query outranks the counts: 4 hits in 2 groups still give the prompt. Singular and
    // plural are chosen separately for hits and groups, so 2 hits in 1 group read "2 matches in 1
    // document", and zero takes the plural. Among these scopes only history calls its groups
    // revisions.
    const Case cases[] = {
        {{}, 4, 2, TextScopeKind::retained, QStringLiteral("Choose a scope and enter a query.")},
        {QStringLiteral("a"), 1, 1, TextScopeKind::retained,
            QStringLiteral("1 match in 1 document \u00B7 ") + done},
        {QStringLiteral("a"), 2, 1, TextScopeKind::project,
            QStringLiteral("2 matches in 1 document \u00B7 ") + done},
        {QStringLiteral("a"), 3, 3, TextScopeKind::history,
            QStringLiteral("3 matches in 3 revisions \u00B7 ") + done},
        {QStringLiteral("a"), 0, 0, TextScopeKind::currentFile,
            QStringLiteral("0 matches in 0 documents \u00B7 ") + done},
    };
    for (const Case &each : cases)
        EXPECT_EQ(searchStatusSummary(each.query, each.hits, each.groups, each.kind, done),
            each.expected);
}

TEST(SearchWindowTextsTest, SkippedNoteAndIssuesLabelCountTheirNouns)
{
    // Nothing skipped gives an empty text. QString comparison treats null and empty as equal, so
    // either would pass.
    EXPECT_EQ(searchSkippedNote(0), QString());
    EXPECT_EQ(searchSkippedNote(1), QStringLiteral("1 unsupported file skipped"));
    EXPECT_EQ(searchSkippedNote(3), QStringLiteral("3 unsupported files skipped"));
    EXPECT_EQ(searchIssuesLabel(1), QStringLiteral("Incomplete: 1 reported problem"));
    EXPECT_EQ(searchIssuesLabel(2), QStringLiteral("Incomplete: 2 reported problems"));
}

// A move from `current` among `count` rows by `offset`.
struct MoveCase
{
    std::optional<qsizetype> current;
    qsizetype count;
    int offset;
    std::optional<qsizetype> expected;
};

TEST(SearchWindowTextsTest, NextAndPreviousWrapAndStartAtTheEnds)
{
    // With 5 rows, row 4 moved by 1 lands on 0 and row 0 moved by -1 lands on 4. Without a current
    // row the sign of the offset picks the end to start from, and with no rows there is no
    // position at all.
    const MoveCase cases[] = {
        {std::nullopt, 5, 1, 0}, // Next from nothing: the first
        {std::nullopt, 5, -1, 4}, // Previous from nothing: the last
        {4, 5, 1, 0}, // Next on the last wraps
        {0, 5, -1, 4}, // Previous on the first wraps
        {2, 5, 1, 3},
        {0, 1, 1, 0}, // one hit stays selected either way
        {0, 1, -1, 0},
        {std::nullopt, 0, 1, std::nullopt},
    };
    for (const MoveCase &each : cases)
        EXPECT_EQ(searchWrappedPosition(each.current, each.count, each.offset), each.expected)
            << each.count << " " << each.offset;
}

TEST(SearchWindowTextsTest, PickerArrowsClampWithoutWrapping)
{
    // The same kind of moves as in the wrapping table, but an end holds: of 3 rows, row 2 moved by
    // 1 stays 2.
    const MoveCase cases[] = {
        {std::nullopt, 3, 1, 0}, // Down from nothing: the first
        {std::nullopt, 3, -1, 2}, // Up from nothing: the last
        {2, 3, 1, 2}, // Down on the last stays
        {0, 3, -1, 0}, // Up on the first stays
        {1, 3, 1, 2}, {std::nullopt, 0, 1, std::nullopt}, // nothing listed clears
    };
    for (const MoveCase &each : cases)
        EXPECT_EQ(searchClampedPosition(each.current, each.count, each.offset), each.expected);
}

TEST(SearchWindowTextsTest, NewResultSetsOpenTheirFirstEightAndKeepOpenedGroupsStillListed)
{
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("file:/g%1").arg(i);
    QSet<QString> open = searchExpandedGroups({}, twelve);
    EXPECT_EQ(open, QSet<QString>(twelve.cbegin(), twelve.cbegin() + 8));

    // The user opened three late groups; the next result set keeps them and
    // drops one that left the results.
    open << twelve.at(9) << twelve.at(10) << twelve.at(11);
    QStringList next {QStringLiteral("file:/new")};
    next << twelve.at(9) << twelve.at(10) << twelve.at(11);
    // The 11 open ids are g0 to g7 and g9 to g11. Of these only the last three are in the new
    // list, and the new id is among its first eight, so the result is the whole list of four.
    EXPECT_EQ(searchExpandedGroups(open, next), QSet<QString>(next.cbegin(), next.cend()));
    EXPECT_TRUE(searchExpandedGroups(open, {}).isEmpty());
}

TEST(SearchWindowTextsTest, AMarkNeverLiesOutsideItsTextOrSplitsACharacter)
{
    // Ranges are a start and a length in UTF-16 units: a is at 0, the pair at 1 and 2, b at 3 and
    // c at 4. So {1, 2} covers the whole emoji, while {4, 2} would end at 6 in a text of 5 units.
    const QString text = QStringLiteral("a\U0001F600bc"); // a, a surrogate pair, b, c
    EXPECT_EQ(searchMarkedRange(text, std::nullopt), std::nullopt);
    EXPECT_EQ(searchMarkedRange(text, TextRange {1, 2}), (TextRange {1, 2}));
    EXPECT_EQ(searchMarkedRange(text, TextRange {2, 1}), std::nullopt); // starts inside the pair
    EXPECT_EQ(searchMarkedRange(text, TextRange {0, 2}), std::nullopt); // ends inside it
    EXPECT_EQ(searchMarkedRange(text, TextRange {4, 2}), std::nullopt); // past the end
    EXPECT_EQ(searchMarkedRange(text, TextRange {-1, 1}), std::nullopt);
    // Marked text is escaped around and inside the mark.
    const QString html = searchHighlightedHtml(QStringLiteral("<a>&<b>"), TextRange {3, 1});
    // The range counts in the unescaped text, where offset 3 is the ampersand; after escaping, the
    // same character starts at offset 9.
    EXPECT_TRUE(html.startsWith(QStringLiteral("&lt;a&gt;<span")));
    EXPECT_TRUE(html.contains(QStringLiteral(">&amp;</span>&lt;b&gt;")));
    // A range past the end drops the mark but not the escaping.
    EXPECT_EQ(searchHighlightedHtml(QStringLiteral("<x>"), TextRange {9, 1}),
        QStringLiteral("&lt;x&gt;"));
}

TEST(SearchWindowTextsTest, FilterSummaryListsFieldTypesAndPathAsTyped)
{
    TextSearchRule rule;
    EXPECT_EQ(searchFilterSummary(rule), QString());
    rule.field = TextSearchField::path;
    EXPECT_EQ(searchFilterSummary(rule), QStringLiteral("Names / paths"));
    rule.field = TextSearchField::content;
    rule.fileTypes = QStringLiteral("MD, .txt");
    rule.pathFilter = QStringLiteral("notes");
    EXPECT_EQ(searchFilterSummary(rule),
        QStringLiteral("Contents \u00B7 Types: MD, .txt \u00B7 Path: notes"));
    rule.pathFilter.clear();
    rule.fileTypes = QStringLiteral("  ");
    // Clearing the path drops its part, but two spaces are not taken as no types: the part stays
    // and shows them after its label.
    EXPECT_EQ(searchFilterSummary(rule), QStringLiteral("Contents \u00B7 Types:   "));
}

TEST(SearchWindowTextsTest, TitleCarriesThePanelPrefixOnlyForAViewInThePanel)
{
    const QString view = QStringLiteral("View: Notes \u2014 Modified");
    EXPECT_EQ(searchWindowTitle(QStringLiteral("Search & Views"), true, false),
        QStringLiteral("Search & Views"));
    EXPECT_EQ(searchWindowTitle(view, true, true), QStringLiteral("Search & Views \u2014 ") + view);
    EXPECT_EQ(searchWindowTitle(view, false, true), view);

    EXPECT_EQ(searchWindowTitleSuffix(), QStringLiteral(" \u2014 Vantrel"));
    AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), QStringLiteral("zone"));
    EXPECT_EQ(
        searchWindowTitleSuffix(), QStringLiteral(" \u2014 Vantrel \u00B7 Sync Test Library"));
    // The override outlives the call that set it, so it is cleared here or later tests in this
    // process would see the sync test suffix.
    AppInfo::clearOverrides();
}

TEST(SearchWindowTextsTest, HitRowsShowLineColumnOrPathAndBadgeOnlyApproximateMatches)
{
    TextSearchHit hit;
    hit.line = 12;
    hit.column = 4;
    EXPECT_EQ(searchHitLocation(hit), QStringLiteral("12:4"));
    hit.isPath = true;
    EXPECT_EQ(searchHitLocation(hit), QStringLiteral("Path"));
    EXPECT_EQ(searchQualityBadge(TextMatchMode::literal), QString());
    EXPECT_EQ(searchQualityBadge(TextMatchMode::regex), QString());
    EXPECT_EQ(searchQualityBadge(TextMatchMode::normalized), QStringLiteral("Normalized"));
    EXPECT_EQ(searchQualityBadge(TextMatchMode::typo), QStringLiteral("Typo tolerant"));

    TextSearchSource source;
    EXPECT_EQ(searchSourceTitle(source), QStringLiteral("Untitled"));
    source.path = QStringLiteral("/p/notes/plan.md");
    EXPECT_EQ(searchSourceTitle(source), QStringLiteral("plan.md"));
    // The path stays set, which shows that the title of a record wins over the file name.
    source.record = RecoveryDocument();
    source.record->title = QStringLiteral("Plan");
    EXPECT_EQ(searchSourceTitle(source), QStringLiteral("Plan"));
}

TEST(SearchWindowTextsTest, SessionFilterIgnoresCaseAndAccentsButNotSpaces)
{
    EXPECT_TRUE(searchSessionNameMatches(QStringLiteral("Café Notes"), QString()));
    EXPECT_TRUE(searchSessionNameMatches(QStringLiteral("Café Notes"), QStringLiteral("cafe")));
    EXPECT_TRUE(searchSessionNameMatches(QStringLiteral("Résumé"), QStringLiteral("RESU")));
    // The filter is not trimmed: its leading space must be found too, and Notes has none.
    EXPECT_FALSE(searchSessionNameMatches(QStringLiteral("Notes"), QStringLiteral(" notes")));
}

} // namespace
} // namespace vantrel
