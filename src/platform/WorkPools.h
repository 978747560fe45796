#pragma once

#include "platform/InUse.h"

#include <QThreadPool>

#include <initializer_list>

namespace vantrel {

// The named pools that background work runs on: work the user waits for,
// upkeep at a lower priority, the serial search queue and editor commands'
// child processes. The program's services own one set for as long as the
// program runs, hand it down by constructor and wait for all of it before
// the program lets its library go; what tests and tools make without a
// program gets `current()`, a set made on first use that lives with the
// application.
class WorkPools
{
public:
    // The names the pools' threads carry.
    static constexpr char userInitiatedName[] = "Vantrel.userInitiated";
    static constexpr char utilityName[] = "Vantrel.utility";
    static constexpr char searchName[] = "Vantrel.search";
    static constexpr char commandsName[] = "Vantrel.commands";

    // `parent` owns the pools when given; otherwise this set does.
    explicit WorkPools(QObject *parent = nullptr);
    // Waits for every pool's work, then ends their threads.
    ~WorkPools();
    WorkPools(const WorkPools &) = delete;
    WorkPools &operator=(const WorkPools &) = delete;

    QThreadPool *userInitiated() const { return m_userInitiated; }
    QThreadPool *utility() const { return m_utility; }
    QThreadPool *search() const { return m_search; }
    QThreadPool *commands() const { return m_commands; }

    // Returns once no work is queued or running on any of the pools, work
    // that one pool's task queued on another included.
    void waitForDone() const;
    // The same for the pools whose work can hold the library open: all but
    // the commands pool, whose runs see only text handed to them.
    void waitForLibraryWork() const;

    // The set new work goes to: the one put in use last (`InUse`), else the
    // process's. Safe on any thread.
    static WorkPools &current();

private:
    static void waitForAll(std::initializer_list<QThreadPool *> pools);

    bool m_owned;
    QThreadPool *m_userInitiated;
    QThreadPool *m_utility;
    QThreadPool *m_search;
    QThreadPool *m_commands;
};

} // namespace vantrel
