/*
 * Stops at the first visible, window-modal dialog directly under the window, which must not be
 * null; dialogs nested deeper are not searched.
 */
#include "platform/widgets/AttachedSheets.h"

#include <QDialog>
#include <QWidget>

namespace vantrel {

bool hasAttachedSheet(const QWidget *window)
{
    for (const QDialog *dialog : window->findChildren<QDialog *>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return true;
    }
    return false;
}

} // namespace vantrel
