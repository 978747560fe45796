#pragma once

#include "search/model/ResolvedSearchTarget.h"
#include "search/model/TextSearchContext.h"
#include "search/model/TextSearchRule.h"

#include <optional>

namespace vantrel {

// The state of the search window's "Save as View" sheet.
struct ViewScopeSaveDraft
{
    TextSearchRule rule;
    ResolvedSearchTarget target; // the rule's resolved target
    // The rule with its scope replaced by the fixed scope it resolves to in the
    // current context; none when it resolves to none.
    std::optional<TextSearchRule> fixedRule;
    // The rule's scope kind follows the context.
    bool followsContext = false;

    static ViewScopeSaveDraft make(const TextSearchRule &rule, const ResolvedSearchTarget &target,
        const TextSearchContext &context);

    friend bool operator==(const ViewScopeSaveDraft &, const ViewScopeSaveDraft &) = default;
};

} // namespace vantrel
