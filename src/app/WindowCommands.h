#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace vantrel {

// The Window menu's Minimize and the File menu's close, for a window of the
// shell that is not a document window.
inline bool respondsToWindowCommand(const QByteArray &selector)
{
    return selector == "performMiniaturize:" || selector == "performClose:";
}

inline void performWindowCommand(QWidget *window, const QByteArray &selector)
{
    if (selector == "performMiniaturize:")
        window->showMinimized();
    else if (selector == "performClose:")
        window->close();
}

// Escape closes such a window, as it dismisses a panel; a sheet on it
// takes Escape first.
inline void closeWithEscape(QWidget *window)
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

} // namespace vantrel
