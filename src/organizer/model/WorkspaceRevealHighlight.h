#pragma once

#include "organizer/model/DelayedCalls.h"

#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

// The highlight that follows the reveal of a workspace: the revealed row or
// card is drawn highlighted at once, scrolled to the centre after one yield
// (so the new content has laid out) and drawn plainly again four seconds
// later. Each reveal replaces the one before: its pending scroll and its
// clearing never run, so the highlight ends four seconds after the newest.
// Callers start a reveal only on a real change of the revealed id; the same
// id written twice is one reveal.
class WorkspaceRevealHighlight : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds highlightDuration {4000};

    explicit WorkspaceRevealHighlight(
        DelayedCalls &calls = DelayedCalls::timers(), QObject *parent = nullptr);
    ~WorkspaceRevealHighlight() override;

    const std::optional<QUuid> &highlightedWorkspaceID() const { return m_highlighted; }
    // A new revealed id: none only stops the running reveal.
    void reveal(const std::optional<QUuid> &workspaceID);

signals:
    void highlightedWorkspaceIDChanged();
    // The view brings the workspace's row or card to its centre.
    void scrollRequested(const QUuid &workspaceID);

private:
    void setHighlighted(const std::optional<QUuid> &workspaceID);
    void stop();

    DelayedCalls &m_calls;
    std::optional<QUuid> m_highlighted;
    std::optional<quint64> m_pending;
};

} // namespace vantrel
