// The session list of the switcher and the organizer, rebuilt at every
// keystroke of its search field.
//
// - BM_BaselineDatesAndContains: the least any such search can do per
//   session: the three date texts of its creation day from formatters opened
//   once, and one case-folded `contains` of the term over the name and dates.
// - BM_BuildSessionSections: the whole list for a two-term query (index,
//   ancestry, titles, dates, locale-aware containment at primary strength,
//   Current / Recently Used / All Sessions, the sort).
//
// Both over libraries of 1,000 and 10,000 sessions nested three deep (chains
// of four), one in eight unnamed. The target: the builder within 3x of the
// baseline at 10,000.
#include "BenchSupport.h"

#include "organizer/model/SessionSections.h"
#include "platform/DateFormatting.h"
#include "platform/Uuid.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

const QString twoTermQuery = QStringLiteral("garden 2026");

SessionLibrary nestedLibrary(qsizetype count)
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
        if (next(8) != 0) {
            session.name = QString::fromUtf8(words[next(wordCount)]) + QLatin1Char(' ')
                + QString::fromUtf8(words[next(wordCount)]) + QLatin1Char(' ')
                + QString::number(index);
        }
        // Every fourth session starts a chain; the others nest in the one before.
        if (index % 4 != 0)
            session.parentID = library.sessions.last().id;
        session.createdAt = base.addSecs(qint64(next(3 * 365 * 24)) * 3600);
        session.isOpen = next(3) != 0;
        library.sessions.append(session);
    }
    QList<QUuid> recent;
    for (qsizetype index = 0; index < 50 && index < count; ++index)
        recent.append(library.sessions[qsizetype(next(quint32(count)))].id);
    library.recentSessionIDs = recent;
    library.activeSessionID = library.sessions.first().id;
    return library;
}

void BM_BaselineDatesAndContains(benchmark::State &state)
{
    const SessionLibrary library = nestedLibrary(state.range(0));
    const DateFormatter day(QStringLiteral("yyyy-MM-dd"), "en_US_POSIX");
    const DateFormatter longDate(DateFormatStyle::longForm, DateFormatStyle::none);
    const DateFormatter mediumDate(DateFormatStyle::mediumForm, DateFormatStyle::none);
    const QString term = QStringLiteral("garden");
    for (auto _ : state) {
        qsizetype found = 0;
        for (const VantrelSession &session : library.sessions) {
            const QString text = session.name.value_or(QString()) + QLatin1Char(' ')
                + day.format(session.createdAt) + QLatin1Char(' ')
                + longDate.format(session.createdAt) + QLatin1Char(' ')
                + mediumDate.format(session.createdAt);
            found += text.contains(term, Qt::CaseInsensitive) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["sessions"] = double(library.sessions.size());
}

void BM_BuildSessionSections(benchmark::State &state)
{
    const SessionLibrary library = nestedLibrary(state.range(0));
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto sections
            = buildSessionSections(library, twoTermQuery, SessionListFilter::all, std::nullopt);
        rows = 0;
        for (const SessionListSection &section : sections)
            rows += section.rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["sessions"] = double(library.sessions.size());
    state.counters["rows"] = double(rows);
}

} // namespace

BENCHMARK(BM_BaselineDatesAndContains)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuildSessionSections)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
