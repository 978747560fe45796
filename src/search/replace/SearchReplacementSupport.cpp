/*
 * Adapts the search's own matcher and file reader to the interface find and replace works through.
 * The preview checks its hits against matches() and then passes those same ranges to
 * replacements(), so both must be asked of one matcher and one text.
 */
#include "search/replace/SearchReplacementSupport.h"

#include "search/TextFileReader.h"

#include <algorithm>

namespace vantrel {

SearchReplacementMatcher::SearchReplacementMatcher(const TextSearchRule &rule)
    : m_matcher(rule)
{ }

QList<TextRange> SearchReplacementMatcher::matches(const QString &text,
    const TextSearchCancellation &cancellation, qsizetype limit, double timeoutSeconds) const
{
    QList<TextRange> ranges;
    // The limit counts matches in the matcher's reporting order, before the sort. Ranges that
    // share a location, such as 5:0 and 5:3, keep that order.
    for (const TextMatch &match : m_matcher.matches(text, cancellation, limit, timeoutSeconds))
        ranges.append(match.range);
    // Approximate modes report plain occurrences before the others.
    std::stable_sort(ranges.begin(), ranges.end(),
        [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    return ranges;
}

QHash<TextRange, QString> SearchReplacementMatcher::replacements(
    const QString &text, const QList<TextRange> &ranges, const QString &replacementTemplate) const
{
    return m_matcher.replacements(text, ranges, replacementTemplate);
}

TextReplacementSupport searchReplacementSupport()
{
    return TextReplacementSupport {
        [](const TextSearchRule &rule) -> std::shared_ptr<const TextReplacementMatcher> {
            // The preview calls this on a pool thread, so a rule that fails to compile surfaces
            // through the awaited task.
            return std::make_shared<const SearchReplacementMatcher>(rule);
        },
        [](const QString &path, qint64 limit, const TextSearchCancellation &cancellation) {
            return readSearchableFile(path, limit, cancellation);
        }};
}

} // namespace vantrel
