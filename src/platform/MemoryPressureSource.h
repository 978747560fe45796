#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace vantrel {

// The system's memory pressure, polled on the main thread: the kernel's
// pressure stall information (/proc/pressure/memory) where it exists, and the
// share of available memory (/proc/meminfo) everywhere. Reports each rise to
// warning or critical once, like a level-triggered source would.
class MemoryPressureSource : public QObject
{
    Q_OBJECT

public:
    enum class Level { normal, warning, critical };

    explicit MemoryPressureSource(
        std::chrono::milliseconds interval = std::chrono::seconds(5), QObject *parent = nullptr);

    void start();
    Level level() const { return m_level; }

    // The level the two files' texts describe (either may be empty): critical
    // when memory stalls fully for 10 % of the last 10 s or under 5 % of
    // memory is available; warning at 10 % partial stall or under 10 %
    // available.
    static Level classify(const QString &pressure, const QString &memoryInfo);

    // Takes one reading now; the timer calls this.
    void poll();

signals:
    void pressureRaised(vantrel::MemoryPressureSource::Level level);

private:
    QTimer m_timer;
    Level m_level = Level::normal;
};

} // namespace vantrel
