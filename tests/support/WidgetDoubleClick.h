#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace vantrel::test {

// A left double click at `at` in `widget` as the window system delivers it:
// press, release, the second press as a double click, release.
inline void doubleClickAt(QWidget *widget, QPointF at)
{
    const QPointF global = widget->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(
            type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

} // namespace vantrel::test
