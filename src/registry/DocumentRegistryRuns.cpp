/*
 * Keeps the current run's list of days up to date and ends the run. Both tasks store the buffers,
 * capture a checkpoint in the background, then change the run in a library commit that looks it up
 * again by id. m_reconcilingDay admits one reconciliation at a time, and m_dayReconciliation lets
 * finishRun wait for it. While a run is being finished, m_finishingRuns makes reconcileDay return
 * without doing anything.
 */
#include "registry/DocumentRegistry.h"

#include "registry/TaskCompletion.h"

#include "library/model/SessionCalendar.h"

#include <utility>

namespace vantrel {

namespace {

// The run with the id, for changing in place. Runs and days are always looked
// up again by id after a wait: a history clean-up or an adopted library may
// have removed or reordered runs meanwhile.
template <typename Library>
auto findRun(Library &library, const std::optional<QUuid> &runID) -> decltype(&library.runs.front())
{
    // Callers can pass currentRunID as it is: no id gives null, just as an unknown id does. A
    // const library gives a pointer to a const run.
    if (!runID)
        return nullptr;
    for (auto &run : library.runs) {
        if (run.id == *runID)
            return &run;
    }
    return nullptr;
}

RecoveryError runUnavailable()
{
    return RecoveryError::storage(QStringLiteral("The current run is no longer available."));
}

} // namespace

QCoro::Task<void> DocumentRegistry::reconcileDay()
{
    // The run being finished records its days itself.
    if (m_finishingRuns > 0)
        co_return;
    co_await reconcileDayOnce();
}

QCoro::Task<void> DocumentRegistry::reconcileDayOnce()
{
    // A second call returns at once and does not wait for the first.
    if (m_reconcilingDay)
        co_return;
    m_reconcilingDay = true;
    const auto completion = std::make_shared<TaskCompletion>();
    m_dayReconciliation = completion;
    // Every way out clears the flag and lets a waiting finishRun go on.
    struct Done
    {
        QPointer<DocumentRegistry> registry;
        std::shared_ptr<TaskCompletion> completion;
        // The flag is cleared before finish(), so a resumed finishRun finds it down and can leave
        // its loop. finish() is called even when the registry is gone, so that a waiter is let go
        // then too.
        ~Done()
        {
            if (registry) {
                registry->m_reconcilingDay = false;
                if (registry->m_dayReconciliation == completion)
                    registry->m_dayReconciliation.reset();
            }
            completion->finish();
        }
    } done {QPointer<DocumentRegistry>(this), completion};
    QPointer<DocumentRegistry> self(this);

    if (!m_store)
        co_return;
    const SessionRun *run = findRun(std::as_const(m_library), m_library.currentRunID);
    if (!run || run->days.isEmpty() || run->status != SessionRun::Status::running)
        co_return;
    // Copied out, as the run pointer may not outlive the waits below.
    const QUuid runID = run->id;
    const SessionDay last = run->days.last();

    const QDateTime date = now();
    const QList<SessionDay> days = SessionCalendar {timeZone()}.days(last, date);
    // With no day to append, nothing is stored and no checkpoint is made.
    if (days.isEmpty())
        co_return;

    co_await storeAllBuffers();
    if (!self || !m_store)
        co_return;
    // The days changed, or the run ended, while the buffers were stored.
    run = findRun(std::as_const(m_library), runID);
    if (!run || run->days.isEmpty() || run->days.last().id != last.id
        || run->status != SessionRun::Status::running)
        co_return;

    auto capture = captureCheckpoint(date);
    const SessionCheckpoint checkpoint = co_await std::move(capture);
    if (!self)
        co_return;

    auto commit = commitLibraryChange({checkpoint},
        [runID, lastID = last.id, days, checkpointID = checkpoint.id](DocumentRegistry &r) {
            // The copy is changed and then set as a whole, so a throw before that leaves the
            // registry's library as it was.
            SessionLibrary library = r.m_library;
            SessionRun *current = findRun(library, runID);
            // Another change recorded these days or ended the run meanwhile.
            if (!current || current->days.isEmpty() || current->days.last().id != lastID
                || current->status != SessionRun::Status::running)
                throw runUnavailable();
            // The checkpoint goes to the former last day and to each new day but the newest. With
            // D1 last and D2 and D3 new, D1 and D2 get it, and D3 is appended as the calendar made
            // it.
            current->days.last().checkpointID = checkpointID;
            for (qsizetype i = 0; i < days.size(); ++i) {
                SessionDay day = days.at(i);
                if (i + 1 < days.size())
                    day.checkpointID = checkpointID;
                current->days.append(day);
            }
            r.setLibrary(std::move(library));
        });
    co_await std::move(commit);
    if (!self)
        co_return;
    co_await refreshHistoryStatus();
}

QCoro::Task<void> DocumentRegistry::finishRun()
{
    QPointer<DocumentRegistry> self(this);
    co_await stopFileImport();
    if (!self)
        co_return;
    // A count rather than a flag, so that finishes may overlap: when the first of two ends, 1 is
    // left and reconcileDay is still held off.
    ++m_finishingRuns;
    struct Finishing
    {
        QPointer<DocumentRegistry> registry;
        ~Finishing()
        {
            if (registry)
                --registry->m_finishingRuns;
        }
    } finishing {self};

    // A reconciliation already under way may still link its checkpoint or
    // append a day; it ends first, then the day is reconciled once more.
    while (m_reconcilingDay && m_dayReconciliation) {
        auto settled = TaskCompletion::settle(m_dayReconciliation);
        co_await std::move(settled);
        if (!self)
            co_return;
    }
    // Called directly, because reconcileDay returns at once while m_finishingRuns is above zero.
    co_await reconcileDayOnce();
    if (!self)
        co_return;
    co_await storeAllBuffers();
    if (!self || !m_store)
        co_return;

    const SessionRun *run = findRun(std::as_const(m_library), m_library.currentRunID);
    if (!run || run->status != SessionRun::Status::running)
        co_return;
    const QUuid runID = run->id;

    // The same time is given to the checkpoint and to endedAt.
    const QDateTime date = now();
    auto capture = captureCheckpoint(date);
    const SessionCheckpoint checkpoint = co_await std::move(capture);
    if (!self)
        co_return;

    auto commit = commitLibraryChange(
        {checkpoint}, [runID, date, checkpointID = checkpoint.id](DocumentRegistry &r) {
            SessionLibrary library = r.m_library;
            SessionRun *current = findRun(library, runID);
            // last() needs a day to put the checkpoint on, so a run without days is refused before
            // anything is set.
            if (!current || current->days.isEmpty())
                throw runUnavailable();
            current->status = SessionRun::Status::finished;
            current->endedAt = date;
            current->days.last().checkpointID = checkpointID;
            r.setLibrary(std::move(library));
        });
    co_await std::move(commit);
}

QCoro::Task<SessionCheckpoint> DocumentRegistry::captureCheckpoint(
    QDateTime date, std::optional<QString> name, bool pinned, std::optional<QSet<QUuid>> sessionIDs)
{
    // The job works on copies of the store pointer and the library, so later changes to the
    // registry's library do not reach the checkpoint. m_store must be set, as the job uses it
    // unchecked.
    auto capture = runInBackground(m_pools.userInitiated(),
        [store = m_store, library = m_library, date, name, pinned, sessionIDs] {
            return store->makeCheckpoint(library, date, name, pinned, sessionIDs);
        });
    co_return co_await std::move(capture);
}

} // namespace vantrel
