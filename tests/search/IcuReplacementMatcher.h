#pragma once

// A stand-in for the search's own matcher in find and replace tests and
// benchmarks: literal and regex matching on ICU, with ICU's template
// expansion (whole words and the other modes are not needed there), and the
// hits a search would report with it.

#include "search/replace/TextReplacementMatcher.h"

#include "platform/IcuRegex.h"
#include "platform/Sha256.h"
#include "search/model/TextSearchError.h"
#include "store/TextSearchRecords.h"

#include <QDeadlineTimer>
#include <QSet>

namespace vantrel::test {

class IcuReplacementMatcher : public TextReplacementMatcher
{
public:
    explicit IcuReplacementMatcher(const TextSearchRule &rule)
        : m_regex(rule.mode == TextMatchMode::regex
                ? rule.query
                : IcuRegex::escapedPattern(rule.effectiveQuery()),
            rule.caseSensitive ? IcuRegexOptions() : IcuRegexOption::caseInsensitive)
        , m_expands(rule.mode == TextMatchMode::regex)
    { }

    QList<TextRange> matches(const QString &text, const TextSearchCancellation &cancellation,
        qsizetype limit, double timeoutSeconds) const override
    {
        QList<TextRange> found;
        IcuRegexScan scan;
        scan.limits.deadline = QDeadlineTimer(qint64(timeoutSeconds * 1000));
        const IcuRegexStatus status = m_regex.enumerateMatches(
            text,
            [&](const IcuRegexMatch &match) {
                found.append(match.range());
                return found.size() < limit && !cancellation.isStopped();
            },
            scan);
        if (status == IcuRegexStatus::timedOut)
            throw TextSearchError::timedOut();
        cancellation.throwIfStopped();
        return found;
    }

    QHash<TextRange, QString> replacements(const QString &text, const QList<TextRange> &ranges,
        const QString &replacementTemplate) const override
    {
        QHash<TextRange, QString> result;
        if (!m_expands) {
            for (const TextRange &range : ranges)
                result.insert(range, replacementTemplate);
            return result;
        }
        const QSet<TextRange> wanted(ranges.cbegin(), ranges.cend());
        m_regex.enumerateMatches(text, [&](const IcuRegexMatch &match) {
            if (wanted.contains(match.range()))
                result.insert(
                    match.range(), m_regex.expandTemplate(replacementTemplate, match, text));
            return result.size() < wanted.size();
        });
        if (result.size() < wanted.size())
            throw TextSearchError::changed();
        return result;
    }

private:
    IcuRegex m_regex;
    bool m_expands;
};

// The source a search gives a stored document, or an open one's text.
inline TextSearchSource documentSource(const RecoveryDocument &record, const QString &text,
    std::optional<qint64> generation = std::nullopt)
{
    TextSearchSource source;
    source.kind = TextSearchSourceKind::document;
    source.record = record;
    source.revisionID = record.head;
    source.fingerprint = sha256Hex(text);
    source.generation = generation;
    return source;
}

// One hit for every match of `rule` in `text`, as a search reports them.
inline QList<TextSearchHit> hitsFor(
    const TextSearchSource &source, const QString &text, const TextSearchRule &rule)
{
    const TextSearchCancellation cancellation;
    QList<TextSearchHit> hits;
    for (const TextRange &range :
        IcuReplacementMatcher(rule).matches(text, cancellation, 50000, 1)) {
        TextSearchHit hit;
        hit.source = source;
        hit.range = range;
        hit.line = text.left(range.location).count(u'\n') + 1;
        hits.append(hit);
    }
    return hits;
}

} // namespace vantrel::test
