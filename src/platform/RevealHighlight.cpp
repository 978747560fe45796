#include "platform/RevealHighlight.h"

#include <QPointer>

#include <utility>

namespace vantrel {

RevealHighlight::RevealHighlight(QObject *parent, Sleep sleep)
    : QObject(parent)
    , m_sleep(sleep ? std::move(sleep) : Sleep(&cancellableSleep))
{
}

RevealHighlight::~RevealHighlight()
{
    if (m_pendingEnd)
        m_pendingEnd->cancel();
}

void RevealHighlight::setRevealedWorkspaceID(const std::optional<QUuid> &revealedWorkspaceID)
{
    if (m_seenFirst && revealedWorkspaceID == m_revealed)
        return;
    m_seenFirst = true;
    m_revealed = revealedWorkspaceID;
    if (!revealedWorkspaceID)
        return;
    if (m_pendingEnd)
        m_pendingEnd->cancel();
    CancellationFlag cancellation;
    m_pendingEnd = cancellation;
    run(QPointer<RevealHighlight>(this), *revealedWorkspaceID, cancellation, m_sleep);
}

void RevealHighlight::setHighlighted(const std::optional<QUuid> &id)
{
    if (m_highlighted == id)
        return;
    m_highlighted = id;
    emit highlightedWorkspaceIDChanged();
}

QCoro::Task<void> RevealHighlight::run(
    QPointer<RevealHighlight> self, QUuid workspaceID, CancellationFlag cancellation, Sleep sleep)
{
    self->setHighlighted(workspaceID);
    // One turn of the event loop: the view builds the row before it scrolls.
    const bool replaced = co_await cancellableSleep(std::chrono::milliseconds(0), cancellation);
    if (replaced || !self)
        co_return;
    emit self->scrollToWorkspace(workspaceID);
    const bool cutShort = co_await sleep(highlightDuration, cancellation);
    if (cutShort || !self || cancellation.isCancelled())
        co_return;
    self->m_pendingEnd.reset();
    self->setHighlighted(std::nullopt);
}

} // namespace vantrel
