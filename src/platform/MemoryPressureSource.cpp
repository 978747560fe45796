/*
 * Polls the Linux memory stall and memory usage figures on a timer and reduces them to one of
 * three levels. Each poll reads both proc files as text, classify() turns them into a level, and a
 * signal goes out only when that level is higher than the stored one. A figure that cannot be read
 * or parsed simply has no say in the result.
 */
#include "platform/MemoryPressureSource.h"

#include <QFile>

#include <optional>

namespace vantrel {

namespace {

// An unopenable file gives an empty string, in which the parsers below find no value.
QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(64 * 1024));
}

// "avg10" of the line beginning with `kind` ("some" or "full").
std::optional<double> stallShare(const QString &pressure, QStringView kind)
{
    for (const QStringView line : QStringView(pressure).split(u'\n')) {
        if (!line.startsWith(kind))
            continue;
        for (const QStringView field : line.split(u' ')) {
            if (field.startsWith(u"avg10=")) {
                bool ok = false;
                const double value = field.mid(6).toDouble(&ok);
                if (ok)
                    return value;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> meminfoKiB(const QString &memoryInfo, QStringView key)
{
    for (const QStringView line : QStringView(memoryInfo).split(u'\n')) {
        // Requiring the colon right after the key rejects longer names sharing its prefix; the
        // size test keeps that index in range.
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != u':')
            continue;
        const QStringView rest = line.mid(key.size() + 1).trimmed();
        const qsizetype space = rest.indexOf(u' ');
        bool ok = false;
        const double value = (space < 0 ? rest : rest.left(space)).toDouble(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

} // namespace

MemoryPressureSource::MemoryPressureSource(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &MemoryPressureSource::poll);
}

// The first poll comes one interval after this call, not immediately.
void MemoryPressureSource::start()
{
    m_timer.start();
}

// Critical is tested first because its conditions overlap those for warning. With 16000000 KiB
// total and 1200000 available the share is 0.075, which alone gives a warning.
MemoryPressureSource::Level MemoryPressureSource::classify(
    const QString &pressure, const QString &memoryInfo)
{
    std::optional<double> availableShare;
    const auto total = meminfoKiB(memoryInfo, u"MemTotal");
    const auto available = meminfoKiB(memoryInfo, u"MemAvailable");
    if (total && available && *total > 0)
        availableShare = *available / *total;
    const auto full = stallShare(pressure, u"full");
    const auto some = stallShare(pressure, u"some");
    if ((full && *full >= 10.0) || (availableShare && *availableShare < 0.05))
        return Level::critical;
    if ((some && *some >= 10.0) || (availableShare && *availableShare < 0.10))
        return Level::warning;
    return Level::normal;
}

void MemoryPressureSource::poll()
{
    const Level now = classify(readSmallFile(QStringLiteral("/proc/pressure/memory")),
        readSmallFile(QStringLiteral("/proc/meminfo")));
    const bool raised = static_cast<int>(now) > static_cast<int>(m_level);
    // Stored on falls too, so a drop is silent but a later rise signals again.
    m_level = now;
    if (raised)
        emit pressureRaised(now);
}

} // namespace vantrel
