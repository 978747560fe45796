/*
 * Supplies the fixed English sentence shown when work was cancelled.
 */
#include "platform/OperationCancelled.h"

namespace vantrel {

QString OperationCancelled::userMessage() const
{
    return QStringLiteral("The operation was cancelled.");
}

} // namespace vantrel
