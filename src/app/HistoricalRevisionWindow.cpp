/*
 * Shows a buffer in a read-only editor pane below a notice line, inside a window that is reused.
 * Each showRevision call builds a fresh pane, puts it in the old one's place and only then lets go
 * of the previous buffer. The pane gets a raw pointer, so m_buffer is what keeps the text alive
 * while it is shown.
 */
#include "app/HistoricalRevisionWindow.h"

#include "app/RecoveryApplicationDelegate.h"
#include "app/WindowCommands.h"

#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "registry/RecoveryBuffer.h"

#include <QLabel>
#include <QMenuBar>
#include <QUuid>
#include <QVBoxLayout>

namespace vantrel {

HistoricalRevisionWindow::HistoricalRevisionWindow(RecoveryApplicationDelegate &delegate)
    : QWidget(nullptr, Qt::Window)
    , m_editorServices(delegate.editorServices())
{
    setObjectName(QStringLiteral("historicalRevision"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    delegate.mainMenu().installInto(bar);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("historicalRevision.notice"));
    m_notice->setContentsMargins(10, 4, 10, 4);
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_notice);
    setGeometry(200, 180, 850, 650);
}

HistoricalRevisionWindow::~HistoricalRevisionWindow()
{
    // The pane observes the buffer: it goes first.
    if (m_pane)
        m_pane->detach(true);
    // Deleted here because m_buffer, a member, is released before QWidget deletes its children.
    delete m_pane.data();
}

void HistoricalRevisionWindow::showRevision(
    std::shared_ptr<RecoveryBuffer> buffer, const QString &identifier)
{
    setProperty("windowIdentifier", identifier);
    auto *pane = new NativeEditorPane(m_editorServices, buffer.get(), std::nullopt, true, this);
    pane->setObjectName(QStringLiteral("historicalRevision.editor"));
    pane->editor()->setEditable(false);
    pane->setWindowID(QUuid::fromString(identifier));
    if (m_pane) {
        m_pane->detach(true);
        // replaceWidget returns the old layout item, which the caller must delete; the old pane
        // itself is a separate object and goes on the next line.
        delete layout()->replaceWidget(m_pane, pane);
        delete m_pane.data();
    } else {
        layout()->addWidget(pane);
    }
    m_pane = pane;
    // This may release the last reference to the previous buffer, so it has to follow the old
    // pane's deletion.
    m_buffer = std::move(buffer);
    // The parameter has been moved from, so the notice is read through m_buffer. Without a notice
    // the label is hidden and takes no room.
    m_notice->setText(m_buffer->notice().value_or(QString()));
    m_notice->setVisible(m_buffer->notice().has_value());
    pane->show();
}

bool HistoricalRevisionWindow::respondsToCommand(const QByteArray &selector) const
{
    return respondsToWindowCommand(selector);
}

void HistoricalRevisionWindow::performCommand(const QByteArray &selector, QAction *)
{
    performWindowCommand(this, selector);
}

} // namespace vantrel
