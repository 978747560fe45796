#include "installer/model/ApplicationInstaller.h"

#include "installer/model/InstallationError.h"
#include "platform/Uuid.h"

#include <QDir>

#include <exception>

namespace vantrel {

namespace {

using Case = InstallationError::Case;

// The sentence of the exception being handled, for a diagnostic detail.
QString describeCurrentException()
{
    try {
        throw;
    } catch (const VantrelError &error) {
        return error.userMessage();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// Whether the entry at `path` is still the one `expected` names; an entry
// that cannot be inspected is not.
bool isSameEntry(const InstallationFiles &files, const QString &path, const FileIdentity &expected)
{
    try {
        return files.entryExists(path) && files.identity(path) == expected;
    } catch (...) {
        return false;
    }
}

void removeIgnoringFailure(const InstallationFiles &files, const QString &path)
{
    try {
        files.removeTree(path);
    } catch (...) {
        // The hidden folder stays behind; nothing the user relies on.
    }
}

} // namespace

ApplicationInstaller::ApplicationInstaller(
    std::shared_ptr<const InstallationFiles> files, Verify verify)
    : files(std::move(files))
    , verify(std::move(verify))
{ }

QString ApplicationInstaller::applicationName()
{
    return QStringLiteral("vantrel");
}

QString ApplicationInstaller::stagingPrefix()
{
    return QStringLiteral(".Vantrel-install-");
}

void ApplicationInstaller::validateLocation(const QString &folder) const
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        throw InstallationError(Case::unsafePath, QStringLiteral("not an absolute path"));
    const QString path = QDir::cleanPath(folder);
    if (path == u"/")
        throw InstallationError(Case::unsafePath, QStringLiteral("the root folder"));
    if (1 + path.split(u'/', Qt::SkipEmptyParts).size() < 2)
        throw InstallationError(Case::unsafePath, QStringLiteral("too short a path: ") + path);
    if (files->resolvedPath(path) != path)
        throw InstallationError(Case::unsafePath,
            QStringLiteral("missing, or reached through a symbolic link: ") + path);
    if (!files->isFolder(path))
        throw InstallationError(Case::unsafePath, QStringLiteral("not a folder: ") + path);
    if (!files->isWritable(path))
        throw InstallationError(Case::locationUnavailable, QStringLiteral("not writable: ") + path);
}

void ApplicationInstaller::validateExisting(const QString &item) const
{
    const QString path = QDir::cleanPath(item);
    if (path.mid(path.lastIndexOf(u'/') + 1) != applicationName())
        throw InstallationError(Case::unrelatedApp, QStringLiteral("another name: ") + path);
    if (files->resolvedPath(path) != path)
        throw InstallationError(
            Case::unrelatedApp, QStringLiteral("a symbolic link or reached through one: ") + path);
    if (!files->isFolder(path))
        throw InstallationError(Case::unrelatedApp, QStringLiteral("not a folder: ") + path);
    verify(path);
}

QString ApplicationInstaller::install(const QString &source, const QString &folder) const
{
    validateLocation(folder);
    verify(source);
    const QString destination = QDir::cleanPath(folder);
    const QString target = destination + u'/' + applicationName();
    if (QDir::cleanPath(source) == target) {
        validateExisting(target);
        return target;
    }
    // Any entry counts, a dangling link included: links end the installation
    // here, before anything is written.
    const bool existed = files->entryExists(target);
    if (existed)
        validateExisting(target);

    const QString staging = destination + u'/' + stagingPrefix() + uuidString(newUuid());
    files->createFolder(staging, 0700);
    const QString staged = staging + u'/' + applicationName();
    const QString previous = staging + QStringLiteral("/Previous");
    const QString failed = staging + QStringLiteral("/Failed");

    // From here every way out removes the staging folder, except a rollback
    // that could not put the previous copy back: then the folder is the
    // backup that holds it.
    bool keepStaging = false;
    try {
        files->copyTree(source, staged);
        verify(staged);
        // The folder or the item at the target may have changed meanwhile.
        validateLocation(folder);
        if (existed) {
            validateExisting(target);
            files->move(target, previous);
        } else if (files->entryExists(target)) {
            throw InstallationError(Case::unrelatedApp,
                QStringLiteral("an item appeared during the installation: ") + target);
        }

        std::optional<FileIdentity> newCopy;
        try {
            newCopy = files->identity(staged);
            files->move(staged, target);
            verify(target);
        } catch (...) {
            const QString cause = describeCurrentException();
            // Only the staged copy is moved out of the way: an item that
            // someone else put at the target (and that made the move in
            // fail) stays untouched. A failed copy never stays installed.
            if (newCopy && isSameEntry(*files, target, *newCopy)) {
                try {
                    files->move(target, failed);
                } catch (...) {
                    removeIgnoringFailure(*files, target);
                }
            }
            if (existed) {
                try {
                    files->move(previous, target);
                } catch (...) {
                    keepStaging = true;
                    throw InstallationError::rollback(staging,
                        QStringLiteral("the previous copy could not be put back after: ") + cause);
                }
            }
            throw;
        }
    } catch (...) {
        if (!keepStaging)
            removeIgnoringFailure(*files, staging);
        throw;
    }
    removeIgnoringFailure(*files, staging);
    return target;
}

} // namespace vantrel
