#pragma once

#include "platform/TextRange.h"
#include "search/model/TextMatchMode.h"
#include "search/model/TextSearchSource.h"

#include <QString>

namespace vantrel {

// The identity of a hit: the source key, ":path:" or ":text:", then the
// range's location and length in decimal ("file:/a:b/c.txt:text:12:3"). Two
// hits of one source are the same hit exactly when their ranges and their
// `isPath` agree.
QString textSearchHitID(const QString &sourceKey, bool isPath, const TextRange &range);

// One match.
template <SearchDocumentRecord D> struct BasicTextSearchHit
{
    BasicTextSearchSource<D> source;
    // The match, in the source's text, or in its display title when `isPath`.
    TextRange range;
    qint64 line = 0;
    qint64 column = 0;
    // The text shown for the match, and the match within it.
    QString snippet;
    TextRange snippetRange;
    // The mode whose comparison found the match (`literal` for a plain match
    // found in normalized or typo mode).
    TextMatchMode quality = TextMatchMode::literal;
    bool isPath = false;

    // The search window's selection is a hit id.
    QString id() const { return textSearchHitID(source.key(), isPath, range); }

    friend bool operator==(const BasicTextSearchHit &, const BasicTextSearchHit &) = default;
};

} // namespace vantrel
