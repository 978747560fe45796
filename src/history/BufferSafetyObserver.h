#pragma once

#include <QList>
#include <QMetaObject>

#include <functional>

class QObject;

namespace vantrel {

class RecoveryBuffer;

// Calls `changed` after each published change of a buffer's safety state
// (retention, original file, match with the saved version, notice), on
// behalf of `context`, which must outlive it. Follows one buffer at a time.
class BufferSafetyObserver
{
public:
    BufferSafetyObserver(QObject *context, std::function<void()> changed);
    ~BufferSafetyObserver();
    BufferSafetyObserver(const BufferSafetyObserver &) = delete;
    BufferSafetyObserver &operator=(const BufferSafetyObserver &) = delete;

    void observe(RecoveryBuffer *buffer);

private:
    void stop();

    QObject *m_context;
    std::function<void()> m_changed;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace vantrel
