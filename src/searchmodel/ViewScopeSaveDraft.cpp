/*
 * Prepares the choice between saving a rule that follows the context and one pinned to its present
 * target, then returns the chosen rule.
 */
#include "searchmodel/ViewScopeSaveDraft.h"

namespace vantrel {

ViewScopeSaveDraft ViewScopeSaveDraft::make(const TextSearchRule &rule,
    const ResolvedSearchTarget &target, const TextSearchContext &context, bool viewLoaded)
{
    ViewScopeSaveDraft draft;
    draft.rule = rule;
    draft.target = target;
    // A target that cannot be searched now has nothing to pin to.
    if (!target.problem) {
        if (const std::optional<TextSearchScope> fixed = rule.scope.resolved(context)) {
            draft.fixedRule = rule;
            draft.fixedRule->scope = *fixed;
        }
    }
    // This must come after fixedRule is settled, since the last branch reads it. The qualified
    // name is needed because the member followsContext hides the function.
    if (!vantrel::followsContext(rule.scope.kind))
        draft.followsContext = false;
    else if (viewLoaded)
        draft.followsContext = true;
    else
        draft.followsContext = !draft.fixedRule.has_value();
    return draft;
}

std::optional<TextSearchRule> ViewScopeSaveDraft::ruleToSave() const
{
    if (followsContext)
        return rule;
    // Empty when a fixed scope's target has a problem, so callers must handle having nothing to
    // save.
    return fixedRule;
}

} // namespace vantrel
