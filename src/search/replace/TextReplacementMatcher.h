#pragma once

#include "platform/TextRange.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchRule.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

// What find and replace needs of the search's text matcher: finding a rule's
// matches in one text again, and expanding the replacement template for some
// of them. Errors are the matcher's own (TextSearchError, the cancellation).
class TextReplacementMatcher
{
public:
    virtual ~TextReplacementMatcher() = default;

    // The ranges of at most `limit` matches, in text order; regex and typo
    // work is bounded by `timeoutSeconds`.
    virtual QList<TextRange> matches(const QString &text,
        const TextSearchCancellation &cancellation, qsizetype limit,
        double timeoutSeconds) const = 0;
    // The replacement of each range, which must be distinct matches of this
    // matcher in `text`; TextSearchError::changed when one no longer is.
    virtual QHash<TextRange, QString> replacements(const QString &text,
        const QList<TextRange> &ranges, const QString &replacementTemplate) const = 0;
};

// The search layers find and replace works through, given by its owner.
struct TextReplacementSupport
{
    // Compiles the rule's matcher; throws TextSearchError::invalid for a rule
    // it cannot run.
    std::function<std::shared_ptr<const TextReplacementMatcher>(const TextSearchRule &rule)>
        makeMatcher;
    // The whole content of a project file of at most `limit` bytes; throws the
    // file reader's errors.
    std::function<QByteArray(
        const QString &path, qint64 limit, const TextSearchCancellation &cancellation)>
        readFile;
};

} // namespace vantrel
