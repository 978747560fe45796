/*
 * Keeps the registry marked as transitioning for the whole of one awaited operation, so a command
 * started meanwhile returns at the first check.
 */
#include "window/GuardedRegistryCommand.h"

#include "registry/DocumentRegistry.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace vantrel {

QCoro::Task<void> runGuardedRegistryCommand(DocumentRegistry &registry,
    WindowApplication &application, QWidget *parent, WindowApplication::Operation operation)
{
    if (!registry.ready() || registry.transitioning())
        co_return;
    application.commitFocusedEditor();
    registry.setTransitioning(true);
    // The registry may be destroyed during the await, which is checked before it is used again. A
    // parent that has gone becomes null here.
    const QPointer<DocumentRegistry> alive(&registry);
    const QPointer<QWidget> alertParent(parent);

    std::optional<QString> failure;
    try {
        // Inside the try block, so that an exception thrown by the call itself also becomes a
        // failure.
        auto task = operation();
        co_await std::move(task);
    } catch (...) {
        failure = DocumentRegistry::describe(std::current_exception());
    }
    if (!alive)
        co_return;
    registry.setError(failure);
    if (failure)
        application.presentActionError(*failure, alertParent.data());
    registry.setTransitioning(false);
}

void startGuardedRegistryCommand(DocumentRegistry &registry, WindowApplication &application,
    QWidget *parent, WindowApplication::Operation operation)
{
    runGuardedRegistryCommand(registry, application, parent, std::move(operation));
}

} // namespace vantrel
