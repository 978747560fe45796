#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace vantrel::test {

// Counts the queued calls and timer events the application delivers while it
// lives (or until `stop`): the work a burst of edits left for the event loop.
class QueuedEventCount : public QObject
{
public:
    QueuedEventCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedEventCount() override { stop(); }

    void stop() { QCoreApplication::instance()->removeEventFilter(this); }
    int delivered() const { return m_delivered; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall || event->type() == QEvent::Timer)
            ++m_delivered;
        return false;
    }

private:
    int m_delivered = 0;
};

} // namespace vantrel::test
