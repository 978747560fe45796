#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace vantrel {

class NotificationCenter;

// Posted on the watcher's notification center (no object) each time it
// reports `woke`.
inline const QString didWakeNotification = QStringLiteral("Vantrel.workspaceDidWake");

// Notices that the computer slept or that the wall clock was set: every few
// seconds it compares how far the monotonic clock moved with how far the
// boot-time clock (which counts suspended time) and the wall clock moved. A
// gap beyond the tolerance reports `woke` once.
class WakeWatcher : public QObject
{
    Q_OBJECT

public:
    struct Reading
    {
        qint64 monotonicMs = 0;
        qint64 bootMs = 0;
        qint64 wallMs = 0;
    };

    // Posts to `notifications`, which outlives it.
    explicit WakeWatcher(NotificationCenter &notifications,
        std::chrono::milliseconds interval = std::chrono::seconds(5),
        std::chrono::milliseconds tolerance = std::chrono::seconds(3), QObject *parent = nullptr);

    void start();
    // Compares a new reading with the last one; true when they tell of a
    // sleep or a clock change. The timer calls this with the clocks' values.
    bool observe(const Reading &reading);
    static Reading readClocks();

signals:
    void woke();

private:
    NotificationCenter &m_notifications;
    QTimer m_timer;
    qint64 m_toleranceMs;
    Reading m_last;
    bool m_hasLast = false;
};

} // namespace vantrel
