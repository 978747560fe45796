#include "app/VantrelServices.h"

namespace vantrel {

VantrelServices::VantrelServices() = default;

// The pools stop being handed out before they go: their destructor waits for
// their work.
VantrelServices::~VantrelServices() = default;

} // namespace vantrel
