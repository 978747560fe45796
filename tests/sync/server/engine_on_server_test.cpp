// Two libraries syncing through the test sync server under injected faults
// converge once the faults stop, as they do on the in-process server. Each
// seed has a zone of its own, since the server outlives the tests.

#include "sync/SyncConvergence.h"
#include "sync/server/PostgresTestServer.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

TEST(SyncEngineOnServer, TwoLibrariesAgreeAfterFaultsStop)
{
    runSimulations<PostgresTestServer>(
        2, 6, [] { engineZone() = QStringLiteral("Vantrel.") + uuidString(newUuid()); });
}

} // namespace
