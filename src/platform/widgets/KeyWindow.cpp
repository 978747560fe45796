#include "platform/widgets/KeyWindow.h"

#include <QApplication>
#include <QWidget>

namespace vantrel {

void restoreKeyWindow(QWidget *window, QWidget *focus)
{
    if (window) {
        window->activateWindow();
        // The window system confirms activation later; what follows the
        // sheet must already see the window as the key one.
        if (QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

} // namespace vantrel
