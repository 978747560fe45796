/*
 * Checks how the data root and the optional legacy root are chosen. defaultConfiguration decides
 * from an environment and a platform description, and the table test passes invented ones so that
 * its results do not depend on the machine. The rules run in order: an absolute VANTREL_DATA_ROOT,
 * then a test host, then a sync test zone, then the user's folders. The remaining tests start from
 * what the real process reports.
 */
#include "store/RecoveryConfiguration.h"

#include "support/QtPrinting.h"

#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Fixes the folders and the process id, so cases differ only in the test host mark and the zone.
// The zone is a QVariant because it may hold something other than text, as the case with 7 does;
// the default holds no value.
RecoveryConfiguration::Platform platform(bool testHost, QVariant zone = {})
{
    RecoveryConfiguration::Platform p;
    p.testHostProcess = testHost;
    p.syncTestZone = std::move(zone);
    p.applicationSupportFolder = "/home/u/.local/share";
    p.documentsFolder = "/home/u/Documents";
    p.temporaryFolder = "/tmp";
    p.processID = 4242;
    return p;
}

QProcessEnvironment environment(std::initializer_list<std::pair<QString, QString>> variables)
{
    // Starts empty, so the variables that the harness sets for this process cannot leak into a
    // case.
    QProcessEnvironment result;
    for (const auto &[name, value] : variables)
        result.insert(name, value);
    return result;
}

// The second value is the legacy root. No value means there is none, which the cases keep apart
// from an empty text.
const RecoveryConfiguration kDefaults {
    "/home/u/.local/share/Vantrel/Recovery-v1", QString("/home/u/Documents/Vantrel")};
// The folder name ends in the process id, so test hosts running at the same time get different
// roots.
const RecoveryConfiguration kTestHostTmp {"/tmp/Vantrel-test-host-4242", std::nullopt};

} // namespace

TEST(RecoveryConfiguration, RulesDecideInOrder)
{
    // Several cases let two rules apply at once to pin down which one wins. A relative or empty
    // root counts as unset and the next rule decides. The legacy root is passed on as written,
    // even if relative or empty, but only together with an explicit root. For the test host
    // variable being set is not enough, as "0" leaves it off.
    const struct
    {
        const char *name;
        QProcessEnvironment environment;
        RecoveryConfiguration::Platform platform;
        RecoveryConfiguration expected;
    } cases[] = {
        {"defaults", environment({}), platform(false), kDefaults},
        {"explicit root without legacy", environment({{"VANTREL_DATA_ROOT", "/tmp/lib"}}),
            platform(false), {"/tmp/lib", std::nullopt}},
        {"explicit root with legacy",
            environment({{"VANTREL_DATA_ROOT", "/tmp/lib"}, {"VANTREL_LEGACY_ROOT", "old/alpha"}}),
            platform(false), {"/tmp/lib", QString("old/alpha")}},
        {"explicit root with empty legacy",
            environment({{"VANTREL_DATA_ROOT", "/tmp/lib"}, {"VANTREL_LEGACY_ROOT", ""}}),
            platform(false), {"/tmp/lib", QString("")}},
        {"relative root ignored", environment({{"VANTREL_DATA_ROOT", "lib"}}), platform(false),
            kDefaults},
        {"empty root ignored", environment({{"VANTREL_DATA_ROOT", ""}}), platform(false),
            kDefaults},
        {"legacy alone ignored", environment({{"VANTREL_LEGACY_ROOT", "/old"}}), platform(false),
            kDefaults},
        {"explicit root wins under a test host",
            environment({{"VANTREL_DATA_ROOT", "/tmp/lib"}, {"VANTREL_TEST_HOST", "1"}}),
            platform(true), {"/tmp/lib", std::nullopt}},
        {"test host by environment", environment({{"VANTREL_TEST_HOST", "1"}}), platform(false),
            kTestHostTmp},
        {"test host by process marker", environment({}), platform(true), kTestHostTmp},
        {"test host switched off", environment({{"VANTREL_TEST_HOST", "0"}}), platform(false),
            kDefaults},
        {"test temp root",
            environment({{"VANTREL_TEST_HOST", "1"}, {"VANTREL_TEST_TEMP_ROOT", "/var/t"}}),
            platform(false), {"/var/t/Vantrel-test-host-4242", std::nullopt}},
        {"relative test temp root ignored", environment({{"VANTREL_TEST_TEMP_ROOT", "t"}}),
            platform(true), kTestHostTmp},
        {"test host never imports, even with a legacy root",
            environment({{"VANTREL_LEGACY_ROOT", "/old"}}), platform(true), kTestHostTmp},
        {"test host wins over a sync zone", environment({}),
            platform(true, QString("Vantrel.Qualification.alpha")), kTestHostTmp},
        {"sync test zone", environment({}), platform(false, QString("Vantrel.Qualification.alpha")),
            {"/home/u/.local/share/Vantrel/Sync-Test-Vantrel.Qualification.alpha", std::nullopt}},
        {"zone without the prefix", environment({}), platform(false, QString("alpha")), kDefaults},
        {"zone that is not a text", environment({}), platform(false, 7), kDefaults},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RecoveryConfiguration result
            = RecoveryConfiguration::defaultConfiguration(c.environment, c.platform);
        EXPECT_EQ(result.root, c.expected.root);
        EXPECT_EQ(result.legacyRoot, c.expected.legacyRoot);
    }
}

TEST(RecoveryConfiguration, ThisTestProcessGetsItsOwnRootInTheTestTempFolder)
{
    // The harness marks the process as a test host and gives it a temporary
    // root; the user's folders are never used.
    const RecoveryConfiguration configuration = RecoveryConfiguration::defaultConfiguration();
    const QString tempRoot = qEnvironmentVariable("VANTREL_TEST_TEMP_ROOT");
    // An unset variable reads as empty text and stops the test here, before the root is compared
    // with a path built from it.
    ASSERT_TRUE(tempRoot.startsWith('/'));
    EXPECT_EQ(configuration.root,
        tempRoot + "/Vantrel-test-host-" + QString::number(QCoreApplication::applicationPid()));
    EXPECT_FALSE(configuration.legacyRoot);

    // The platform's own folders: the generic data location and documents.
    const RecoveryConfiguration::Platform current = RecoveryConfiguration::Platform::current();
    EXPECT_TRUE(current.testHostProcess);
    EXPECT_EQ(current.applicationSupportFolder,
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // Changes only the test host mark, so the ordinary rule runs on the folders the platform
    // really reported.
    RecoveryConfiguration::Platform outside = current;
    outside.testHostProcess = false;
    // The empty environment is needed as well: the harness's own variables could select another
    // rule. The expected path relies on XDG_DATA_HOME being set, from which Qt takes the generic
    // data location on Linux.
    EXPECT_EQ(RecoveryConfiguration::defaultConfiguration(QProcessEnvironment(), outside).root,
        qEnvironmentVariable("XDG_DATA_HOME") + "/Vantrel/Recovery-v1");
}

TEST(RecoveryConfiguration, SyncTestZoneComesFromTheApplicationInformation)
{
    // The override has to be in place before current() runs, since that call reads the zone into
    // the platform description.
    AppInfo::setOverride(AppInfo::kSyncTestZone, QString("Vantrel.Qualification.beta"));
    RecoveryConfiguration::Platform current = RecoveryConfiguration::Platform::current();
    // Cleared as soon as the zone has been read, so that later tests do not see it; the
    // description keeps its value.
    AppInfo::clearOverrides();
    // This process is marked as a test host, and that rule would win over the zone.
    current.testHostProcess = false;
    EXPECT_EQ(RecoveryConfiguration::defaultConfiguration(QProcessEnvironment(), current).root,
        current.applicationSupportFolder + "/Vantrel/Sync-Test-Vantrel.Qualification.beta");
}
