#pragma once

#include "library/model/SessionLibrary.h"
#include "library/model/WorkspaceMembershipSummary.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

class DateFormatter;
class DocumentRegistry;

// What the organizer's card of one workspace reads and offers, built from the
// library and the workspaces' membership summaries as they stand.
struct WorkspaceCard
{
    QUuid id;
    QString name;
    bool isOpen = false;
    // "Open" or "Closed".
    QString stateText;
    // What the workspace links (all counts 0 for a workspace the summaries
    // do not know).
    QString summaryText;
    // Its links that lead nowhere here; none when every link is available.
    std::optional<QString> unavailableText;
    // The title of the session it belongs to; none when that session is gone.
    std::optional<QString> sessionTitle;
    // The More menu's item that closes or reopens it.
    QString openToggleTitle;

    friend bool operator==(const WorkspaceCard &, const WorkspaceCard &) = default;
};

// One card per workspace, in library order, closed workspaces included.
// Session titles use `unnamedSessionDates` for sessions without a name.
QList<WorkspaceCard> workspaceCards(const SessionLibrary &library,
    const QHash<QUuid, WorkspaceMembershipSummary> &summaries,
    const DateFormatter &unnamedSessionDates);

// A card's library commands, for the guarded command runner: closing or
// reopening the workspace, and removing it (its links only; no window, tab
// or document goes with it). Nothing once the registry is gone.
using WorkspaceCardOperation = std::function<QCoro::Task<void>()>;
WorkspaceCardOperation setWorkspaceOpenOperation(
    QPointer<DocumentRegistry> registry, QUuid workspaceID, bool isOpen);
WorkspaceCardOperation removeWorkspaceOperation(
    QPointer<DocumentRegistry> registry, QUuid workspaceID);

} // namespace vantrel
