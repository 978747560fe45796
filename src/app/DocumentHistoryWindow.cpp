/*
 * Builds a top-level window around a history controller and the view that reads it, and routes
 * restore requests and the window's closing to the application delegate. The controller is made in
 * the initialiser list, before the view that takes a reference to it, and the two are taken down
 * in the opposite order.
 */
#include "app/DocumentHistoryWindow.h"

#include "app/RecoveryApplicationDelegate.h"
#include "app/WindowCommands.h"

#include "history/DocumentHistoryView.h"
#include "history/service/DocumentHistoryController.h"
#include "platform/Uuid.h"
#include "registry/RecoveryBuffer.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

namespace vantrel {

DocumentHistoryWindow::DocumentHistoryWindow(RecoveryApplicationDelegate &delegate,
    std::shared_ptr<RecoveryBuffer> buffer, const QUuid &documentID)
    : QWidget(nullptr, Qt::Window)
    , m_delegate(&delegate)
    , m_documentID(documentID)
    , m_controller(std::make_unique<DocumentHistoryController>(buffer, delegate.registry()))
{
    setObjectName(identifier(documentID));
    setWindowTitle(QStringLiteral("Document History — ") + buffer->title());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    delegate.mainMenu().installInto(bar);
    closeWithEscape(this);
    // The callback holds a guarded pointer, so a restore asked for after the delegate is gone does
    // nothing. It is separate from m_delegate, which detach() clears.
    QPointer<RecoveryApplicationDelegate> application(&delegate);
    m_view = new DocumentHistoryView(
        *m_controller,
        [application](const RecoveryRevision &revision) {
            if (application)
                application->restoreRevisionCopy(revision);
        },
        this);
    layout->addWidget(m_view);
    setGeometry(160, 140, 1020, 640);
    setMinimumSize(780, 500);
}

// Members are destroyed before QWidget deletes its children, so without the explicit delete the
// view would outlive m_controller.
DocumentHistoryWindow::~DocumentHistoryWindow()
{
    // The view observes the controller: it goes first.
    delete m_view;
}

QString DocumentHistoryWindow::identifier(const QUuid &documentID)
{
    return QStringLiteral("history-") + uuidString(documentID);
}

bool DocumentHistoryWindow::respondsToCommand(const QByteArray &selector) const
{
    return respondsToWindowCommand(selector);
}

void DocumentHistoryWindow::performCommand(const QByteArray &selector, QAction *)
{
    performWindowCommand(this, selector);
}

void DocumentHistoryWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (m_delegate)
        m_delegate->documentHistoryWindowWillClose(this);
}

} // namespace vantrel
