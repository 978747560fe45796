#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace vantrel::test {

// A left click at `at` in `widget`, delivered straight to it.
inline void clickAt(QWidget *widget, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// A left click in the middle of `widget`.
inline void click(QWidget *widget)
{
    clickAt(widget, QRectF(widget->rect()).center());
}

} // namespace vantrel::test
