#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace vantrel::test {

// A left click at `at` in `widget` with `modifiers` held, delivered straight
// to it.
inline void clickAt(
    QWidget *widget, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(
        QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &release);
}

// A left click in the middle of `widget`.
inline void click(QWidget *widget)
{
    clickAt(widget, QRectF(widget->rect()).center());
}

} // namespace vantrel::test
