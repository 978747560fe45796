/*
 * Drives the highlight and scroll of a reveal as a chain of two delayed calls. m_pending holds the
 * id of the one call still to run, so stop can cancel the chain at either stage.
 */
#include "organizer/model/WorkspaceRevealHighlight.h"

#include "platform/ChangedValue.h"

namespace vantrel {

WorkspaceRevealHighlight::WorkspaceRevealHighlight(DelayedCalls &calls, QObject *parent)
    : QObject(parent)
    , m_calls(calls)
{ }

WorkspaceRevealHighlight::~WorkspaceRevealHighlight()
{
    // The scheduled calls capture this, so none may outlive the object.
    stop();
}

void WorkspaceRevealHighlight::reveal(const std::optional<QUuid> &workspaceID)
{
    stop();
    if (!workspaceID)
        return;
    const QUuid id = *workspaceID;
    setHighlighted(id);
    m_pending = m_calls.schedule(std::chrono::milliseconds(0), [this, id] {
        emit scrollRequested(id);
        m_pending = m_calls.schedule(highlightDuration, [this] {
            // This call has run, so its id must not be left for stop to cancel.
            m_pending.reset();
            // Whatever it holds by then: a reveal that replaced this one
            // cancelled this call.
            setHighlighted(std::nullopt);
        });
    });
}

void WorkspaceRevealHighlight::setHighlighted(const std::optional<QUuid> &workspaceID)
{
    if (assignIfChanged(m_highlighted, workspaceID))
        emit highlightedWorkspaceIDChanged();
}

void WorkspaceRevealHighlight::stop()
{
    if (m_pending)
        m_calls.cancel(*std::exchange(m_pending, std::nullopt));
}

} // namespace vantrel
