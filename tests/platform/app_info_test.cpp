/*
 * Checks how AppInfo answers for values compiled into the build, for overrides laid over them, and
 * for the test host flag in the environment. Overrides and environment belong to the whole
 * process, so each test that changes them puts them back before it ends. What is expected of
 * optional keys follows from the build's own macros, so the tests hold for builds with and without
 * them.
 */
#include "platform/AppInfo.h"

#include <gtest/gtest.h>

using namespace vantrel;

TEST(AppInfo, CompiledValuesAndOverrides)
{
    bool ok = false;
    EXPECT_FALSE(AppInfo::string(AppInfo::kShortVersion, &ok).isEmpty());
    EXPECT_TRUE(ok);
    // Only a qualification build has a sync test zone of its own.
    const bool buildHasZone = *VANTREL_CONFIGURED_SYNC_TEST_ZONE != '\0';
    EXPECT_EQ(AppInfo::value(AppInfo::kSyncTestZone).isValid(), buildHasZone);

    AppInfo::setOverride(AppInfo::kSyncTestZone, QStringLiteral("Vantrel.Qualification.A"));
    EXPECT_EQ(AppInfo::string(AppInfo::kSyncTestZone), "Vantrel.Qualification.A");
    // A value of the wrong type is present but not a string.
    AppInfo::setOverride(AppInfo::kSyncTestZone, 42);
    EXPECT_TRUE(AppInfo::value(AppInfo::kSyncTestZone).isValid());
    AppInfo::string(AppInfo::kSyncTestZone, &ok);
    // The flag was true from the first call, so the lookup must have written false itself.
    EXPECT_FALSE(ok);
    // Removing a compiled-in key.
    AppInfo::setOverride(AppInfo::kShortVersion, QVariant());
    // An invalid QVariant as override hides the compiled value instead of falling back to it.
    EXPECT_FALSE(AppInfo::value(AppInfo::kShortVersion).isValid());
    // Drops both overrides at once: the short version is back, and the zone is again whatever the
    // build configured.
    AppInfo::clearOverrides();
    EXPECT_TRUE(AppInfo::value(AppInfo::kShortVersion).isValid());
    EXPECT_EQ(AppInfo::value(AppInfo::kSyncTestZone).isValid(), buildHasZone);
}

TEST(AppInfo, TheUpdateChannelAndSyncTestZoneAreTheBuildsOwnAndAbsentWhenNotConfigured)
{
    EXPECT_STREQ(AppInfo::kUpdatePublicKey, "VantrelUpdatePublicKey");
    EXPECT_STREQ(AppInfo::kUpdateFeedURL, "VantrelUpdateFeedURL");
    const struct
    {
        const char *key;
        const char *configured;
    } values[] = {
        {AppInfo::kUpdatePublicKey, VANTREL_CONFIGURED_UPDATE_KEY},
        {AppInfo::kUpdateFeedURL, VANTREL_CONFIGURED_UPDATE_FEED},
        {AppInfo::kSyncTestZone, VANTREL_CONFIGURED_SYNC_TEST_ZONE},
    };
    for (const auto &each : values) {
        SCOPED_TRACE(each.key);
        if (!*each.configured) {
            // An empty build value is no key at all, not an empty string.
            EXPECT_FALSE(AppInfo::value(QString::fromLatin1(each.key)).isValid());
            continue;
        }
        bool ok = false;
        EXPECT_EQ(AppInfo::string(QString::fromLatin1(each.key), &ok),
            QString::fromUtf8(each.configured));
        EXPECT_TRUE(ok);
    }
}

TEST(AppInfo, TestHostIsDetectedFromTheEnvironment)
{
    // Needs the test run to have set the variable beforehand.
    EXPECT_TRUE(isTestHost());
    const QByteArray saved = qgetenv("VANTREL_TEST_HOST");
    qputenv("VANTREL_TEST_HOST", "0");
    EXPECT_FALSE(isTestHost());
    qunsetenv("VANTREL_TEST_HOST");
    EXPECT_FALSE(isTestHost());
    // Later tests in the same process see the original value again.
    qputenv("VANTREL_TEST_HOST", saved);
}
