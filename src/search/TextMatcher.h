#pragma once

#include "platform/IcuRegex.h"
#include "platform/TextRange.h"
#include "searchmodel/TextMatchMode.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchRule.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

// A run of bytes to look for in which each position accepts a set of bytes
// (a letter in either case, or the UTF-8 bytes of characters equal without
// case). Empty finds itself everywhere.
class BytePattern
{
public:
    static BytePattern exact(QByteArrayView bytes);
    // ASCII letters compared without case.
    static BytePattern asciiCaseless(QByteArrayView bytes);

    // Adds positions accepting any one of `encodings`, which are equally long
    // and not empty; a position accepts each byte any of them has there.
    void append(const QList<QByteArray> &encodings);
    // Adds the positions of `other`, after these.
    void append(const BytePattern &other);

    qsizetype size() const { return qsizetype(m_accepts.size()); }
    bool isEmpty() const { return m_accepts.empty(); }
    bool accepts(qsizetype position, unsigned char byte) const
    {
        return (m_accepts[size_t(position)][byte >> 6] >> (byte & 63)) & 1;
    }
    // Whether some run of `haystack` is accepted position by position.
    bool foundIn(QByteArrayView haystack) const;
    // Where the first such run starts at or after `from`; -1 when nowhere.
    qsizetype indexIn(QByteArrayView haystack, qsizetype from) const;
    // Whether the run of size() bytes at `data` is accepted.
    bool acceptedAt(const unsigned char *data) const;

    // One position as one value and the bits its bytes may differ in: a
    // byte b may be accepted there only when (b | mask) == value.
    struct Anchor
    {
        unsigned char value = 0;
        unsigned char mask = 0;
        // Lower for rarer bytes in source code and prose.
        int rarity = 0;
    };
    // The two rarest positions (one twice in a pattern of one byte), in the
    // order they lie: a search looks for places where both fit.
    struct Anchors
    {
        qsizetype firstOffset = 0;
        qsizetype secondOffset = 0;
        Anchor first;
        Anchor second;
    };
    // Not for an empty pattern.
    const Anchors &rarestAnchors() const { return m_rarest; }

private:
    // Notes the anchors of the positions from `base` on.
    void noteNewPositions(size_t base);
    void noteAnchor(qsizetype position);

    std::vector<std::array<quint64, 4>> m_accepts;
    std::vector<Anchor> m_anchors;
    Anchors m_byRarity; // the rarest first
    Anchors m_rarest;
};

// Several byte patterns searched for together, in one pass over the bytes:
// where the first of any of them starts.
class BytePatternSet
{
public:
    BytePatternSet() = default;
    explicit BytePatternSet(std::vector<BytePattern> patterns);

    bool isEmpty() const { return m_patterns.empty(); }
    const std::vector<BytePattern> &patterns() const { return m_patterns; }
    // The first place at or after `from` where one of the patterns lies, -1
    // when none does; `length` is that pattern's size. An empty pattern lies
    // everywhere.
    qsizetype indexIn(QByteArrayView haystack, qsizetype from, qsizetype &length) const;
    bool foundIn(QByteArrayView haystack) const
    {
        qsizetype length = 0;
        return indexIn(haystack, 0, length) >= 0;
    }
    // The size of the first pattern (in the set's order) that lies at `at`,
    // -1 when none does.
    qsizetype lengthAt(QByteArrayView haystack, qsizetype at) const;

private:
    struct Member
    {
        qsizetype pattern = 0;
        BytePattern::Anchors anchors;
    };
    // Where one of several patterns may start, told by their first three
    // positions at once: per position, the patterns (as bits of up to eight
    // buckets) that accept a byte of each low and high half-byte there; a
    // pattern accepts every byte past its end.
    struct LeadingNibbles
    {
        std::array<std::array<unsigned char, 16>, 3> low {};
        std::array<std::array<unsigned char, 16>, 3> high {};
    };
    // The first place at or after `from` where the leading nibbles let a
    // pattern start and one lies, its length in `length`; where the search
    // stopped in `from` when it found none (-1 then).
    qsizetype indexByLeadingNibbles(
        QByteArrayView haystack, qsizetype &from, qsizetype &length) const;

    std::vector<BytePattern> m_patterns;
    std::vector<Member> m_members; // the patterns that are not empty
    std::optional<LeadingNibbles> m_leadingNibbles;
    bool m_findsEverywhere = false;
    qsizetype m_shortest = 0;
    qsizetype m_reach = 0; // the farthest second anchor
};

// What openAsciiClassThenRuns tells of a pattern that starts with a class
// repeated with no most, followed by fixed atoms alone ("[a-z_]{3,}_init\\(",
// "[A-Z]+_(ON|OFF)"): the class's ASCII members, its least count, whether
// the count is lazy, and the wholeAsciiRuns of the rest. It tells nothing of
// any other pattern, a class whose members are not known exactly, a
// possessive count, or an alternative at the top.
struct OpenClassThenRuns
{
    std::array<bool, 256> members {};
    qsizetype least = 1;
    bool lazy = false;
    std::vector<BytePattern> runs;
};

// One match: where it lies in the searched text and the mode whose comparison
// found it (a plain occurrence found in normalized or typo mode is `literal`).
struct TextMatch
{
    TextRange range;
    TextMatchMode quality = TextMatchMode::literal;

    friend bool operator==(const TextMatch &, const TextMatch &) = default;
};

// Finds the matches of one rule in one text. Built once per search run and
// never changed afterwards, so one matcher serves every source of the run
// (also from several threads: each call keeps its own state).
//
// Positions are UTF-16 units of the searched text. Regex and typo work is
// bounded by a time budget; the run's cancellation is checked before every
// literal and normalized search, every 1,024 units while folding and at every
// regex or word callback.
class TextMatcher
{
public:
    // The longest query, as typed, that a rule may have.
    static constexpr qsizetype maximumQueryLength = 4096;
    // The longest text normalized matching works on.
    static constexpr qsizetype maximumNormalizedLength = 2097152;
    // The UTF-8 bytes all expansions of one replacement may produce.
    static constexpr qint64 replacementBudget = 20971520;
    // The time budget of one replacement expansion, in seconds: fixed, not a
    // caller's choice; tests that expand tens of megabytes on slow builds
    // lengthen it.
    static constexpr double replacementTimeout = 0.25;
    // Reads the time the budgets count, in nanoseconds.
    using Clock = std::function<qint64()>;

    // Validates the rule and, in regex mode, compiles its query. Throws
    // TextSearchError::invalid.
    explicit TextMatcher(TextSearchRule rule, double expansionTimeout = replacementTimeout);

    const TextSearchRule &rule() const { return m_rule; }
    // Present exactly in regex mode.
    const std::optional<IcuRegex> &expression() const { return m_expression; }

    // The clock of every time budget: by default the processor time of the
    // calling thread, so that a busy machine, which stretches a scan's wall
    // time but not its own work, never changes what a scan finds.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // At most `limit` matches (at least 1 is expected). `timeout` bounds
    // regex and typo work, in seconds of the clock. Throws TextSearchError
    // (invalid, timedOut) or TextSearchCancelled; a timed-out run returns
    // nothing.
    QList<TextMatch> matches(QStringView text, const TextSearchCancellation &cancellation,
        qsizetype limit, double timeout) const;

    // The replacement text for each of `ranges`, which are distinct matches of
    // this matcher in `text`. Outside regex mode each maps to `replacementTemplate`
    // unchanged; in regex mode the template is expanded per match ("$1" …).
    // Throws TextSearchError: timedOut after 0.25 s of the clock, invalid over the 20 MiB
    // budget, changed when a range is no longer a match.
    QHash<TextRange, QString> replacements(
        QStringView text, const QList<TextRange> &ranges, QStringView replacementTemplate) const;

    // False when no match can lie in the text whose UTF-8 form is `utf8`,
    // because the bytes lack a piece every match contains; true when there
    // may be one. Lets a caller pass over a file without decoding it.
    bool mayMatchUtf8(QByteArrayView utf8) const;

    // Whether `asciiMatches` can stand in for `matches`: a case-sensitive
    // literal rule without whole words, whose matches are plain occurrences,
    // or a case-sensitive regex rule without whole words or line anchors
    // made of fixed runs of ASCII characters alone (wholeAsciiRuns, without
    // "\d" or "\w", which also hold characters beyond ASCII), or of such a
    // class repeated and then such runs (openAsciiClassThenRuns).
    bool matchesAsciiBytes() const { return m_asciiNeedle.has_value() || m_wholeRunsInUtf8; }
    // What `matches` finds in the text of `ascii`, bytes of 1 to 127 each
    // standing for one UTF-16 unit, searched as they are (no decoding); in
    // valid UTF-8 beyond ASCII, its matches at their byte positions. Only
    // when matchesAsciiBytes(); checks the cancellation as `matches` does.
    // The matches are added to `found`, whose room a caller may reuse.
    QList<TextMatch> asciiMatches(QByteArrayView ascii, const TextSearchCancellation &cancellation,
        qsizetype limit, QList<TextMatch> found = {}) const;

    // Whether `asciiTextMatches` can stand in for `matches` on texts of ASCII
    // bytes: literal rules (with or without case and whole words) and regex
    // rules.
    bool matchesAsciiText() const
    {
        return m_rule.mode == TextMatchMode::literal || m_rule.mode == TextMatchMode::regex;
    }
    // What `matches` finds in the text of `ascii`, bytes of 1 to 127 each
    // standing for one UTF-16 unit, found in the bytes: a literal's
    // occurrences (whole words told by the bytes around them); a regex
    // that keeps to one line is run over the lines holding a piece every
    // match holds, otherwise over the whole text. Only when
    // matchesAsciiText(); throws as `matches` does. The matches are added to
    // `found`.
    QList<TextMatch> asciiTextMatches(QByteArrayView ascii,
        const TextSearchCancellation &cancellation, qsizetype limit, double timeout,
        QList<TextMatch> found = {}) const;

private:
    QList<TextMatch> literalMatches(
        QStringView text, const TextSearchCancellation &cancellation, qsizetype limit) const;
    QList<TextMatch> normalizedMatches(QStringView text, const TextSearchCancellation &cancellation,
        qsizetype limit, QList<TextMatch> found) const;
    QList<TextMatch> typoMatches(QStringView text, const TextSearchCancellation &cancellation,
        qsizetype limit, double timeout, QList<TextMatch> found) const;
    QList<TextMatch> regexMatches(QStringView text, const TextSearchCancellation &cancellation,
        qsizetype limit, double timeout) const;
    struct JoinedLines;
    // The expression's matches in `text`, which is the searched text itself
    // or, with `joined`, lines of it joined; they are added to `found`, at
    // the searched text's positions.
    // `nextStart(from)`, when given, is the first position at or after
    // `from` of `text` where a match may start, -1 when none is left.
    QList<TextMatch> expressionMatches(QStringView text, const JoinedLines *joined,
        const TextSearchCancellation &cancellation, qsizetype limit, double timeout,
        QList<TextMatch> found, const std::function<qsizetype(qsizetype)> &nextStart = {}) const;
    // The first place at or after `from` and before `end` of `ascii` where a
    // match may start, by `m_asciiStarts` (at a line start for a pattern
    // anchored there), `length` being the run's; -1 when none is left.
    // `lineFeedsOnly`: the text breaks its lines with LF alone.
    qsizetype nextAsciiStart(QByteArrayView ascii, qsizetype from, qsizetype end,
        bool lineFeedsOnly, qsizetype &length) const;
    // Where in `text`, a text of ASCII characters, a match may start at or
    // after a position: the starts of runs of `m_leadingClass`'s characters,
    // or the position itself inside one.
    std::function<qsizetype(qsizetype)> classRunStarts(QStringView text) const;
    // What asciiTextMatches finds for a pattern of `m_openClassThenRuns`,
    // found in the bytes alone.
    QList<TextMatch> openClassMatches(QByteArrayView ascii,
        const TextSearchCancellation &cancellation, qsizetype limit, QList<TextMatch> found) const;
    // What asciiTextMatches finds for a pattern of `m_asciiWholeRuns`,
    // found in the bytes alone.
    QList<TextMatch> wholeRunMatches(QByteArrayView ascii,
        const TextSearchCancellation &cancellation, qsizetype limit, QList<TextMatch> found) const;

    TextSearchRule m_rule;
    double m_expansionTimeout;
    Clock m_clock;
    QString m_needle; // the effective query
    // Case-sensitive literals without whole words: the query's UTF-8 form.
    std::optional<QByteArray> m_asciiNeedle;
    std::optional<IcuRegex> m_expression;
    // Normalized mode: the folded effective query.
    QString m_foldedQuery;
    // Typo mode: the query as compared with words, or empty when the query
    // does no typo matching (too short, too long, or with white space).
    QString m_typoQuery;
    // The UTF-8 forms of pieces of text one of which every match contains,
    // as compared in the rule's case (for a regex without case, by ICU's
    // case folding); empty when none is known.
    std::vector<BytePattern> m_required;
    // The same, searched for together.
    BytePatternSet m_requiredSet;
    // Literal mode on ASCII text: the needle as ASCII bytes, compared
    // without ASCII case unless the rule has case; absent when the needle
    // has no occurrence in ASCII text.
    std::optional<BytePattern> m_asciiLiteral;
    // Regex mode: the same pieces as text, compared with case.
    QStringList m_requiredTexts;
    // Regex mode without case: the same pieces as characters, each as its
    // case variants (all of one length), that ICU's folding equates.
    std::vector<QList<QStringList>> m_requiredCaseless;
    // Regex mode: no match crosses a line break, so only the lines holding
    // one of `m_requiredTexts` or `m_requiredCaseless` need a scan.
    bool m_requiredOnOneLine = false;
    // Regex mode on ASCII text: requiredAsciiRuns of the pattern, searched
    // for together; only the lines holding one need a scan when the pattern
    // keeps to one line (`m_asciiRunsOnOneLine`).
    BytePatternSet m_asciiRuns;
    bool m_asciiRunsOnOneLine = false;
    // Regex mode: every match starts where a line does ("(?m)^…").
    bool m_startsAtLineStarts = false;
    // Regex mode on ASCII text: the runs of byte sets one of which every
    // match starts with, when each rules out more than one exact byte does;
    // ICU is tried only where one lies.
    BytePatternSet m_asciiStarts;
    // For a pattern anchored at line starts, the same runs each after a line
    // break, which rules out the runs inside lines in the same pass: after
    // an LF, for texts without other breaks, and after any break that ICU's
    // "^" follows in ASCII text (LF, VT, FF, CR).
    BytePatternSet m_asciiStartsAfterLineFeed;
    BytePatternSet m_asciiStartsAfterBreak;
    // Regex mode: the ASCII characters of a class that the pattern starts
    // with, repeated at least once and with no most ("[a-z_]{3,}…"): a match
    // found leftmost starts where a run of them does, as one starting inside
    // the run has one starting at the run's start beside it. Known exactly,
    // for ASCII text alone.
    std::optional<std::array<bool, 128>> m_leadingClass;
    // Regex mode on ASCII text: wholeAsciiRuns of the pattern, which decide
    // its matches without ICU; of the pattern within "(?m)^" and "$" when
    // it is anchored at line starts or ends (`m_wholeRunsAtLineStarts`,
    // `m_wholeRunsAtLineEnds`).
    BytePatternSet m_asciiWholeRuns;
    bool m_wholeRunsAtLineStarts = false;
    bool m_wholeRunsAtLineEnds = false;
    // Regex mode on ASCII text: openAsciiClassThenRuns of the pattern, which
    // decide its matches without ICU, the runs searched for together.
    std::optional<OpenClassThenRuns> m_openClassThenRuns;
    BytePatternSet m_openClassRest;
    // Whether the same runs (or class and runs) also find the matches in
    // UTF-8 beyond ASCII, at their byte positions: see matchesAsciiBytes().
    bool m_wholeRunsInUtf8 = false;
};

// The longest run of characters that every match of the ICU pattern contains,
// as the pattern is read case-sensitively and without flags; empty when none
// is found. Gives up (empty) on any construct it does not take apart:
// alternation, inline flags, quoting, sets it cannot delimit.
QString requiredRegexLiteral(QStringView pattern);
// Runs of characters one of which every match of the ICU pattern contains,
// read as requiredRegexLiteral reads it: one literal, or one per branch of an
// alternation (at the top or in a group every match passes through). Empty
// when some branch has none or the pattern is not taken apart.
QStringList requiredRegexAlternatives(QStringView pattern);
// The piece of `query` that every literal match of it contains, as a byte
// pattern over UTF-8: the longest run of whole characters (no lone
// surrogate) that, with `foldCase` (characters compared by their simple case
// folding), have case variants whose UTF-8 forms are all of one length.
// Empty when no character qualifies.
BytePattern literalBytePattern(QStringView query, bool foldCase);
// The piece of `literal` (text every match of a regex holds, as the pattern
// spells it) that every case-insensitive ICU match of it contains, as a byte
// pattern over UTF-8: the longest run of the literal's fully case-folded
// characters whose case variants are all of one UTF-8 length and for which
// no text character folding to several ("\u00df" to "ss", "\ufb01" to "fi")
// can stand, also across the literal's ends. Empty when none qualifies.
BytePattern caselessRegexBytePattern(QStringView literal);
// Runs of byte sets one of which every match of the ICU pattern (read
// without flags but a leading "(?m)", without case when `foldCase`) holds in
// a text of ASCII bytes: literals, classes and counted repetitions, one
// byte per character (an alternation gives one run per branch). Empty when
// some branch has none, the weakest rules out less than one exact byte does,
// or the pattern is not taken apart.
std::vector<BytePattern> requiredAsciiRuns(QStringView pattern, bool foldCase);
// Whether no match of the ICU pattern (read without flags) can hold a CR or
// LF, and no anchor of it depends on where the searched text starts or ends.
// Says no to whatever it does not take apart.
bool regexStaysOnOneLine(QStringView pattern);
// Whether every match of the ICU pattern (read without flags but a leading
// "(?m)") starts where a line does: "(?m)^" and no alternative of the whole
// pattern beside it. Says no to whatever it does not take apart.
bool regexStartsAtLineStarts(QStringView pattern);
// The runs of byte sets one of which every match of the ICU pattern (read
// without flags but a leading "(?m)", without case when `foldCase`) starts
// with in a text of ASCII bytes, one byte per character: per alternative at
// the top, its first literals, classes and counted repetitions, as far as
// they are fixed, where a leading group gives one run per alternative of its
// own ("(kzalloc|kcalloc)\\(" gives "kzalloc(" and "kcalloc("). Empty when
// an alternative starts otherwise, some run rules out less than `exactBytes`
// exact bytes do, or there would be more than 16 runs.
std::vector<BytePattern> leadingAsciiRuns(QStringView pattern, bool foldCase, int exactBytes = 1);
// The ASCII characters of the class every match of the ICU pattern (read
// without flags but a leading "(?m)", without case when `foldCase`) starts
// with, when the class is repeated at least once with no most ("+" or
// "{n,}") and its members are known exactly: a set of plain characters and
// ranges, "\\d" or "\\w", holding no line break. None otherwise.
std::optional<std::array<bool, 128>> leadingOpenAsciiClass(QStringView pattern, bool foldCase);
// The whole of every match of the ICU pattern (read without flags but a
// leading "(?m)", without case when `foldCase`) in a text of ASCII bytes,
// when the pattern is made of fixed atoms alone: runs of byte sets each of
// which is one whole match, in the order ICU tries them at one place. At the
// first place where any lies, the first of them lying there is ICU's match.
// Empty when the pattern holds an atom whose ASCII members are not known
// exactly, a zero-width atom, a count other than a fixed one or "?", or would
// give more than 16 runs.
std::vector<BytePattern> wholeAsciiRuns(QStringView pattern, bool foldCase);
// The OpenClassThenRuns of the ICU pattern (read without flags but a leading
// "(?m)", without case when `foldCase`).
std::optional<OpenClassThenRuns> openAsciiClassThenRuns(QStringView pattern, bool foldCase);
// The one run of leadingAsciiRuns; empty when there is none or more than one.
BytePattern leadingAsciiRun(QStringView pattern, bool foldCase, int exactBytes = 1);

// Whether `haystack` contains `needle`, ASCII letters compared without case
// when `foldCase`.
bool containsBytes(QByteArrayView haystack, QByteArrayView needle, bool foldCase);

// The normalized form of a text: separator runs become one space, each other
// user-perceived character is folded on its own (diacritics removed, case
// folded unless `caseSensitive`). `map` has one entry per unit of `folded`:
// the range of the original text that unit came from.
struct NormalizedText
{
    QString folded;
    QList<TextRange> map;
};

// Throws TextSearchCancelled once the run is stopped (checked every 1,024 units).
NormalizedText normalizedForMatching(
    QStringView text, bool caseSensitive, const TextSearchCancellation &cancellation);

// Whether any scalar of `character` is a letter, mark or number, or "_".
bool isWordCharacter(QStringView character);
// Whether the user-perceived characters just before and just after `range`
// are each absent or no word character.
bool isWholeWordRange(TextRange range, QStringView text);
// Whether the two strings, as sequences of user-perceived characters compared
// by canonical equality, are exactly one substitution, insertion or deletion
// apart.
bool isOneEditApart(QStringView query, QStringView word);

} // namespace vantrel
