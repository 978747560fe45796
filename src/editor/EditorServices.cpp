#include "editor/EditorServices.h"

#include "editor/EditingPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkPools.h"
#include "tools/EditorCommandActivity.h"
#include "tools/EditorToolStore.h"

namespace vantrel {

// The braces fill the struct by position, so the order here must follow its declaration. The
// members are references, so nothing is copied.
EditorServices EditorServices::current()
{
    return {EditingPreferences::shared(), EditorToolStore::shared(), WorkPools::current(),
        EditorCommandRegistries::current(), NotificationCenter::defaultCenter()};
}

} // namespace vantrel
