#pragma once

#include "searchmodel/TextSearchContext.h"
#include "searchmodel/TextSearchRule.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <concepts>
#include <optional>

namespace vantrel {

// clang-format off
// What resolution reads of one document record.
template <typename D>
concept SearchDocumentRecord = std::copyable<D> && std::equality_comparable<D>
    && requires(const D &document) {
           { document.id } -> std::convertible_to<QUuid>;
           { document.title } -> std::convertible_to<QString>;
           { document.externalPath } -> std::convertible_to<std::optional<QString>>;
           { document.originPath } -> std::convertible_to<std::optional<QString>>;
           { document.deleted } -> std::convertible_to<bool>;
       };

// What resolution reads of one checkpoint list entry.
template <typename C>
concept SearchCheckpointHeader = requires(const C &checkpoint) {
    { checkpoint.id } -> std::convertible_to<QUuid>;
    { checkpoint.createdAt } -> std::convertible_to<QDateTime>;
    { checkpoint.name } -> std::convertible_to<std::optional<QString>>;
};

// What resolution reads of the session library: sessions (id, display title),
// workspaces (id, sessionID, name) and projects (id, name, path), each a list
// searched first to last.
template <typename L>
concept SearchTargetLibrary = requires(const L &library, const QLocale &locale,
                                       const QTimeZone &timeZone) {
    { library.sessions.cbegin()->id } -> std::convertible_to<QUuid>;
    { library.sessions.cbegin()->sessionDisplayTitle(locale, timeZone) }
        -> std::convertible_to<QString>;
    { library.workspaces.cbegin()->id } -> std::convertible_to<QUuid>;
    { library.workspaces.cbegin()->sessionID } -> std::convertible_to<QUuid>;
    { library.workspaces.cbegin()->name } -> std::convertible_to<QString>;
    { library.projects.cbegin()->id } -> std::convertible_to<QUuid>;
    { library.projects.cbegin()->name } -> std::convertible_to<QString>;
    { library.projects.cbegin()->path } -> std::convertible_to<QString>;
};
// clang-format on

// A rule's scope resolved against a window's context and the user's library:
// what will be searched, named for the search window, with a problem sentence
// when it cannot be searched. A snapshot computed on demand; never stored.
struct ResolvedSearchTarget
{
    // Equal keys mean the same target was searched.
    QString key;
    QString title;
    QString detail;
    // What kind of text is searched and where.
    QString coverage;
    // Present when the target cannot be searched; tells the user what to choose.
    std::optional<QString> problem;

    // Pure and never fails: an unusable target carries a problem. Creation
    // times are formatted in `locale` and `timeZone` (abbreviated date, short time).
    template <SearchTargetLibrary L, SearchDocumentRecord D, SearchCheckpointHeader C>
    static ResolvedSearchTarget resolve(const TextSearchRule &rule,
        const TextSearchContext &context, const L &library, const QList<D> &documents,
        const QList<C> &checkpoints, const QLocale &locale = QLocale(),
        const QTimeZone &timeZone = QTimeZone::systemTimeZone());

    // The target for a missing choice: `base` with an empty detail, the title
    // `word` + ": Not selected" (no id chosen) or ": Unavailable" (an id that
    // names nothing usable), and `problem`.
    static ResolvedSearchTarget unresolved(const QString &word, const QString &problem,
        const ResolvedSearchTarget &base, const std::optional<QUuid> &chosenID);

    // The id the rule's scope works on: the context's for the "current" kinds,
    // the scope's own otherwise.
    static std::optional<QUuid> chosenID(
        const TextSearchRule &rule, const TextSearchContext &context);

    friend bool operator==(const ResolvedSearchTarget &, const ResolvedSearchTarget &) = default;

private:
    // The parts that do not depend on the record types.
    static ResolvedSearchTarget base(
        const TextSearchRule &rule, const std::optional<QUuid> &chosenID);
    static ResolvedSearchTarget missing(const TextSearchRule &rule,
        const ResolvedSearchTarget &base, const std::optional<QUuid> &chosenID);
    static QString formatCreationTime(
        const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone);
};

template <SearchTargetLibrary L, SearchDocumentRecord D, SearchCheckpointHeader C>
ResolvedSearchTarget ResolvedSearchTarget::resolve(const TextSearchRule &rule,
    const TextSearchContext &context, const L &library, const QList<D> &documents,
    const QList<C> &checkpoints, const QLocale &locale, const QTimeZone &timeZone)
{
    const TextScopeKind kind = rule.scope.kind;
    const std::optional<QUuid> id = chosenID(rule, context);
    ResolvedSearchTarget target = base(rule, id);
    const QString followsEditor = QStringLiteral(" \u00B7 Follows the active editor");

    switch (kind) {
    case TextScopeKind::currentFile:
    case TextScopeKind::document:
        for (const D &document : documents) {
            if (!id || QUuid(document.id) != *id || bool(document.deleted))
                continue;
            const std::optional<QString> externalPath = document.externalPath;
            target.title = QStringLiteral("File: ") + QString(document.title);
            target.detail = externalPath ? *externalPath : QStringLiteral("Stored in Vantrel");
            if (kind == TextScopeKind::currentFile)
                target.detail += followsEditor;
            return target;
        }
        break;
    case TextScopeKind::currentSession:
    case TextScopeKind::session:
        for (const auto &session : library.sessions) {
            if (!id || QUuid(session.id) != *id)
                continue;
            target.title = QStringLiteral("Session: ")
                + QString(session.sessionDisplayTitle(locale, timeZone));
            target.detail = QStringLiteral("Includes nested sessions");
            if (kind == TextScopeKind::currentSession)
                target.detail += followsEditor;
            return target;
        }
        break;
    case TextScopeKind::currentWorkspace:
    case TextScopeKind::workspace:
        for (const auto &workspace : library.workspaces) {
            if (!id || QUuid(workspace.id) != *id)
                continue;
            target.title = QStringLiteral("Workspace: ") + QString(workspace.name);
            target.detail.clear();
            for (const auto &session : library.sessions) {
                if (QUuid(session.id) == QUuid(workspace.sessionID)) {
                    target.detail = session.sessionDisplayTitle(locale, timeZone);
                    break;
                }
            }
            target.detail += kind == TextScopeKind::currentWorkspace
                ? QStringLiteral(" \u00B7 Follows the last activated workspace")
                : QStringLiteral(" \u00B7 Linked windows and tabs");
            return target;
        }
        break;
    case TextScopeKind::project:
        for (const auto &project : library.projects) {
            if (!id || QUuid(project.id) != *id)
                continue;
            const QString path = project.path;
            const QString locate
                = QStringLiteral("Locate this folder on this computer to search it.");
            target.title = QStringLiteral("Project: ") + QString(project.name);
            target.detail = path.isEmpty() ? locate : path;
            // The folder is part of the target: moving a project is a new target.
            target.key += QLatin1Char(':') + path;
            if (path.isEmpty())
                target.problem = locate;
            return target;
        }
        break;
    case TextScopeKind::checkpoint:
        for (const C &checkpoint : checkpoints) {
            if (!id || QUuid(checkpoint.id) != *id)
                continue;
            const QString created = formatCreationTime(checkpoint.createdAt, locale, timeZone);
            const std::optional<QString> name = checkpoint.name;
            target.title = QStringLiteral("Checkpoint: ") + (name ? *name : created);
            target.detail = QStringLiteral("Snapshot from ") + created;
            return target;
        }
        break;
    case TextScopeKind::retained:
        target.title = QStringLiteral("All retained documents");
        target.detail = QStringLiteral("Current versions, including closed sessions");
        return target;
    case TextScopeKind::history:
        target.title = QStringLiteral("All retained history");
        target.detail = QStringLiteral("Revisions, including discarded documents");
        return target;
    }
    return missing(rule, target, id);
}

} // namespace vantrel
