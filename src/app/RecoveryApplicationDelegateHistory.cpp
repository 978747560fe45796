// The delegate's document history commands: the history window of a
// document, restoring a stored version as a new document, and keeping the
// current version as a checkpoint.
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentHistoryWindow.h"

#include "history/service/DocumentHistory.h"
#include "window/RecoveryWindowModel.h"

#include <QApplication>

namespace vantrel {

// A visible window is reused, and showNormal also brings it back if it was minimized. A hidden one
// does not count and is replaced in openDocumentHistoryWindow.
void RecoveryApplicationDelegate::showDocumentHistory(QUuid documentID)
{
    if (DocumentHistoryWindow *window = m_documentHistoryWindows.value(documentID);
        window && window->isVisible()) {
        window->showNormal();
        window->raise();
        window->activateWindow();
        return;
    }
    openDocumentHistoryWindow(documentID);
}

QCoro::Task<void> RecoveryApplicationDelegate::openDocumentHistoryWindow(QUuid documentID)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    std::shared_ptr<RecoveryBuffer> buffer = co_await bufferOrAlert(documentID);
    if (!self || !buffer)
        co_return;
    // A window opened meanwhile by another request is the one shown.
    if (DocumentHistoryWindow *open = m_documentHistoryWindows.value(documentID);
        open && open->isVisible()) {
        open->raise();
        open->activateWindow();
        co_return;
    }
    // Anything still in the map here is hidden. It is taken out and detached before its successor
    // is made, so there is at most one entry for a document.
    if (DocumentHistoryWindow *stale = m_documentHistoryWindows.take(documentID)) {
        stale->detach();
        stale->deleteLater();
    }
    auto *window = new DocumentHistoryWindow(*this, std::move(buffer), documentID);
    m_documentHistoryWindows.insert(documentID, window);
    // Paired with the removal in documentHistoryWindowWillClose: the ID stays in the registry's
    // set while the window is entered in the map.
    m_registry->retainedDocumentIDs.insert(documentID);
    window->show();
    window->raise();
    window->activateWindow();
}

void RecoveryApplicationDelegate::documentHistoryWindowWillClose(DocumentHistoryWindow *window)
{
    const QUuid documentID = window->documentID();
    // A window already replaced may close late. It must not take away its successor's entry or the
    // retained ID that goes with it, so both go only if the map still names this window.
    if (m_documentHistoryWindows.value(documentID) == window) {
        m_documentHistoryWindows.remove(documentID);
        m_registry->retainedDocumentIDs.remove(documentID);
    }
    window->detach();
    // Deferred, because the window passes itself in and may still be in the middle of closing.
    window->deleteLater();
}

QCoro::Task<void> RecoveryApplicationDelegate::restoreRevisionCopy(RecoveryRevision revision)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    std::optional<QUuid> shown;
    // The inner task writes its result through a reference into this coroutine's frame, which
    // waits for the command before reading it. If no ID was written, nothing is refreshed or
    // opened.
    auto command = runRegistryCommand([this, revision, &shown]() -> QCoro::Task<void> {
        auto restoring = restoreRevisionAsCopy(*m_registry, revision, currentWindowRecord());
        shown = co_await std::move(restoring);
    });
    co_await std::move(command);
    if (!self || !shown)
        co_return;
    refreshWindows();
    makeDocumentWindow(*shown, false, true);
}

// Creates no checkpoint itself: it hands the document's header to the window's model. A registry
// in transition, an unknown window or a document without a header ends it silently.
void RecoveryApplicationDelegate::requestKeepCurrentVersion(QUuid documentID, QUuid windowID)
{
    if (m_registry->transitioning())
        return;
    const std::shared_ptr<RecoveryWindowModel> model = m_models.value(windowID);
    if (!model)
        return;
    const std::optional<RecoveryDocument> header = m_registry->header(documentID);
    if (!header)
        return;
    commitFocusedEditor();
    model->setCheckpointDocument(header);
}

void RecoveryApplicationDelegate::closeDocumentHistoryWindows()
{
    // The loop runs over a copy and the map is emptied first, so a window that reports its closing
    // while being deleted finds no entry and cannot disturb the iteration.
    const auto windows = m_documentHistoryWindows;
    m_documentHistoryWindows.clear();
    for (DocumentHistoryWindow *window : windows) {
        window->detach();
        delete window;
    }
}

} // namespace vantrel
