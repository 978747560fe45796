/*
 * Pins a scope that follows the current context to the concrete item the context names, and
 * converts scopes to and from JSON.
 */
#include "searchmodel/TextSearchScope.h"

namespace vantrel {

std::optional<TextSearchScope> TextSearchScope::resolved(const TextSearchContext &context) const
{
    const auto fixed
        = [](TextScopeKind kind, const std::optional<QUuid> &id) -> std::optional<TextSearchScope> {
        // Failing here keeps a missing context id from producing a fixed kind that names no item.
        if (!id)
            return std::nullopt;
        return TextSearchScope {kind, *id};
    };
    switch (kind) {
    case TextScopeKind::currentFile:
        return fixed(TextScopeKind::document, context.documentID);
    case TextScopeKind::currentSession:
        return fixed(TextScopeKind::session, context.sessionID);
    case TextScopeKind::currentWorkspace:
        return fixed(TextScopeKind::workspace, context.workspaceID);
    default:
        // Kinds that don't follow the context return whole, with their id unchecked, so success
        // does not prove that an id is present.
        return *this;
    }
}

JsonValue toJson(const TextSearchScope &scope)
{
    JsonObjectWriter writer;
    writer.set(u"kind", scope.kind);
    writer.set(u"id", scope.id);
    return writer.take();
}

TextSearchScope fromJson(const JsonValue &value, JsonTag<TextSearchScope>)
{
    const JsonObjectReader reader(value, u"TextSearchScope");
    TextSearchScope scope;
    scope.kind = reader.required<TextScopeKind>(u"kind");
    scope.id = reader.optional<QUuid>(u"id");
    return scope;
}

} // namespace vantrel
