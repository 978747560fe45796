#pragma once

// Tests whose every library goes through the fault-injecting VFS: it is
// SQLite's default for the test's life and starts disarmed.

#include "support/FaultInjectionVfs.h"

#include <gtest/gtest.h>

namespace vantrel::test {

class FaultInjectionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FaultInjectionVfs::makeDefault(true);
        FaultInjectionVfs::instance().reset();
    }
    void TearDown() override
    {
        FaultInjectionVfs::instance().reset();
        FaultInjectionVfs::makeDefault(false);
    }
};

} // namespace vantrel::test
