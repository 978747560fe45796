#include "history/DocumentWindowState.h"

#include "registry/RecoveryBuffer.h"

#include <QEvent>

namespace vantrel {

DocumentWindowState::DocumentWindowState(std::shared_ptr<RecoveryBuffer> buffer, QWidget *parent)
    : QWidget(parent)
    , m_buffer(std::move(buffer))
    , m_observer(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("document.windowState"));
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_observer.observe(m_buffer.get());
    refresh();
}

void DocumentWindowState::setBuffer(std::shared_ptr<RecoveryBuffer> buffer)
{
    if (!buffer || buffer == m_buffer)
        return;
    m_buffer = std::move(buffer);
    m_observer.observe(m_buffer.get());
    refresh();
}

// The value is taken first and applied second, so the mark is right both
// when it changes inside a window and when the widget joins one later.
void DocumentWindowState::refresh()
{
    m_edited = m_buffer->hasFileChanges();
    applyToWindow();
}

void DocumentWindowState::applyToWindow()
{
    // Setting the mark rewrites the window's title on the display even when
    // it stays the same: only a change is applied.
    if (isWindow() || window()->isWindowModified() == m_edited)
        return;
    window()->setWindowModified(m_edited);
}

// A widget learns that it joined a window when its own parent changes or,
// for a move of one of its ancestors, when the window shows it.
bool DocumentWindowState::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        applyToWindow();
    return handled;
}

} // namespace vantrel
