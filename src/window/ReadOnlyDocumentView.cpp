/*
 * Mirrors a shared buffer's text in a read-only widget, setting the whole text again when the
 * buffer's storage reports an edit that changed it.
 */
#include "window/ReadOnlyDocumentView.h"

#include "registry/RecoveryBuffer.h"

#include <QScrollBar>

namespace vantrel {

ReadOnlyDocumentView::ReadOnlyDocumentView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("document.text"));
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
}

ReadOnlyDocumentView::~ReadOnlyDocumentView()
{
    disconnect(m_edits);
}

void ReadOnlyDocumentView::setBuffer(std::shared_ptr<RecoveryBuffer> buffer)
{
    if (buffer == m_buffer)
        return;
    disconnect(m_edits);
    m_buffer = std::move(buffer);
    if (m_buffer) {
        m_edits = connect(
            &m_buffer->storage(), &EditorTextStorage::textEdited, this, [this] { showText(); });
    }
    showText();
}

void ReadOnlyDocumentView::showText()
{
    const QString text = m_buffer ? m_buffer->text() : QString();
    if (text == toPlainText())
        return;
    // Replacing the text scrolls the view back to the top, so the old scroll value is restored;
    // the scroll bar clamps it when the new text is shorter.
    const int position = verticalScrollBar()->value();
    setPlainText(text);
    verticalScrollBar()->setValue(position);
}

} // namespace vantrel
