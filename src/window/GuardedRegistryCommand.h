#pragma once

#include "window/WindowApplication.h"

#include <qcoro/qcorotask.h>

class QWidget;

namespace vantrel {

class DocumentRegistry;

// Runs one library-changing operation the guarded way: nothing unless the
// registry is ready and not transitioning (a click meanwhile is ignored, not
// queued); otherwise commits the focused editor, marks the registry
// transitioning, awaits the operation, then clears the registry's error or
// sets it and shows the action alert, and clears transitioning. Never throws.
QCoro::Task<void> runGuardedRegistryCommand(DocumentRegistry &registry,
    WindowApplication &application, QWidget *parent, WindowApplication::Operation operation);

// Starts the command as a detached main-thread task and returns at once.
void startGuardedRegistryCommand(DocumentRegistry &registry, WindowApplication &application,
    QWidget *parent, WindowApplication::Operation operation);

} // namespace vantrel
