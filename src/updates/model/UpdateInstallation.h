#pragma once

#include "installer/model/ApplicationInstaller.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace vantrel {

class InstallationFiles;

// Where this copy stands and how it is replaced. The installed copy and its
// replacement are trusted with the release key (the installer's trust
// check); the engine puts the new application folder in place.
class UpdateInstallation
{
public:
    UpdateInstallation(std::shared_ptr<const InstallationFiles> files, QByteArray releaseKey);

    // The destination folder of the copy this program runs from. The
    // program (`programPath`, links resolved) must be
    // "<folder>/vantrel/bin/vantrel", "<folder>/vantrel" must pass the trust
    // check and "<folder>" the engine's location check; otherwise throws
    // UpdateError: notOwner when only another account may write "<folder>",
    // else notInstalled. `program` receives the resolved path.
    QString installedFolder(const QString &programPath, QString *program = nullptr) const;

    // The application folder inside an unpacked distribution folder:
    // "install-vantrel/payload/vantrel" below `unpacked`, reached without a
    // link. It must pass the trust check (else UpdateError notSigned) and its
    // manifest's version
    // must equal `feedVersion` and lie above `runningVersion` (else
    // UpdateError notNewer).
    QString checkedPayload(
        const QString &unpacked, const QString &feedVersion, const QString &runningVersion) const;

    // Replaces "<folder>/vantrel" with `payload` through the engine; its
    // failures become UpdateError (notPutInPlace) with its sentence. Blocks.
    void replace(const QString &payload, const QString &folder) const;

private:
    ApplicationInstaller m_engine;
    QByteArray m_releaseKey;
};

} // namespace vantrel
