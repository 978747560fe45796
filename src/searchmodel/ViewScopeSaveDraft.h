#pragma once

#include "searchmodel/ResolvedSearchTarget.h"
#include "searchmodel/TextSearchContext.h"
#include "searchmodel/TextSearchRule.h"

#include <optional>

namespace vantrel {

// The state of the search window's "Save as View" sheet: the rule as it stood
// when the sheet opened, what it searches now, the same rule pinned to the
// target the context gives now, and whether the View keeps following the
// context.
struct ViewScopeSaveDraft
{
    TextSearchRule rule;
    ResolvedSearchTarget target; // the rule's resolved target
    // The rule with a context-following scope replaced by the fixed scope it
    // resolves to in the current context (every other rule unchanged); none
    // when the context gives nothing to pin to or the target has a problem.
    std::optional<TextSearchRule> fixedRule;
    // The user's choice: save `rule` (true) or `fixedRule` (false).
    bool followsContext = false;

    // The draft the save button prepares. A scope that follows the context
    // keeps following it when a View is loaded (updating it); a new View
    // keeps the current target when there is one to keep.
    static ViewScopeSaveDraft make(const TextSearchRule &rule, const ResolvedSearchTarget &target,
        const TextSearchContext &context, bool viewLoaded);

    // The rule the sheet saves: `rule` while following the context, else
    // `fixedRule` (none when there is none).
    std::optional<TextSearchRule> ruleToSave() const;

    friend bool operator==(const ViewScopeSaveDraft &, const ViewScopeSaveDraft &) = default;
};

} // namespace vantrel
