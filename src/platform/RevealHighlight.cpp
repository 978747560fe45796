/*
 * Turns reveals into a highlight, a scroll request and a timed end. The scroll and the end are two
 * delayed calls, the first scheduling the second, and one token tracks whichever is waiting. A new
 * reveal or destruction cancels that token, since both calls capture this object.
 */
#include "platform/RevealHighlight.h"

#include "platform/ChangedValue.h"

#include <utility>

namespace vantrel {

RevealHighlight::RevealHighlight(DelayedCalls &calls, QObject *parent)
    : QObject(parent)
    , m_calls(calls)
{ }

RevealHighlight::~RevealHighlight()
{
    cancelPending();
}

void RevealHighlight::setRevealedWorkspaceID(const std::optional<QUuid> &revealedWorkspaceID)
{
    if (m_seenFirst && revealedWorkspaceID == m_revealed)
        return;
    m_seenFirst = true;
    m_revealed = revealedWorkspaceID;
    // No reveal any more: the running highlight still ends on time.
    if (!revealedWorkspaceID)
        return;
    cancelPending();
    const QUuid id = *revealedWorkspaceID;
    setHighlighted(id);
    m_pending = m_calls.schedule(std::chrono::milliseconds(0), [this, id] {
        // Cleared before the signal, so that a token found afterwards can only come from a reveal
        // made by a receiver.
        m_pending.reset();
        emit scrollToWorkspace(id);
        // A reveal made while the view scrolled runs in place of this one.
        if (m_pending)
            return;
        m_pending = m_calls.schedule(highlightDuration, [this] {
            m_pending.reset();
            setHighlighted(std::nullopt);
        });
    });
}

void RevealHighlight::setHighlighted(const std::optional<QUuid> &workspaceID)
{
    if (assignIfChanged(m_highlighted, workspaceID))
        emit highlightedWorkspaceIDChanged();
}

void RevealHighlight::cancelPending()
{
    // The token is emptied as it is handed over, so no call is cancelled twice.
    if (m_pending)
        m_calls.cancel(*std::exchange(m_pending, std::nullopt));
}

} // namespace vantrel
