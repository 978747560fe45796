/*
 * Supplies the steps of resolving a search scope that do not depend on the record types. The
 * resolve template calls chosenID, then base for the key and coverage, and fills in title and
 * detail once it finds the item. When its lookup finds nothing, it passes the target to missing,
 * which picks the wording and hands it to unresolved. No state is kept between calls.
 */
#include "searchmodel/ResolvedSearchTarget.h"

#include "platform/DateFormatting.h"
#include "platform/Uuid.h"

namespace vantrel {

// An empty result means nothing is chosen, for example currentFile while the context holds no
// document.
std::optional<QUuid> ResolvedSearchTarget::chosenID(
    const TextSearchRule &rule, const TextSearchContext &context)
{
    switch (rule.scope.kind) {
    case TextScopeKind::currentFile:
        return context.documentID;
    case TextScopeKind::currentSession:
        return context.sessionID;
    case TextScopeKind::currentWorkspace:
        return context.workspaceID;
    default:
        return rule.scope.id;
    }
}

ResolvedSearchTarget ResolvedSearchTarget::base(
    const TextSearchRule &rule, const std::optional<QUuid> &chosenID)
{
    const TextScopeKind kind = rule.scope.kind;
    QString coverage;
    // Tested first, so a path search over history reads "Names and paths", not "Stored text".
    if (rule.field == TextSearchField::path)
        coverage = QStringLiteral("Names and paths");
    else if (kind == TextScopeKind::history || kind == TextScopeKind::checkpoint)
        coverage = QStringLiteral("Stored text \u00B7 Read-only");
    else
        coverage = QStringLiteral("Current text, including unsaved edits");
    coverage += QStringLiteral(" \u00B7 On this computer");

    ResolvedSearchTarget target;
    // With no id the key reads like "Current file:all". The kind's title is part of it, so a
    // current and a fixed scope on the same item have different keys. The call is qualified
    // because the member named title hides the free function.
    target.key = vantrel::title(kind) + QLatin1Char(':')
        + (chosenID ? uuidString(*chosenID) : QStringLiteral("all"));
    target.coverage = coverage;
    return target;
}

ResolvedSearchTarget ResolvedSearchTarget::missing(const TextSearchRule &rule,
    const ResolvedSearchTarget &base, const std::optional<QUuid> &chosenID)
{
    QString word;
    QString problem;
    switch (rule.scope.kind) {
    case TextScopeKind::currentFile:
        word = QStringLiteral("File");
        problem = QStringLiteral("Activate an editor to choose the current file.");
        break;
    case TextScopeKind::document:
        word = QStringLiteral("File");
        problem = QStringLiteral("Choose an available file.");
        break;
    case TextScopeKind::currentSession:
    case TextScopeKind::session:
        word = QStringLiteral("Session");
        problem = QStringLiteral("Choose an available session.");
        break;
    case TextScopeKind::currentWorkspace:
        word = QStringLiteral("Workspace");
        problem = QStringLiteral("Show or focus a workspace to choose the current workspace.");
        break;
    case TextScopeKind::workspace:
        word = QStringLiteral("Workspace");
        problem = QStringLiteral("Choose an available workspace.");
        break;
    // A project that is found but has an empty path does not get here; resolve gives it a problem
    // of its own.
    case TextScopeKind::project:
        word = QStringLiteral("Project");
        problem = QStringLiteral("Choose an available project.");
        break;
    case TextScopeKind::checkpoint:
        word = QStringLiteral("Checkpoint");
        problem = QStringLiteral("Choose an available checkpoint.");
        break;
    case TextScopeKind::retained:
    case TextScopeKind::history:
        // These look nothing up, so they are never missing.
        return base;
    }
    return unresolved(word, problem, base, chosenID);
}

ResolvedSearchTarget ResolvedSearchTarget::unresolved(const QString &word, const QString &problem,
    const ResolvedSearchTarget &base, const std::optional<QUuid> &chosenID)
{
    ResolvedSearchTarget target;
    target.key = base.key;
    // A session id that matches no record gives "Session: Unavailable"; no id gives "Session: Not
    // selected".
    target.title
        = word + (chosenID ? QStringLiteral(": Unavailable") : QStringLiteral(": Not selected"));
    target.coverage = base.coverage;
    target.problem = problem;
    return target;
}

QString ResolvedSearchTarget::formatCreationTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return formatMediumDateShortTime(date, locale, timeZone);
}

} // namespace vantrel
