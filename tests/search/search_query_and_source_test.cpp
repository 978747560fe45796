/*
 * Checks the text rules that search results depend on: which query is really searched, how sources
 * and hits are identified and titled, what their equality covers, and how they are sorted. Keys
 * identify a source and hit ids extend them with a range, whereas equality compares the details
 * too. Sorting uses the display title first and the key to break ties, with both built from the
 * same source fields. Most tests are tables of inputs with the expected result beside them.
 */
#include "SearchModelFakes.h"

#include "platform/Uuid.h"
#include "searchmodel/SearchTextOrder.h"
#include "searchmodel/TextSearchError.h"
#include "searchmodel/TextSearchHit.h"
#include "searchmodel/TextSearchRule.h"
#include "searchmodel/TextSearchSource.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::StringLiterals;

using Source = TextSearchSource;
using Hit = TextSearchHit;

namespace {

// Only the kind is required, so a test can leave out the very part that a kind's key is built
// from.
Source makeSource(Source::Kind kind, std::optional<RecoveryDocument> record = std::nullopt,
    std::optional<QString> path = std::nullopt, std::optional<QUuid> revisionID = std::nullopt)
{
    Source source;
    source.kind = kind;
    source.record = std::move(record);
    source.path = std::move(path);
    source.revisionID = revisionID;
    return source;
}

// isPath tells a match in the path from one in the text; it decides between ":path:" and ":text:"
// in the id.
Hit makeHit(Source source, TextRange range, bool isPath = false)
{
    Hit hit;
    hit.source = std::move(source);
    hit.range = range;
    hit.isPath = isPath;
    return hit;
}

} // namespace

// One pair of quotes is removed, and only if the first and the last character are both plain
// quotes and are two separate characters. In regex mode quotes are part of the pattern and stay.
TEST(EffectiveQuery, StraightQuotesAroundTheWholeQueryAreDroppedOutsideRegexMode)
{
    struct Case
    {
        QString query;
        QString searched; // in literal, normalized and typo mode
    };
    // Three quotes lose the outer pair and leave one, while a single quote is both first and last
    // and so has no partner. With a combining accent after the opening quote, the first character
    // is the accented quote, which does not count as a quote.
    const Case cases[] = {
        {u"\"alpha beta\""_s, u"alpha beta"_s},
        {u"\" alpha  beta \""_s, u" alpha  beta "_s}, // spaces inside stay
        {u"\"\""_s, u""_s}, // exactly two quotes: nothing
        {u"\"\"\""_s, u"\""_s},
        {u"\""_s, u"\""_s}, // one quote alone is searched as is
        {u""_s, u""_s},
        {u" \"alpha\""_s, u" \"alpha\""_s}, // nothing is trimmed first
        {u"\"alpha\" "_s, u"\"alpha\" "_s},
        {u"\"alpha"_s, u"\"alpha"_s},
        {u"alpha\""_s, u"alpha\""_s},
        {u"\u201Calpha\u201D"_s, u"\u201Calpha\u201D"_s}, // typographic quotes are ordinary
        {u"'alpha'"_s, u"'alpha'"_s},
        {u"\"😀\""_s, u"😀"_s},
        // Characters, not code units: a quote with a combining accent is
        // another character, and so is one joined to a prepended sign.
        {u"\"\u0301alpha\""_s, u"\"\u0301alpha\""_s},
        {u"\"alpha\"\u0301"_s, u"\"alpha\"\u0301"_s},
        {u"\"\u0301\""_s, u"\"\u0301\""_s},
        {u"\"alpha\u0600\""_s, u"\"alpha\u0600\""_s},
    };
    for (const Case &c : cases) {
        TextSearchRule rule;
        rule.query = c.query;
        // One rule object goes through all the modes, so the effective query must be worked out
        // from the current mode each time.
        for (TextMatchMode mode : allTextMatchModes) {
            rule.mode = mode;
            const QString expected = mode == TextMatchMode::regex ? c.query : c.searched;
            EXPECT_EQ(rule.effectiveQuery(), expected)
                << c.query.toStdString() << " in " << title(mode).toStdString();
        }
        // The stored query never changes.
        EXPECT_EQ(encodeJson(rule).toObject().value("query"), JsonValue(c.query));
    }
}

TEST(SearchSource, KeysHitIDsAndDisplayTitles)
{
    // Fixed ids in lower case make the keys predictable and show that keys write ids in upper
    // case.
    const QUuid documentID = QUuid::fromString(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const QUuid revisionID = QUuid::fromString(u"ffffffff-0000-4000-8000-abcdefabcdef");
    RecoveryDocument document;
    document.id = documentID;
    document.title = QStringLiteral("Notes");

    // The path itself contains a colon and is not escaped, so a key or id cannot be split reliably
    // at its colons.
    const Source file = makeSource(Source::Kind::file, std::nullopt, u"/a:b/c.txt"_s);
    EXPECT_EQ(file.key(), "file:/a:b/c.txt");
    EXPECT_EQ(makeHit(file, {12, 3}).id(), "file:/a:b/c.txt:text:12:3");
    EXPECT_EQ(makeHit(file, {12, 3}, true).id(), "file:/a:b/c.txt:path:12:3");

    // The key of a document source is its record's; of a revision, the revision's.
    const Source current = makeSource(Source::Kind::document, document, std::nullopt, revisionID);
    EXPECT_EQ(current.key(), "document:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const Source revision
        = makeSource(Source::Kind::historical, document, std::nullopt, revisionID);
    EXPECT_EQ(revision.key(), "revision:FFFFFFFF-0000-4000-8000-ABCDEFABCDEF");
    EXPECT_EQ(
        makeHit(revision, {0, 0}).id(), "revision:FFFFFFFF-0000-4000-8000-ABCDEFABCDEF:text:0:0");
    // The location exceeds the 32-bit range, which ends at 4294967295 even when unsigned, so it
    // must not be narrowed on its way into the id.
    EXPECT_EQ(makeHit(revision, {100000000000, 2}).id(),
        "revision:FFFFFFFF-0000-4000-8000-ABCDEFABCDEF:text:100000000000:2");

    // A missing part leaves the bare prefix.
    EXPECT_EQ(makeSource(Source::Kind::document).key(), "document:");
    // A record without a revision id does not fall back to the document's id; likewise a record
    // does not supply the path for the file source below.
    EXPECT_EQ(makeSource(Source::Kind::historical, document).key(), "revision:");
    EXPECT_EQ(makeSource(Source::Kind::file, document).key(), "file:");

    struct TitleCase
    {
        std::optional<QString> path;
        bool withRecord;
        std::optional<QString> externalPath;
        std::optional<QString> originPath;
        QString expected;
    };
    // The first part present wins, in the order path, external path, origin path, record title,
    // then "Untitled". Presence is what counts, not content: an empty path gives an empty title
    // even when later parts are filled.
    const TitleCase titles[] = {
        {u"/p/x.md"_s, true, u"/ext.md"_s, u"/origin.md"_s, u"/p/x.md"_s},
        {u""_s, true, u"/ext.md"_s, std::nullopt, u""_s},
        {std::nullopt, false, std::nullopt, std::nullopt, u"Untitled"_s},
        {std::nullopt, true, u"/ext.md"_s, u"/origin.md"_s, u"/ext.md"_s},
        {std::nullopt, true, u""_s, u"/origin.md"_s, u""_s}, // empty counts as present
        {std::nullopt, true, std::nullopt, u"/origin.md"_s, u"/origin.md"_s},
        {std::nullopt, true, std::nullopt, u""_s, u""_s},
        {std::nullopt, true, std::nullopt, std::nullopt, u"Notes"_s},
    };
    for (const TitleCase &c : titles) {
        Source source;
        source.path = c.path;
        if (c.withRecord) {
            // The record has to be set before its paths are, because reaching through an empty
            // optional is undefined.
            source.record = document;
            source.record->externalPath = c.externalPath;
            source.record->originPath = c.originPath;
        }
        EXPECT_EQ(source.displayTitle(), c.expected);
    }
}

TEST(SearchSource, EqualityComparesEveryFieldAndTheWholeRecord)
{
    RecoveryDocument document;
    // Filled by position, so the order of the fields in the struct matters here.
    Source base {Source::Kind::historical, document, std::nullopt, QUuid::createUuid(),
        QStringLiteral("abc"), std::nullopt};
    EXPECT_EQ(base, base);

    Source other = base;
    other.record->head = QUuid::createUuid(); // a field no key or title reads
    EXPECT_NE(other, base);
    other = base;
    other.generation = 0;
    EXPECT_NE(other, base);
    other = base;
    // An optional holding a null string is still set, so it differs from the empty optional in the
    // base.
    other.path = QString();
    EXPECT_NE(other, base);

    Hit hit = makeHit(base, {4, 2});
    hit.snippet = u"snippet"_s;
    Hit sameRange = hit;
    // The quality is no part of the id, so ids can match while the hits differ. Code that needs to
    // notice changed details must compare hits, not ids.
    sameRange.quality = TextMatchMode::normalized;
    EXPECT_NE(sameRange, hit);
    EXPECT_EQ(sameRange.id(), hit.id()); // same hit identity, different details
}

// The cases with a message return it unchanged; the others have fixed sentences. The wording is
// compared in full, so any edit to a sentence has to be made here too.
TEST(TextSearchErrorTest, EachCaseHasItsSentence)
{
    EXPECT_EQ(
        TextSearchError::invalid(u"Choose a session."_s).errorDescription(), "Choose a session.");
    EXPECT_EQ(TextSearchError::unavailable(u"rg is missing."_s).userMessage(), "rg is missing.");
    EXPECT_EQ(TextSearchError::timedOut().errorDescription(),
        "This pattern exceeded its time budget. Simplify the regex; these results are "
        "incomplete.");
    EXPECT_EQ(TextSearchError::changed().errorDescription(),
        "The text changed after this result or preview. Refresh the search before "
        "continuing.");
    // what() returns a C string, so the characters are compared and not the pointers.
    EXPECT_STREQ(TextSearchError::changed().what(),
        "The text changed after this result or preview. Refresh the search before "
        "continuing.");
    EXPECT_EQ(TextSearchError::invalid(u"x"_s), TextSearchError::invalid(u"x"_s));
    // Equal messages are not enough; the kind of error counts as well.
    EXPECT_FALSE(TextSearchError::invalid(u"x"_s) == TextSearchError::unavailable(u"x"_s));
}

TEST(SearchTextOrder, ScalarValuesAfterCompositionCaseSensitive)
{
    struct Case
    {
        QString a;
        QString b;
        int expected; // sign of compareSearchText(a, b)
    };
    // U+1F600 sorts after U+FF21 by scalar value, although its first UTF-16 unit, 0xD83D, is the
    // smaller one. In the last row both strings compose to the same "docé", so the final a and b
    // decide. Plain QString comparison would get such rows wrong.
    const Case cases[] = {
        {u"B"_s, u"b"_s, -1},
        {u"Zeta"_s, u"alpha"_s, -1}, // upper-case ASCII before lower-case, no locale rules
        {u"b"_s, u"b"_s, 0},
        {u"ab"_s, u"abc"_s, -1},
        {u""_s, u"a"_s, -1},
        {u"e\u0301"_s, u"\u00E9"_s, 0}, // canonically equal
        {u"e\u0301"_s, u"f"_s, 1}, // composed first: é is after f
        {u"\u212B"_s, u"\u00C5"_s, 0}, // the Angstrom sign composes to Å
        {u"\U0001F600"_s, u"\uFF21"_s, 1}, // scalar values, not UTF-16 units
        {u"\uFF21"_s, u"\uD7FF"_s, 1},
        {u"doc\u00E9a"_s, u"doce\u0301b"_s, -1},
    };
    for (const Case &c : cases) {
        const int forward = compareSearchText(c.a, c.b);
        const int backward = compareSearchText(c.b, c.a);
        // Only the sign is compared, so the function may return any positive or negative number.
        // For 5 this gives 1 - 0 = 1, for -5 it gives 0 - 1 = -1.
        EXPECT_EQ((forward > 0) - (forward < 0), c.expected)
            << c.a.toStdString() << " / " << c.b.toStdString();
        // Swapping the arguments must flip the sign, which a sort relies on.
        EXPECT_EQ((backward > 0) - (backward < 0), -c.expected) << c.a.toStdString();
    }
}

TEST(SearchSource, OrderedByDisplayTitleThenKey)
{
    RecoveryDocument alpha;
    alpha.title = u"alpha"_s;
    RecoveryDocument beta;
    beta.title = u"Beta"_s;
    // A fixed id keeps the expected keys the same from run to run; the prefixes already differ in
    // their first letter, so the ids do not decide the order.
    beta.id = QUuid::fromString(u"00000000-0000-4000-8000-000000000001");
    const QUuid revisionID = QUuid::fromString(u"00000000-0000-4000-8000-000000000000");

    // Equal titles ("Beta"): document:, then file:, then revision: keys.
    const QList<Source> expected = {
        makeSource(Source::Kind::document, beta),
        makeSource(Source::Kind::file, std::nullopt, u"Beta"_s),
        makeSource(Source::Kind::historical, beta, std::nullopt, revisionID),
        makeSource(Source::Kind::document, alpha),
        makeSource(Source::Kind::file, std::nullopt, u"alpha/f"_s),
        makeSource(Source::Kind::file, std::nullopt, u"alpha/e\u0301"_s), // é, after f
    };
    // The three sources titled "Beta" enter as revision, document, file. A stable sort by title
    // alone would leave them that way, so the expected order is reached only if the key breaks the
    // tie.
    QList<Source> sorted
        = {expected[4], expected[2], expected[5], expected[0], expected[3], expected[1]};
    std::stable_sort(sorted.begin(), sorted.end(), Source::orderedBefore);
    QStringList keys, expectedKeys;
    for (const Source &source : sorted)
        keys << source.key();
    for (const Source &source : expected)
        expectedKeys << source.key();
    // Comparing keys instead of sources makes a failure readable, as the printed lists show which
    // entries are out of place.
    EXPECT_EQ(keys, expectedKeys);
    // A sort needs a strict order, in which nothing comes before itself; answering true for equal
    // elements would make the behaviour of the sort undefined.
    EXPECT_FALSE(Source::orderedBefore(expected[0], expected[0]));
}
