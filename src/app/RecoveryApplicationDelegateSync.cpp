// The sync controller of the application and the read-only hold on every
// text view while received changes are applied.

#include "app/RecoveryApplicationDelegate.h"

#include "app/VantrelServices.h"
#include "editor/VantrelTextView.h"
#include "sync/controller/VantrelSyncController.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace vantrel {

namespace {

// A text view and the editable flag it had before the hold.
struct HeldTextView
{
    // Weak, because a view can be deleted during the hold; its entry then reads as null and is
    // skipped on release.
    QPointer<QWidget> view;
    // A view that was already read-only is saved as false, so the release sets it read-only again
    // instead of opening it for editing.
    bool editable = true;
};

// Depth first: the widget, then each of its children in order.
void holdTextViews(QWidget *widget, QList<HeldTextView> &held)
{
    if (auto *editor = qobject_cast<VantrelTextView *>(widget)) {
        editor->endTypingGroup();
        // The flag is saved before the view is locked; in the other order it would be recorded as
        // false.
        held.append({editor, editor->isEditable()});
        editor->setEditable(false);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        held.append({plain, !plain->isReadOnly()});
        plain->setReadOnly(true);
    } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
        held.append({rich, !rich->isReadOnly()});
        rich->setReadOnly(true);
    }
    // children() also lists objects that are not widgets, such as layouts. The type check is what
    // makes the static_cast valid.
    for (QObject *child : widget->children())
        if (child->isWidgetType())
            holdTextViews(static_cast<QWidget *>(child), held);
}

} // namespace

// Creates the controller on first use and returns the same one afterwards. cloudSync goes through
// here too, so asking for the status can also create it.
VantrelSyncController &RecoveryApplicationDelegate::syncController()
{
    if (!m_cloudSync) {
        VantrelSyncController::Options options;
        options.serviceConfigured
            = [files = m_services.syncServiceFiles()] { return syncServiceConfigured(files); };
        // A plain pointer into the services, so they have to outlive the controller.
        options.calls = &m_services.delayedCalls();
        m_cloudSync = std::make_unique<VantrelSyncController>(*m_registry, std::move(options));
        connect(m_cloudSync.get(), &VantrelSyncController::recoveredVersionOpened, this,
            [this](QUuid windowID) { makeDocumentWindow(windowID, false, true); });
    }
    return *m_cloudSync;
}

CloudSyncStatus &RecoveryApplicationDelegate::cloudSync()
{
    return syncController();
}

// Locks the text views of all top-level widgets that exist now; views created later are not
// covered. The hold lasts until the caller invokes the returned function, and dropping that
// function does not release it.
std::function<void()> RecoveryApplicationDelegate::suspendTextEditing()
{
    QList<HeldTextView> held;
    for (QWidget *window : QApplication::topLevelWidgets())
        holdTextViews(window, held);
    // The list is copied into the function, so the release does not depend on the delegate.
    return [held] {
        for (const HeldTextView &entry : held) {
            if (auto *editor = qobject_cast<VantrelTextView *>(entry.view.data()))
                editor->setEditable(entry.editable);
            else if (auto *plain = qobject_cast<QPlainTextEdit *>(entry.view.data()))
                plain->setReadOnly(!entry.editable);
            else if (auto *rich = qobject_cast<QTextEdit *>(entry.view.data()))
                rich->setReadOnly(!entry.editable);
        }
    };
}

} // namespace vantrel
