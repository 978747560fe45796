/*
 * Forwards four change signals of one RecoveryBuffer to a single callback, and keeps the
 * connections so that they can be dropped when another buffer is observed or the observer is
 * destroyed.
 */
#include "history/BufferSafetyObserver.h"

#include "registry/RecoveryBuffer.h"

namespace vantrel {

BufferSafetyObserver::BufferSafetyObserver(QObject *context, std::function<void()> changed)
    : m_context(context)
    , m_changed(std::move(changed))
{ }

BufferSafetyObserver::~BufferSafetyObserver()
{
    stop();
}

void BufferSafetyObserver::stop()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
}

void BufferSafetyObserver::observe(RecoveryBuffer *buffer)
{
    stop();
    // The slots hold a pointer to m_changed instead of a copy. It stays valid because the observer
    // can't be copied or moved and its destructor disconnects first.
    const std::function<void()> *changed = &m_changed;
    const auto again = [changed] { (*changed)(); };
    m_connections = {
        QObject::connect(buffer, &RecoveryBuffer::retentionChanged, m_context, again),
        QObject::connect(buffer, &RecoveryBuffer::originalAvailabilityChanged, m_context, again),
        QObject::connect(buffer, &RecoveryBuffer::fileMatchesSavedVersionChanged, m_context, again),
        QObject::connect(buffer, &RecoveryBuffer::noticeChanged, m_context, again),
    };
}

} // namespace vantrel
