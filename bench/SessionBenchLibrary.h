#pragma once

// A library of many sessions for the benchmarks of session lists: names of
// two words and a number, every fourth session starting a chain that the
// next three nest in, creation times spread over three years, about a third
// closed. The same every run.

#include "library/model/SessionLibrary.h"
#include "library/model/VantrelSession.h"

#include <QDateTime>
#include <QTimeZone>

namespace vantrel::bench {

inline SessionLibrary nestedSessionLibrary(qsizetype count)
{
    static const char *const words[] = {"Garden", "Client", "Résumé", "Notes", "Draft", "Review",
        "Plans", "Travel", "Budget", "Kitchen", "Letters", "Research"};
    constexpr quint32 wordCount = sizeof(words) / sizeof(words[0]);
    quint32 seed = 0x2545f491;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
    SessionLibrary library;
    library.sessions.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        VantrelSession session;
        session.name = QString::fromUtf8(words[next(wordCount)]) + QLatin1Char(' ')
            + QString::fromUtf8(words[next(wordCount)]) + QLatin1Char(' ') + QString::number(index);
        if (index % 4 != 0)
            session.parentID = library.sessions.last().id;
        session.createdAt = base.addSecs(qint64(next(3 * 365 * 24)) * 3600);
        session.isOpen = next(3) != 0;
        library.sessions.append(session);
    }
    library.activeSessionID = library.sessions.first().id;
    return library;
}

} // namespace vantrel::bench
