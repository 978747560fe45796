#pragma once

#include "platform/VantrelError.h"

namespace vantrel {

// The error of work whose caller gave up (its CancellationFlag was raised)
// before the work was done.
class OperationCancelled : public VantrelError
{
public:
    QString userMessage() const override;
};

} // namespace vantrel
