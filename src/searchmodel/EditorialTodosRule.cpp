#include "searchmodel/EditorialTodosRule.h"

namespace vantrel {

TextSearchRule editorialTodosRule(const QUuid &workspaceID)
{
    TextSearchRule rule;
    rule.query = QStringLiteral("TODO");
    rule.scope = TextSearchScope {TextScopeKind::workspace, workspaceID};
    rule.mode = TextMatchMode::literal;
    rule.field = TextSearchField::content;
    rule.caseSensitive = false;
    rule.wholeWord = true;
    // No file-type or path filter, no hidden or ignored files, no large-file
    // choice: the empty rule's values.
    return rule;
}

} // namespace vantrel
