#pragma once

#include "records/RecoveryError.h"

#include <QString>

namespace vantrel {

// The failure of an operation that has to store something while no library
// is open: it is never reported as done.
inline RecoveryError libraryNotOpen()
{
    return RecoveryError::storage(QStringLiteral("The library is not open."));
}

} // namespace vantrel
