#include "window/WindowApplication.h"

#include "editor/EditingPreferences.h"

namespace vantrel {

EditingPreferences &WindowApplication::editingPreferences()
{
    return EditingPreferences::shared();
}

} // namespace vantrel
