#pragma once

#include "searchmodel/TextScopeKind.h"
#include "searchmodel/TextSearchContext.h"

#include <QUuid>

#include <optional>

namespace vantrel {

// What a rule searches: a kind and, for the kinds that name an item, that
// item's id.
struct TextSearchScope
{
    TextScopeKind kind = TextScopeKind::retained;
    // The chosen document, session, workspace, project or checkpoint.
    std::optional<QUuid> id;

    // The fixed scope a context-following scope stands for in `context`:
    // currentFile → document, currentSession → session, currentWorkspace →
    // workspace, each with the context's id; none when the context has no such
    // id. Every other kind comes back unchanged.
    std::optional<TextSearchScope> resolved(const TextSearchContext &context) const;

    friend bool operator==(const TextSearchScope &, const TextSearchScope &) = default;
};

// {"kind": title, "id": UUID}; "id" only when present. Reading requires
// "kind" as one of the exact titles; "id", when present, must be a UUID.
JsonValue toJson(const TextSearchScope &scope);
TextSearchScope fromJson(const JsonValue &value, JsonTag<TextSearchScope>);

} // namespace vantrel
