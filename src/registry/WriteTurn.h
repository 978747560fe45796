#pragma once

#include "registry/DocumentRegistry.h"
#include "registry/TaskCompletion.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <utility>

namespace vantrel {

// One place in the line of library writers (commits, window saves and the
// operations that replace the library wholesale): waits for the writer before
// it, and lets the next one go when it ends, however it ends.
class DocumentRegistry::WriteTurn
{
public:
    explicit WriteTurn(DocumentRegistry &registry)
        : m_previous(std::exchange(registry.m_arrangementWrites, m_own))
    { }
    ~WriteTurn() { release(); }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

    QCoro::Task<void> wait()
    {
        if (m_previous)
            co_await TaskCompletion::settle(std::exchange(m_previous, nullptr));
    }
    void release() { m_own->finish(); }

private:
    std::shared_ptr<TaskCompletion> m_own = std::make_shared<TaskCompletion>();
    std::shared_ptr<TaskCompletion> m_previous;
};

} // namespace vantrel
