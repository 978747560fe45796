#pragma once

// The hits a search reports for a rule in one text, made with the search's
// own matcher, for find and replace tests and benchmarks.

#include "search/replace/SearchReplacementSupport.h"

#include "platform/Sha256.h"
#include "records/RecoveryDocument.h"
#include "searchmodel/TextSearchHit.h"
#include "searchmodel/TextSearchSource.h"

namespace vantrel::test {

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
        SearchReplacementMatcher(rule).matches(text, cancellation, 50000, 1)) {
        TextSearchHit hit;
        hit.source = source;
        hit.range = range;
        hit.line = text.left(range.location).count(u'\n') + 1;
        hits.append(hit);
    }
    return hits;
}

} // namespace vantrel::test
