/*
 * Picks the data root and the optional legacy root through a chain of early returns, so the first
 * rule that matches decides alone. The form without a platform collects the facts of the running
 * process and passes them on. The form with one works from its two arguments only, so equal input
 * gives an equal result.
 */
#include "store/RecoveryConfiguration.h"

#include "platform/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace vantrel {

namespace {

// The folder followed by a relative path, as it stands (no segment of the
// relative part is interpreted).
QString joined(QString folder, const QString &relative)
{
    // Trailing slashes go first, so "/tmp/" and "/tmp" give the same result. The size check keeps
    // "/" whole, and the return then adds no second slash to it.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative;
}

bool marksTestHost(const QProcessEnvironment &environment)
{
    // Set but empty, or exactly "0", counts as no. Any other value counts as yes, even "false".
    if (!environment.contains(QStringLiteral("VANTREL_TEST_HOST")))
        return false;
    const QString value = environment.value(QStringLiteral("VANTREL_TEST_HOST"));
    return !value.isEmpty() && value != QStringLiteral("0");
}

} // namespace

RecoveryConfiguration::Platform RecoveryConfiguration::Platform::current()
{
    Platform platform;
    platform.testHostProcess = isTestHost();
    platform.syncTestZone = AppInfo::value(QString::fromLatin1(AppInfo::kSyncTestZone));
    platform.applicationSupportFolder
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    platform.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    platform.temporaryFolder = QDir::tempPath();
    platform.processID = QCoreApplication::applicationPid();
    return platform;
}

RecoveryConfiguration RecoveryConfiguration::defaultConfiguration(
    const QProcessEnvironment &environment)
{
    return defaultConfiguration(environment, Platform::current());
}

RecoveryConfiguration RecoveryConfiguration::defaultConfiguration(
    const QProcessEnvironment &environment, const Platform &platform)
{
    const QString dataRoot = environment.value(QStringLiteral("VANTREL_DATA_ROOT"));
    // A relative or empty root is passed over without an error, and the later rules decide. The
    // legacy root is read only inside this branch and taken as it stands; when it is not set, a
    // custom data root has no alpha library to import.
    if (environment.contains(QStringLiteral("VANTREL_DATA_ROOT")) && dataRoot.startsWith(u'/')) {
        RecoveryConfiguration configuration {dataRoot, std::nullopt};
        if (environment.contains(QStringLiteral("VANTREL_LEGACY_ROOT")))
            configuration.legacyRoot = environment.value(QStringLiteral("VANTREL_LEGACY_ROOT"));
        return configuration;
    }

    // A test host never touches the user's folders, and two test processes
    // never share a library.
    if (marksTestHost(environment) || platform.testHostProcess) {
        const QString tempRoot = environment.value(QStringLiteral("VANTREL_TEST_TEMP_ROOT"));
        const QString base = environment.contains(QStringLiteral("VANTREL_TEST_TEMP_ROOT"))
                && tempRoot.startsWith(u'/')
            ? tempRoot
            : platform.temporaryFolder;
        // With "/tmp" and process 4321 this gives "/tmp/Vantrel-test-host-4321". The process ID
        // keeps test processes that run at the same time apart.
        return {joined(base,
                    QStringLiteral("Vantrel-test-host-") + QString::number(platform.processID)),
            std::nullopt};
    }

    const QVariant &zone = platform.syncTestZone;
    // The type is checked first because QVariant would also convert other types, such as numbers,
    // to a string. The whole zone name becomes part of the folder name, so each zone gets its own
    // library.
    if (zone.isValid() && zone.typeId() == QMetaType::QString
        && zone.toString().startsWith(QStringLiteral("Vantrel.Qualification."))) {
        return {joined(platform.applicationSupportFolder,
                    QStringLiteral("Vantrel/Sync-Test-") + zone.toString()),
            std::nullopt};
    }

    return {joined(platform.applicationSupportFolder, QStringLiteral("Vantrel/Recovery-v1")),
        joined(platform.documentsFolder, QStringLiteral("Vantrel"))};
}

} // namespace vantrel
