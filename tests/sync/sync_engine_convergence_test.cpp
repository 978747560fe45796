// Three libraries syncing through one in-process zone under injected faults
// converge once the faults stop. VANTREL_SYNC_SEEDS sets how many seeds run
// (from VANTREL_SYNC_FIRST_SEED); a failure names its seed.

#include "SyncConvergence.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

TEST(SyncEngineConvergence, LibrariesAgreeAfterFaultsStop)
{
    runSimulations<InProcessCloudDatabase>(3, 80);
}

} // namespace
