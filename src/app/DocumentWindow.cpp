/*
 * Hosts one content widget under a menu bar and turns Qt's window events into calls on the
 * application delegate. setContent ties the content to its model, and the model's
 * checkpointDocumentChanged signal then drives updateKeepVersionSheet, which opens or closes the
 * sheet to match. Once detach() has cleared m_delegate, the event handlers report nothing and a
 * close is accepted at once.
 */
#include "app/DocumentWindow.h"

#include "app/RecoveryApplicationDelegate.h"

#include "history/KeepDocumentVersionSheet.h"
#include "platform/Uuid.h"
#include "window/RecoveryWindowModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QVBoxLayout>

#include <utility>

namespace vantrel {

DocumentWindow::DocumentWindow(RecoveryApplicationDelegate &delegate, const QUuid &id)
    : QWidget(nullptr, Qt::Window)
    , m_delegate(&delegate)
    , m_id(id)
    , m_layout(new QVBoxLayout(this))
    , m_menuBar(new QMenuBar(this))
{
    setObjectName(uuidString(id));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setMenuBar(m_menuBar);
    delegate.mainMenu().installInto(m_menuBar);
}

DocumentWindow::~DocumentWindow()
{
    disconnect(m_checkpointObserver);
    delete m_keepSheet.data();
    // The content refers to the model: it goes first.
    delete m_content;
}

void DocumentWindow::setContent(QWidget *content, std::shared_ptr<RecoveryWindowModel> model)
{
    // The old content is deleted while m_model still holds its model. Passing the same widget
    // again keeps it and changes only the model.
    if (m_content != content) {
        delete m_content;
        m_content = content;
        if (content)
            m_layout->addWidget(content);
    }
    disconnect(m_checkpointObserver);
    m_model = std::move(model);
    if (m_model) {
        m_checkpointObserver
            = connect(m_model.get(), &RecoveryWindowModel::checkpointDocumentChanged, this,
                &DocumentWindow::updateKeepVersionSheet);
    }
}

// Brings the sheet in line with the model's document. With a sheet open for A, a change to B
// closes it and opens one for B, a change to none just closes it, and a repeat of A leaves it
// alone.
void DocumentWindow::updateKeepVersionSheet()
{
    const std::optional<RecoveryDocument> document
        = m_model ? m_model->checkpointDocument() : std::nullopt;
    if (m_keepSheet
        && (!document || m_keepSheet->property("documentID").toUuid() != document->id)) {
        KeepDocumentVersionSheet *sheet = m_keepSheet.data();
        // Cleared before the sheet is hidden, so that the test further down sees no sheet and can
        // open the next one.
        m_keepSheet = nullptr;
        // The window the sheet covered takes the keys back.
        const bool wasActive = sheet->isActiveWindow() || !QApplication::activeWindow();
        sheet->hide();
        if (wasActive)
            activateWindow();
        // The change can come from the sheet's own dismiss callback, so deletion waits for the
        // event loop instead of destroying the sheet under its running code.
        sheet->deleteLater();
    }
    if (!document || m_keepSheet || !m_delegate)
        return;
    // Both outcomes clear the model's document, which closes the sheet.
    const std::weak_ptr<RecoveryWindowModel> model = m_model;
    // The weak pointer lets the sheet outlast the model without keeping it alive; a late dismissal
    // then does nothing.
    const auto dismiss = [model] {
        if (const auto alive = model.lock())
            alive->setCheckpointDocument(std::nullopt);
    };
    m_keepSheet = new KeepDocumentVersionSheet(
        m_delegate->registry(), document->id, dismiss, dismiss, this);
    m_keepSheet->setProperty("documentID", document->id);
    m_keepSheet->open();
}

bool DocumentWindow::respondsToCommand(const QByteArray &selector) const
{
    return selector == "performMiniaturize:" || selector == "performClose:";
}

void DocumentWindow::performCommand(const QByteArray &selector, QAction *)
{
    if (selector == "performMiniaturize:")
        showMinimized();
    else if (selector == "performClose:")
        close();
}

void DocumentWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (!m_delegate)
        return;
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_delegate->windowDidBecomeKey(this);
    } else if (event->type() == QEvent::WindowStateChange) {
        const bool minimized = isMinimized();
        // Other state changes, such as maximizing, send the same event, so only a real switch of
        // the minimized state is reported.
        if (minimized != m_wasMinimized) {
            m_wasMinimized = minimized;
            m_delegate->windowMinimizedChanged(this, minimized);
        }
    }
}

void DocumentWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Geometry set before the window is shown is not recorded as a placement.
    if (m_delegate && isVisible())
        m_delegate->recordWindowPlacement(this);
}

void DocumentWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_delegate && isVisible())
        m_delegate->recordWindowPlacement(this);
}

void DocumentWindow::closeEvent(QCloseEvent *event)
{
    if (!m_delegate || m_delegate->windowShouldClose(this))
        event->accept();
    else
        event->ignore();
}

} // namespace vantrel
