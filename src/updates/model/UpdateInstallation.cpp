/*
 * Finds the installed copy an update would replace, checks an unpacked archive against it and has
 * the installer's engine swap the application folder. The steps hand on plain paths:
 * installedFolder yields the destination, checkedPayload the new application folder, and replace
 * takes both. replace compares no versions itself, so checkedPayload has to come first. Failures
 * of the engine's checks and of the installation leave as UpdateError, whose case tells the caller
 * which stage refused.
 */
#include "updates/model/UpdateInstallation.h"

#include "installer/model/InstallationError.h"
#include "installer/model/InstallationFiles.h"
#include "installer/model/PayloadManifest.h"
#include "installer/model/PayloadTree.h"
#include "installer/model/SetupTrust.h"
#include "updates/model/UpdateError.h"
#include "updates/model/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include <pwd.h>
#include <sys/stat.h>

namespace vantrel {

namespace {

// The name of the account that owns `path`, or empty when unknown.
QString ownerOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // Backing store for the strings `entry` points to, so the name must be copied out before it
    // goes. An entry too large for it makes getpwuid_r fail, which counts as unknown.
    std::vector<char> buffer(16384);
    passwd entry;
    passwd *found = nullptr;
    // A return of 0 is not enough: for a user id without an account the call succeeds and leaves
    // `found` null.
    if (::getpwuid_r(status.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

ApplicationInstaller::Verify trustWith(const QByteArray &releaseKey)
{
    const SetupTrust trust(releaseKey);
    // The verifier carries its own copy of `trust`, since the engine calls it long after this
    // function has returned.
    return [trust](const QString &folder) { trust.verify(folder); };
}

} // namespace

// m_engine is declared before m_releaseKey and so is initialized first: trustWith must read
// `releaseKey` before it is moved from. Null `files` stands for a default InstallationFiles.
UpdateInstallation::UpdateInstallation(
    std::shared_ptr<const InstallationFiles> files, QByteArray releaseKey)
    : m_engine(files ? std::move(files) : std::make_shared<const InstallationFiles>(),
        trustWith(releaseKey))
    , m_releaseKey(std::move(releaseKey))
{ }

QString UpdateInstallation::installedFolder(const QString &programPath, QString *program) const
{
    const std::optional<QString> resolved = m_engine.files->resolvedPath(programPath);
    if (!resolved)
        throw UpdateError(UpdateError::Case::notInstalled,
            QStringLiteral("%1 cannot be resolved").arg(programPath));
    // "<folder>/vantrel/bin/vantrel"
    const QFileInfo binary(*resolved);
    // Peels one level at a time: "/srv/apps/vantrel/bin/vantrel" gives bin
    // "/srv/apps/vantrel/bin", application "/srv/apps/vantrel" and folder "/srv/apps".
    const QDir bin = binary.dir();
    const QString application = QFileInfo(bin.path()).path();
    const QString folder = QFileInfo(application).path();
    if (binary.fileName() != ApplicationInstaller::applicationName() || bin.dirName() != u"bin"
        || QFileInfo(application).fileName() != ApplicationInstaller::applicationName()
        || folder == application)
        throw UpdateError(UpdateError::Case::notInstalled,
            QStringLiteral("%1 is not <folder>/vantrel/bin/vantrel").arg(*resolved));
    try {
        // Trust comes before location, so a copy that fails both is reported for its trust
        // failure.
        m_engine.verify(application);
        m_engine.validateLocation(folder);
    } catch (const InstallationError &error) {
        // A shared copy (root's, in /opt): not this account's to replace.
        if (error.which() == InstallationError::Case::locationUnavailable)
            throw UpdateError(UpdateError::Case::notOwner, ownerOf(folder));
        throw UpdateError(UpdateError::Case::notInstalled, error.userMessage());
    } catch (const VantrelError &error) {
        throw UpdateError(UpdateError::Case::notInstalled, error.userMessage());
    }
    // Written only once every check has passed; after a throw the caller's string is unchanged.
    if (program)
        *program = *resolved;
    return folder;
}

QString UpdateInstallation::checkedPayload(
    const QString &unpacked, const QString &feedVersion, const QString &runningVersion) const
{
    const QString relative
        = QStringLiteral("install-vantrel/payload/") + ApplicationInstaller::applicationName();
    const QString payload = unpacked + u'/' + relative;
    // Every folder on the way is the archive's own: none may be a link, to
    // another copy elsewhere on this computer or inside the archive.
    const PayloadDescriptor opened = openPayloadFolderBelow(unpacked, relative);
    if (!opened.isOpen())
        throw UpdateError(UpdateError::Case::notSigned,
            relative + QStringLiteral(": not a folder, or reached through a link"));
    try {
        m_engine.verify(payload);
    } catch (const VantrelError &error) {
        throw UpdateError(UpdateError::Case::notSigned, error.userMessage());
    }
    // The feed is unsigned: the signed manifest says which version this is,
    // so that an old signed archive cannot come back under a new number.
    const PayloadDescriptor manifestFile
        = openPayloadEntry(opened.get(), PayloadManifest::fileName().toUtf8());
    QFile file;
    QString whyNot = QStringLiteral("the manifest cannot be read");
    std::optional<PayloadManifest> manifest;
    // The manifest is opened below the folder descriptor obtained above, not by path, so it comes
    // from the folder the link check walked to. DontCloseHandle leaves closing to `manifestFile`.
    // If opening fails, the preset reason in `whyNot` stands.
    if (manifestFile.isOpen()
        && file.open(manifestFile.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        manifest = readPayloadManifest(file.read(PayloadManifest::maximumSize), &whyNot);
    if (!manifest)
        throw UpdateError(UpdateError::Case::notSigned, whyNot);
    // The first test compares text, so a manifest "1.2" does not match a feed "1.2.0". The second
    // refuses equal versions too: with 1.2.0 running, an archive of 1.2.0 compares as 0 and is
    // turned away.
    if (manifest->version != feedVersion
        || compareUpdateVersions(manifest->version, runningVersion) <= 0)
        throw UpdateError(UpdateError::Case::notNewer,
            QStringLiteral("the archive holds version %1, the feed announced %2, this copy is %3")
                .arg(manifest->version, feedVersion, runningVersion));
    return payload;
}

void UpdateInstallation::replace(const QString &payload, const QString &folder) const
{
    try {
        m_engine.install(payload, folder);
    } catch (const VantrelError &error) {
        throw UpdateError(UpdateError::Case::notPutInPlace, error.userMessage());
    }
}

} // namespace vantrel
