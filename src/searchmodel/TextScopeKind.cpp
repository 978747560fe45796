/*
 * Gives scope kinds their titles, JSON form and captions. One table serves title and both JSON
 * functions, while two separate switches group the kinds by how they behave when the search is
 * shown again.
 */
#include "searchmodel/TextScopeKind.h"

namespace vantrel {

namespace {

// A title is stored in JSON and also starts the key of a ResolvedSearchTarget, so rewording one
// affects saved rules and key comparisons as well as the display.
constexpr JsonEnumName<TextScopeKind> scopeKindTitles[] {
    {TextScopeKind::currentFile, u"Current file"},
    {TextScopeKind::currentSession, u"Current session"},
    {TextScopeKind::currentWorkspace, u"Current workspace"},
    {TextScopeKind::document, u"Specific file"},
    {TextScopeKind::session, u"Session"},
    {TextScopeKind::workspace, u"Workspace"},
    {TextScopeKind::project, u"Project"},
    {TextScopeKind::checkpoint, u"Checkpoint"},
    {TextScopeKind::retained, u"All retained documents"},
    {TextScopeKind::history, u"All retained history"},
};

} // namespace

QString title(TextScopeKind value)
{
    for (const auto &entry : scopeKindTitles) {
        if (entry.value == value)
            return entry.name.toString();
    }
    return {};
}

// Must agree with ResolvedSearchTarget::chosenID, which takes the id from the context for these
// same three kinds.
bool followsContext(TextScopeKind kind)
{
    switch (kind) {
    case TextScopeKind::currentFile:
    case TextScopeKind::currentSession:
    case TextScopeKind::currentWorkspace:
        return true;
    default:
        return false;
    }
}

JsonValue toJson(TextScopeKind value)
{
    return encodeJsonEnum(value, scopeKindTitles);
}

TextScopeKind fromJson(const JsonValue &value, JsonTag<TextScopeKind>)
{
    return decodeJsonEnum(value, scopeKindTitles);
}

QString searchScopeBehaviorLabel(TextScopeKind kind)
{
    switch (kind) {
    case TextScopeKind::currentFile:
        return QStringLiteral("Follows the active document");
    case TextScopeKind::currentSession:
        return QStringLiteral("Follows the active session");
    case TextScopeKind::currentWorkspace:
        return QStringLiteral("Follows the last activated workspace");
    case TextScopeKind::retained:
    case TextScopeKind::history:
        return QStringLiteral("Library-wide scope");
    // Covers the kinds that name an item by id: document, session, workspace, project and
    // checkpoint.
    default:
        return QStringLiteral("Fixed target \u00B7 stays with this search");
    }
}

} // namespace vantrel
