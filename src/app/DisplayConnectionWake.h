#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace vantrel {

// Wakes the main thread as soon as the window server writes to the
// program's connection, instead of after the toolkit's reader thread has read
// the data and woken it in turn. On X11 Qt reads the connection in a thread of
// its own and wakes the main thread through an event file: a second wake-up
// per key, and one the scheduler places on any idle processor, away from the
// server that is about to take the key's pixels. Watching the connection from
// the main thread too makes the server's own write wake it (as a program that
// reads its connection itself is woken). The events still come through Qt's
// queue, in order; this only wakes the main thread earlier. Once woken it
// stops watching until an event has been delivered, so data the reader has
// not taken yet never keeps it spinning.
class DisplayConnectionWake : public QObject, public QAbstractNativeEventFilter
{
public:
    // Watches `descriptor` for reading; events seen through the application's
    // native event filters resume the watch.
    explicit DisplayConnectionWake(int descriptor, QObject *parent = nullptr);
    ~DisplayConnectionWake() override;

    // The application's X11 connection's wake, or none on another platform.
    static std::unique_ptr<DisplayConnectionWake> forApplication();

    bool watching() const;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QSocketNotifier *m_notifier;
};

} // namespace vantrel
