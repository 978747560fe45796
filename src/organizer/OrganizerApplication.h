#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace vantrel {

class EditingPreferences;

// What the organizer and settings windows ask of the application around
// them. The shell implements it; tests use a fake.
class OrganizerApplication
{
public:
    using Operation = std::function<QCoro::Task<void>()>;

    virtual ~OrganizerApplication() = default;

    // The guarded command runner: nothing unless the library is open and
    // idle; otherwise commits pending editor text, marks the registry busy,
    // awaits the operation and reports its failure in the registry's error
    // and the action alert. Never throws.
    virtual QCoro::Task<void> runRegistryCommand(Operation operation) = 0;
    // Ends a workspace focus and shows every window again.
    virtual void showAllWorkspaces() = 0;
    // Asks on the active window for an optional name and creates a
    // workspace; the organizer's Workspaces section then reveals it.
    virtual void promptNewWorkspace() { }
    // Through the guarded runner: opens the workspace's sessions, makes it
    // the active workspace and shows its windows; with `focus` every other
    // window is hidden until the focus ends, without it a focus ends.
    virtual QCoro::Task<void> showWorkspace(QUuid, bool) { co_return; }
    // The shared editing preferences the "Editor" and "Shortcuts" sections
    // change.
    virtual EditingPreferences &editingPreferences() = 0;
};

} // namespace vantrel
