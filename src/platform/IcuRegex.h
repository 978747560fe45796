#pragma once

#include "platform/TextRange.h"
#include "platform/VantrelError.h"

#include <QDeadlineTimer>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// Compile options of a regular expression (ICU's flags under the names the
// rest of the system uses).
enum class IcuRegexOption : quint32 {
    caseInsensitive = 1u << 0,
    allowCommentsAndWhitespace = 1u << 1,
    ignoreMetacharacters = 1u << 2, // the pattern is a literal
    dotMatchesLineSeparators = 1u << 3,
    anchorsMatchLines = 1u << 4,
    useUnixLineSeparators = 1u << 5,
    useUnicodeWordBoundaries = 1u << 6,
};
Q_DECLARE_FLAGS(IcuRegexOptions, IcuRegexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(IcuRegexOptions)

// A pattern that does not compile, or a scan that could not finish.
class IcuRegexError : public VantrelError
{
public:
    enum class Kind {
        invalidPattern, // the pattern does not compile
        timedOut, // the scan passed its deadline
        cancelled, // the scan's cancellation flag was set
        tooComplex, // the engine ran out of its backtracking memory on this text
    };

    IcuRegexError(Kind kind, QString description, qsizetype patternOffset = -1);

    Kind kind() const { return m_kind; }
    // The engine's account of the failure in words, e.g. "incorrectly nested
    // parentheses at offset 3"; for other kinds the same as userMessage().
    const QString &description() const { return m_description; }
    // Offset in the pattern where compilation failed, or -1.
    qsizetype patternOffset() const { return m_patternOffset; }

    QString userMessage() const override;

private:
    Kind m_kind;
    QString m_description;
    qsizetype m_patternOffset;
};

// One match: group 0 is the whole match, then every capture group in order.
// A group that took no part in the match has location TextRange::notFound.
struct IcuRegexMatch
{
    QList<TextRange> groups;

    TextRange range() const { return groups.value(0, TextRange {TextRange::notFound, 0}); }
    TextRange group(qsizetype index) const
    {
        return groups.value(index, TextRange {TextRange::notFound, 0});
    }
};

// Bounds of one scan. Both are watched while the engine works, also inside a
// single long match attempt, so a catastrophic pattern stops on time.
struct IcuRegexLimits
{
    QDeadlineTimer deadline {QDeadlineTimer::Forever};
    const std::atomic<bool> *cancelled = nullptr;
};

// How a scan ended.
enum class IcuRegexStatus {
    completed, // every match was reported
    stopped, // the match or progress visitor asked to stop
    timedOut, // the deadline passed
    cancelled, // the cancellation flag was set
};

// What one scan covers and how it is bounded.
struct IcuRegexScan
{
    // The part of the text searched (with anchoring bounds, as by default);
    // the whole text when absent. Must lie inside the text.
    std::optional<TextRange> range;
    IcuRegexLimits limits;
    // Called now and then while the engine searches between matches; returning
    // false ends the scan with `stopped`. It must not use this regex.
    std::function<bool()> progress;
    // Optional speed-up for patterns whose matches can start only at few
    // positions: the first position at or after `from` where a match could
    // start (up to the text's length), or -1 when none can. The scan then
    // tries matches only there and reports exactly what it would without it,
    // provided no position where the pattern can match is ever skipped.
    // Used only for scans of the whole text (no `range`).
    std::function<qsizetype(qsizetype from)> nextCandidate;
};

// A compiled ICU regular expression over UTF-16 text. Copies share the
// compiled pattern; every scan works on its own matcher, so one IcuRegex may
// be used from several threads at once.
class IcuRegex
{
public:
    using MatchVisitor = std::function<bool(const IcuRegexMatch &)>;

    // Compiles `pattern`; throws IcuRegexError (invalidPattern) when it does
    // not compile.
    explicit IcuRegex(QStringView pattern, IcuRegexOptions options = {});

    const QString &pattern() const;
    IcuRegexOptions options() const;
    // Number of capture groups (group 0 not counted).
    int captureCount() const;
    // The number of the capture group named `name` ("(?<name>...)"), or -1
    // when the pattern has no group of that name.
    int groupNumber(QStringView name) const;

    // Reports every match in text order to `visitor` (false from it stops the
    // scan). Empty matches are reported too; the scan never reports the same
    // empty match twice. Throws IcuRegexError (tooComplex) when the engine
    // runs out of memory on the text, and rethrows what a visitor throws.
    IcuRegexStatus enumerateMatches(
        QStringView text, const MatchVisitor &visitor, const IcuRegexScan &scan = {}) const;

    // Convenience forms. Each throws IcuRegexError (timedOut, cancelled) when
    // its limits end it early.
    std::optional<IcuRegexMatch> firstMatch(QStringView text, const IcuRegexLimits &limits = {},
        std::optional<TextRange> range = {}) const;
    QList<IcuRegexMatch> matches(QStringView text, const IcuRegexLimits &limits = {}) const;
    // Replaces every match by the expansion of `replacementTemplate`.
    QString replaceAll(
        QStringView text, QStringView replacementTemplate, const IcuRegexLimits &limits = {}) const;

    // The template for one match: "$0" is the whole match and "$1" and up the
    // capture groups (as many digits as the highest group number has; further
    // digits are literal); a group that took no part, or does not exist,
    // gives nothing; "$" before a non-digit is literal; a backslash makes the
    // next character literal.
    QString expandTemplate(
        QStringView replacementTemplate, const IcuRegexMatch &match, QStringView text) const;

    // A pattern that matches `literal` exactly.
    static QString escapedPattern(QStringView literal);
    // A template that expands to `literal` exactly.
    static QString escapedTemplate(QStringView literal);

private:
    friend class IcuRegexSearcher;
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};

// Many first-match searches in parts of one text with one matcher, for
// callers that search every line of a text; cheaper than `firstMatch` per
// part. Not for use from several threads at once; the text must outlive the
// searcher.
class IcuRegexSearcher
{
public:
    IcuRegexSearcher(const IcuRegex &regex, QStringView text);
    ~IcuRegexSearcher();
    IcuRegexSearcher(const IcuRegexSearcher &) = delete;
    IcuRegexSearcher &operator=(const IcuRegexSearcher &) = delete;

    // Bounds every later search by a count of the engine's steps (in its
    // units of about 10,000 backtracking steps; 0, the default, for none),
    // so a result does not depend on the machine's speed.
    void setStepLimit(qint32 units);
    // Called every unit of steps inside a search; false stops the search.
    void setProgress(std::function<bool()> progress);

    // The first match inside `range` (with anchoring bounds, as
    // `IcuRegex::firstMatch`), with offsets in the whole text. Throws
    // IcuRegexError: timedOut when the step limit was reached, cancelled when
    // the progress visitor stopped it, tooComplex when the engine ran out of
    // memory or the range lies outside the text.
    std::optional<IcuRegexMatch> firstMatch(TextRange range);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace vantrel
