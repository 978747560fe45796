#include "window/WindowApplication.h"

#include "editor/EditingPreferences.h"

#include <QApplication>

namespace vantrel {

EditingPreferences &WindowApplication::editingPreferences()
{
    return EditingPreferences::shared();
}

void WindowApplication::alertSound()
{
    QApplication::beep();
}

} // namespace vantrel
