/*
 * Gives the defaults that look up the shared objects at each call, so an application holding its
 * own must override them.
 */
#include "window/WindowApplication.h"

#include "editor/EditingPreferences.h"

#include <QApplication>

namespace vantrel {

EditingPreferences &WindowApplication::editingPreferences()
{
    return EditingPreferences::shared();
}

EditorServices WindowApplication::editorServices()
{
    return EditorServices::current();
}

void WindowApplication::alertSound()
{
    QApplication::beep();
}

} // namespace vantrel
