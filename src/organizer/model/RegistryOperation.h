#pragma once

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace vantrel {

class DocumentRegistry;

// A library command for the guarded command runner.
using RegistryOperation = std::function<QCoro::Task<void>()>;

// Awaits `call` on the registry; nothing once the registry is gone. The
// call is a parameter, so it lives in the coroutine's frame while it runs.
template <typename Call>
QCoro::Task<void> awaitRegistryCall(QPointer<DocumentRegistry> registry, Call call)
{
    if (!registry)
        co_return;
    auto task = call(*registry);
    co_await std::move(task);
}

// The command that makes `call` (DocumentRegistry & → a task) when it runs.
template <typename Call>
RegistryOperation registryOperation(QPointer<DocumentRegistry> registry, Call call)
{
    return [registry, call] { return awaitRegistryCall(registry, call); };
}

} // namespace vantrel
