/*
 * Copies a rule and its target into a draft, adding a second rule whose scope is resolved against
 * the context.
 */
#include "search/model/ViewScopeSaveDraft.h"

namespace vantrel {

ViewScopeSaveDraft ViewScopeSaveDraft::make(const TextSearchRule &rule,
    const ResolvedSearchTarget &target, const TextSearchContext &context)
{
    ViewScopeSaveDraft draft;
    draft.rule = rule;
    draft.target = target;
    // When the scope doesn't resolve, `fixedRule` keeps its initial state.
    if (const std::optional<TextSearchScope> fixed = rule.scope.resolved(context)) {
        draft.fixedRule = rule;
        draft.fixedRule->scope = *fixed;
    }
    draft.followsContext = vantrel::followsContext(rule.scope.kind);
    return draft;
}

} // namespace vantrel
