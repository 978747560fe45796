/*
 * Checks text segmentation, case and diacritic folding, and normalization against results counted
 * by hand in UTF-16 units. A character here is a grapheme cluster, which can span several code
 * points, so the samples mix combining marks, surrogate pairs, flags, joined emoji and CR LF. The
 * range helpers, the counting functions, the callback walkers and the iterator have to agree on
 * where such characters begin and end. The walkers go on while their callback returns true and
 * return false when it stopped them.
 */
#include "platform/TextBoundaries.h"
#include "platform/TextFolding.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QString eAcute = QStringLiteral("e\u0301"); // e + combining acute
const QString grin = QStringLiteral("\U0001F600"); // surrogate pair
const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // two regional indicators
// Three emoji of two units each and two joiners: 8 units that form one character.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

} // namespace

TEST(TextBoundaries, ComposedCharacterAtOffset)
{
    struct Case
    {
        QString text;
        qsizetype offset;
        TextRange expected;
    };
    // An offset inside a character gives that whole character: in x, e, accent, y both 1 and 2
    // give {1, 2}. An offset at or past the end gives an empty range at the end, so 7 in abc
    // becomes {3, 0}.
    const Case cases[] = {
        {QStringLiteral("abc"), 1, {1, 1}},
        {QStringLiteral("x") + eAcute + QStringLiteral("y"), 2, {1, 2}},
        {QStringLiteral("x") + eAcute + QStringLiteral("y"), 1, {1, 2}},
        {QStringLiteral("a") + grin, 2, {1, 2}},
        {flag + QStringLiteral("!"), 3, {0, 4}},
        {family, 5, {0, family.size()}},
        {QStringLiteral("a\r\nb"), 2, {1, 2}},
        {QStringLiteral("a\r\nb"), 1, {1, 2}},
        // A prepended concatenation mark joins the ASCII digit after it.
        {QStringLiteral("\u0600"
                        "1a"),
            1, {0, 2}},
        {QStringLiteral("abc"), 3, {3, 0}},
        {QStringLiteral("abc"), 7, {3, 0}},
        {QString(), 0, {0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(composedCharacterRange(c.text, c.offset), c.expected)
            << c.text.toStdString() << " @" << c.offset;
    }
}

TEST(TextBoundaries, WidensRangesToWholeCharacters)
{
    // Layout: a at 0, the accented e at 1 and 2, the emoji at 3 and 4, b at 5; 6 units in all.
    const QString text = QStringLiteral("a") + eAcute + grin + QStringLiteral("b"); // a e ́ 😀 b
    // Units 2 and 3 touch the accented e and the emoji, so the range grows at both ends to cover 1
    // to 4.
    EXPECT_EQ(widenToComposedCharacters(text, {2, 2}), (TextRange {1, 4}));
    EXPECT_EQ(widenToComposedCharacters(text, {0, 2}), (TextRange {0, 3}));
    // An empty range stays empty but moves back to the start of the character it falls in.
    EXPECT_EQ(widenToComposedCharacters(text, {4, 0}), (TextRange {3, 0}));
    EXPECT_EQ(widenToComposedCharacters(text, {6, 0}), (TextRange {6, 0}));
    // The length is cut at the end of the text, which leaves the one unit at 5.
    EXPECT_EQ(widenToComposedCharacters(text, {5, 40}), (TextRange {5, 1}));
    // This range ends at -1, before the text begins, so nothing is left of it.
    EXPECT_EQ(widenToComposedCharacters(text, {-3, 2}), (TextRange {0, 0}));
}

TEST(TextBoundaries, CountsAndCutsByCharacters)
{
    // 1 + 2 + 2 + 4 + 2 = 11 units in 5 characters.
    const QString mixed = QStringLiteral("a") + eAcute + grin + flag + QStringLiteral("\r\n");
    EXPECT_EQ(graphemeCount(mixed), 5);
    // CR LF counts once but LF CR twice: a, b, CR LF, c, d, LF and CR make 7.
    EXPECT_EQ(graphemeCount(u"ab\r\ncd\n\r"), 7);
    EXPECT_EQ(graphemeCount(u""), 0);
    EXPECT_EQ(graphemePrefixLength(mixed, 2), 3);
    // The first four characters end just before the line break: 1 + 2 + 2 + 4 = 9.
    EXPECT_EQ(graphemePrefixLength(mixed, 4), 9);
    EXPECT_EQ(graphemePrefixLength(mixed, 99), mixed.size());
    EXPECT_EQ(graphemePrefixLength(mixed, 0), 0);

    QList<TextRange> characters;
    EXPECT_TRUE(forEachGrapheme(mixed, [&](TextRange r) {
        characters.append(r);
        return true;
    }));
    // The ranges follow one another without a gap and add up to the 11 units.
    EXPECT_EQ(characters, (QList<TextRange> {{0, 1}, {1, 2}, {3, 2}, {5, 4}, {9, 2}}));
}

TEST(TextBoundaries, EnumeratesWordsWithoutSpacesOrPunctuation)
{
    const QString text
        = QStringLiteral("Hello, world! It's 3.14 \u65E5\u672C\u8A9E \u2014 na\u00EFve");
    QStringList words;
    EXPECT_TRUE(forEachWord(text, [&](TextRange r) {
        words.append(text.mid(r.location, r.length));
        return true;
    }));
    EXPECT_EQ(words.first(), QStringLiteral("Hello"));
    EXPECT_TRUE(words.contains(QStringLiteral("It's")));
    EXPECT_TRUE(words.contains(QStringLiteral("3.14")));
    EXPECT_TRUE(words.contains(QStringLiteral("na\u00EFve")));
    EXPECT_FALSE(words.contains(QStringLiteral(",")));
    EXPECT_FALSE(words.contains(QStringLiteral("\u2014")));
    // How the Japanese run is split is left open; its pieces just must not be blank.
    for (const QString &word : words)
        EXPECT_FALSE(word.trimmed().isEmpty());

    int visited = 0;
    // The callback refuses at the second word, so the walk reports false. The walk below finds no
    // word at all and still counts as complete.
    EXPECT_FALSE(forEachWord(text, [&](TextRange) { return ++visited < 2; }));
    EXPECT_EQ(visited, 2);
    EXPECT_TRUE(forEachWord(u"  ,. ", [](TextRange) {
        ADD_FAILURE() << "no words expected";
        return true;
    }));
}

TEST(TextBoundaries, IteratorMovesBetweenBoundaries)
{
    const QString text = QStringLiteral("ab") + eAcute + QStringLiteral("c");
    // The boundaries are 0, 1, 2, 4 and 5. Both searches are strict: following(2) skips 2 itself
    // and gives 4, and nothing follows 5.
    TextBreakIterator characters(TextBreakIterator::Kind::character, text);
    EXPECT_EQ(characters.following(2), 4);
    EXPECT_EQ(characters.preceding(3), 2);
    EXPECT_FALSE(characters.isBoundary(3));
    EXPECT_TRUE(characters.isBoundary(4));
    EXPECT_EQ(characters.following(5), TextBreakIterator::done);
}

TEST(TextFolding, FoldsCaseAndDiacritics)
{
    const TextFoldOptions both
        = TextFoldOption::caseInsensitive | TextFoldOption::diacriticInsensitive;
    struct Case
    {
        QString text;
        TextFoldOptions options;
        QString expected;
    };
    // Folding can change the length: sharp s becomes ss and the fi ligature two letters, so
    // offsets into the input do not carry over to the output. Diacritic folding alone keeps case.
    const Case cases[] = {
        {QStringLiteral("\u00DCn\u00EFc\u00F6d\u00E9"), both, QStringLiteral("unicode")},
        {QStringLiteral("\u00DCn\u00EFc\u00F6d\u00E9"), TextFoldOption::diacriticInsensitive,
            QStringLiteral("Unicode")},
        {QStringLiteral("\u00DCn\u00EFc\u00F6d\u00E9"), TextFoldOption::caseInsensitive,
            QStringLiteral("\u00FCn\u00EFc\u00F6d\u00E9")},
        {QStringLiteral("Stra\u00DFe"), TextFoldOption::caseInsensitive, QStringLiteral("strasse")},
        {QStringLiteral("\uFB01le"), TextFoldOption::caseInsensitive, QStringLiteral("file")},
        // Not Turkic: dotted capital I folds to i with a dot above, and the
        // dot is a mark that diacritic folding removes.
        {QStringLiteral("\u0130"), TextFoldOption::caseInsensitive, QStringLiteral("i\u0307")},
        {QStringLiteral("\u0130"), both, QStringLiteral("i")},
        // Decomposed input folds like composed input.
        {QStringLiteral("E\u0301t\u00E9"), both, QStringLiteral("ete")},
        // Hangul decomposes into jamo, which are no marks: recomposed unchanged.
        {QStringLiteral("\uD55C\uAE00"), both, QStringLiteral("\uD55C\uAE00")},
        {QStringLiteral("ABC xyz"), both, QStringLiteral("abc xyz")},
        {QStringLiteral("ABC"), {}, QStringLiteral("ABC")},
        {QString(), both, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(foldText(c.text, c.options), c.expected) << c.text.toStdString();

    QString out = QStringLiteral(">");
    // Appending must keep what the string holds: > gains ea, then b.
    appendFoldedText(u"\u00C9A", both, out);
    appendFoldedText(u"B", TextFoldOption::caseInsensitive, out);
    EXPECT_EQ(out, QStringLiteral(">eab"));
}

TEST(TextFolding, NormalizesToNfc)
{
    EXPECT_EQ(normalizedNFC(QStringLiteral("caf") + eAcute), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(normalizedNFD(QStringLiteral("caf\u00E9")), QStringLiteral("caf") + eAcute);
    EXPECT_TRUE(isNormalizedNFC(u"caf\u00E9"));
    EXPECT_FALSE(isNormalizedNFC(QStringLiteral("caf") + eAcute));
    // Canonical reordering of marks, and an already normal prefix kept as is.
    EXPECT_EQ(normalizedNFC(u"abc a\u0323\u0307"), QStringLiteral("abc \u1EA1\u0307"));
    // The marks come in the other order here. Sorting by combining class puts the dot below (220)
    // before the dot above (230), so both inputs end as the same text.
    EXPECT_EQ(normalizedNFC(u"abc a\u0307\u0323"), QStringLiteral("abc \u1EA1\u0307"));
    // A null and an empty QString compare equal, so either result passes.
    EXPECT_EQ(normalizedNFC(u""), QString());
}
