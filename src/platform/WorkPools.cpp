#include "platform/WorkPools.h"

#include <QCoreApplication>
#include <QThread>

namespace vantrel {

namespace {

QThreadPool *makePool(QObject *parent, int maxThreads, const char *name)
{
    auto *pool = new QThreadPool(parent);
    pool->setObjectName(QString::fromLatin1(name));
    if (maxThreads > 0)
        pool->setMaxThreadCount(maxThreads);
    return pool;
}

} // namespace

WorkPools::WorkPools(QObject *parent)
    : m_owned(parent == nullptr)
    , m_userInitiated(makePool(parent, 0, userInitiatedName))
    , m_utility(makePool(parent, qMax(2, QThread::idealThreadCount() / 2), utilityName))
    , m_search(makePool(parent, 1, searchName))
    // Each run may take up to 30 seconds: four threads, apart from the pools
    // whose work the user waits for.
    , m_commands(makePool(parent, 4, commandsName))
{ }

WorkPools::~WorkPools()
{
    if (!m_owned)
        return;
    waitForDone();
    delete m_commands;
    delete m_search;
    delete m_utility;
    delete m_userInitiated;
}

void WorkPools::waitForDone() const
{
    waitForAll({m_userInitiated, m_utility, m_search, m_commands});
}

void WorkPools::waitForLibraryWork() const
{
    waitForAll({m_userInitiated, m_utility, m_search});
}

void WorkPools::waitForAll(std::initializer_list<QThreadPool *> pools)
{
    for (;;) {
        for (QThreadPool *pool : pools)
            pool->waitForDone();
        bool idle = true;
        for (QThreadPool *pool : pools)
            idle = pool->waitForDone(0) && idle;
        if (idle)
            return;
    }
}

WorkPools &WorkPools::current()
{
    if (WorkPools *pools = InUse<WorkPools>::current())
        return *pools;
    // Parented to the application, so they finish their work before it goes
    // away; without an application they live for the process.
    static WorkPools *const process = new WorkPools(QCoreApplication::instance());
    return *process;
}

} // namespace vantrel
