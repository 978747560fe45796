/*
 * Creates the shared status object on the first call.
 */
#include "history/SyncOffStatus.h"

namespace vantrel {

SyncOffStatus &SyncOffStatus::shared()
{
    static SyncOffStatus status;
    return status;
}

} // namespace vantrel
