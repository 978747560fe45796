#pragma once

#include "support/WidgetClicks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace vantrel::test {

// Key and mouse events delivered the way the window system delivers them:
// a shortcut override first, then the press and the release.
inline void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
    const QString &text = QString())
{
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text);
    QApplication::sendEvent(widget, &override);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Types each character as one key carrying that text.
inline void typeText(QWidget *widget, const QString &text)
{
    for (QChar character : text) {
        const int key = character.isLetterOrNumber() ? int(character.toUpper().unicode())
                                                     : int(Qt::Key_unknown);
        pressKey(widget, key, Qt::NoModifier, QString(character));
    }
}

} // namespace vantrel::test
