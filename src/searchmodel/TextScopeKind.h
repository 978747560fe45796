#pragma once

#include "platform/JsonCoding.h"

#include <QString>

#include <array>

namespace vantrel {

// What a rule searches. Stored and shown by its title. The first three follow
// the searching window's context; the next five name an item by the scope's
// id; the last two need no id.
enum class TextScopeKind {
    currentFile, // "Current file"
    currentSession, // "Current session"
    currentWorkspace, // "Current workspace"
    document, // "Specific file"
    session, // "Session"
    workspace, // "Workspace"
    project, // "Project"
    checkpoint, // "Checkpoint"
    retained, // "All retained documents"
    history, // "All retained history"
};

// Declaration order, which is the order pickers list them in.
inline constexpr std::array<TextScopeKind, 10> allTextScopeKinds {
    TextScopeKind::currentFile,
    TextScopeKind::currentSession,
    TextScopeKind::currentWorkspace,
    TextScopeKind::document,
    TextScopeKind::session,
    TextScopeKind::workspace,
    TextScopeKind::project,
    TextScopeKind::checkpoint,
    TextScopeKind::retained,
    TextScopeKind::history,
};

QString title(TextScopeKind value);

// True for the kinds that stand for whatever document, session or workspace is
// active where the search runs: currentFile, currentSession, currentWorkspace.
bool followsContext(TextScopeKind kind);

// What the scope does when the search is shown again: the caption of a saved
// View's scope.
QString searchScopeBehaviorLabel(TextScopeKind kind);

JsonValue toJson(TextScopeKind value);
TextScopeKind fromJson(const JsonValue &value, JsonTag<TextScopeKind>);

} // namespace vantrel
