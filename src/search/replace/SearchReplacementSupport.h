#pragma once

#include "search/TextMatcher.h"
#include "search/replace/TextReplacementMatcher.h"

namespace vantrel {

// Find and replace's view of the search's own text matcher.
class SearchReplacementMatcher : public TextReplacementMatcher
{
public:
    // Throws TextSearchError::invalid for a rule the matcher cannot run.
    explicit SearchReplacementMatcher(const TextSearchRule &rule);

    QList<TextRange> matches(const QString &text, const TextSearchCancellation &cancellation,
        qsizetype limit, double timeoutSeconds) const override;
    QHash<TextRange, QString> replacements(const QString &text, const QList<TextRange> &ranges,
        const QString &replacementTemplate) const override;

private:
    TextMatcher m_matcher;
};

// The search's matcher and file reader, as find and replace works through them.
TextReplacementSupport searchReplacementSupport();

} // namespace vantrel
