#pragma once

#include "platform/Async.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

// The highlight that follows a revealed workspace, shared by the library
// sidebar and the organizer. Each view feeds every write of its
// `revealedWorkspaceID` here; a new id is highlighted at once, its row is
// brought to the centre (`scrollToWorkspace`, after one turn of the event
// loop so the row exists), and the highlight ends 4 seconds after the latest
// reveal. A newer reveal replaces the highlight and cancels the pending end;
// the same id written again starts nothing. Clearing the revealed id leaves a
// running highlight to end on time. Main thread only.
class RevealHighlight : public QObject
{
    Q_OBJECT

public:
    // Sleeps for the duration or until the flag is cancelled; true when cut
    // short. Tests hand in one they end themselves.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationFlag)>;
    static constexpr std::chrono::milliseconds highlightDuration {4000};

    explicit RevealHighlight(QObject *parent = nullptr, Sleep sleep = {});
    ~RevealHighlight() override;

    // The first call always counts (the view shows the reveal it finds);
    // later ones only when the id differs from the last one given.
    void setRevealedWorkspaceID(const std::optional<QUuid> &revealedWorkspaceID);
    const std::optional<QUuid> &highlightedWorkspaceID() const { return m_highlighted; }

signals:
    void highlightedWorkspaceIDChanged();
    // The view centres the workspace's row or card.
    void scrollToWorkspace(const QUuid &workspaceID);

private:
    static QCoro::Task<void> run(QPointer<RevealHighlight> self, QUuid workspaceID,
        CancellationFlag cancellation, Sleep sleep);
    void setHighlighted(const std::optional<QUuid> &id);

    Sleep m_sleep;
    bool m_seenFirst = false;
    std::optional<QUuid> m_revealed;
    std::optional<QUuid> m_highlighted;
    std::optional<CancellationFlag> m_pendingEnd;
};

} // namespace vantrel
