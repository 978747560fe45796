#pragma once

#include <QByteArray>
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

} // namespace vantrel
