#pragma once

#include "platform/DelayedCalls.h"

#include <QObject>
#include <QUuid>

#include <chrono>
#include <optional>

namespace vantrel {

// The highlight that follows a revealed workspace, shared by the library
// sidebar and the organizer. Each view feeds every write of its
// `revealedWorkspaceID` here; a new id is highlighted at once, its row or
// card is brought to the centre (`scrollToWorkspace`, after one yield so the
// new content has laid out), and the highlight ends 4 seconds after the
// latest reveal. A newer reveal replaces the highlight: its pending scroll
// and end never run. The same id written again starts nothing. Clearing the
// revealed id leaves a running highlight to end on time. Main thread only.
class RevealHighlight : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds highlightDuration {4000};

    explicit RevealHighlight(
        DelayedCalls &calls = DelayedCalls::timers(), QObject *parent = nullptr);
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
    void setHighlighted(const std::optional<QUuid> &workspaceID);
    void cancelPending();

    DelayedCalls &m_calls;
    bool m_seenFirst = false;
    std::optional<QUuid> m_revealed;
    std::optional<QUuid> m_highlighted;
    // The scroll, then the end, of the running highlight.
    std::optional<quint64> m_pending;
};

} // namespace vantrel
