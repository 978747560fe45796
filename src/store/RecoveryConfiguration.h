#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

#include <optional>

namespace vantrel {

// Where the library lives: the data root, and the folder of the earlier alpha
// library to import once, when one applies. Only computes locations; creates
// nothing and tests nothing for existence.
struct RecoveryConfiguration
{
    QString root;
    std::optional<QString> legacyRoot;

    // What the rules read besides the environment. `current()` fills it from
    // the running process; tests give their own.
    struct Platform
    {
        // A process-wide test-host marker beyond the environment map
        // (VANTREL_TEST_HOST in the process's own environment).
        bool testHostProcess = false;
        // The "VantrelSyncTestZone" setting of the application's information.
        QVariant syncTestZone;
        QString applicationSupportFolder; // $XDG_DATA_HOME
        QString documentsFolder;
        QString temporaryFolder;
        qint64 processID = 0;

        static Platform current();
    };

    // The configuration for this process, decided in order by: a
    // VANTREL_DATA_ROOT beginning with "/" (with VANTREL_LEGACY_ROOT as the
    // legacy root when set); a test host (a folder "Vantrel-test-host-<pid>"
    // in VANTREL_TEST_TEMP_ROOT when it begins with "/", else in the
    // temporary folder); a sync test zone beginning with
    // "Vantrel.Qualification."; the defaults. Cannot fail.
    static RecoveryConfiguration defaultConfiguration(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    static RecoveryConfiguration defaultConfiguration(
        const QProcessEnvironment &environment, const Platform &platform);

    friend bool operator==(const RecoveryConfiguration &, const RecoveryConfiguration &) = default;
};

} // namespace vantrel
