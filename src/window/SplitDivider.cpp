/*
 * Turns mouse drags on a thin line into callbacks for the split that owns it, and provides the
 * containers for the split's sides. A left press starts a drag, moves are reported while it lasts,
 * and the left release ends it.
 */
#include "window/SplitDivider.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPainter>

namespace vantrel {

SplitDivider::SplitDivider(QWidget *split)
    : QWidget(split)
{
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_NoMousePropagation);
}

void SplitDivider::place(const QRect &line)
{
    // A vertical line at x 100, 1 wide, gives a widget from x 98 that is 5 wide; paintEvent()
    // draws at offset 2, back at x 100. The grip overlaps both sides, hence raise(). The
    // orientation must be set before this call.
    setGeometry(m_vertical ? line.adjusted(-grip, 0, grip, 0) : line.adjusted(0, -grip, 0, grip));
    raise();
}

void SplitDivider::setVertical(bool vertical)
{
    m_vertical = vertical;
    setCursor(vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
}

void SplitDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect line
        = m_vertical ? QRect(grip, 0, thickness, height()) : QRect(0, grip, width(), thickness);
    painter.fillRect(line, palette().color(QPalette::Mid));
}

void SplitDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    if (pressed)
        pressed();
}

void SplitDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && moved)
        moved(mapToParent(event->position().toPoint()));
}

void SplitDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    if (released)
        released();
}

QWidget *makeSplitHost(QWidget *split)
{
    auto *host = new QWidget(split);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return host;
}

QWidget *hostedView(QWidget *host)
{
    QLayoutItem *item = host->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

void setHostedView(QWidget *host, QWidget *view)
{
    QWidget *current = hostedView(host);
    if (current == view)
        return;
    if (current) {
        host->layout()->removeWidget(current);
        // Deletion waits for the event loop, so the old view is hidden at once.
        current->hide();
        current->deleteLater();
    }
    if (view) {
        host->layout()->addWidget(view);
        view->show();
    }
}

} // namespace vantrel
