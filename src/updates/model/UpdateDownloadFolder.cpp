#include "updates/model/UpdateDownloadFolder.h"

#include "installer/model/InstallationFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

int openFolder(const QByteArray &path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Takes the folder's lock without waiting; false when another holds it.
bool lockAtOnce(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

UpdateDownloadFolder::UpdateDownloadFolder(QString path, int lock)
    : m_path(std::move(path))
    , m_lock(lock)
{ }

UpdateDownloadFolder::UpdateDownloadFolder(UpdateDownloadFolder &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_lock(std::exchange(other.m_lock, -1))
{ }

UpdateDownloadFolder &UpdateDownloadFolder::operator=(UpdateDownloadFolder &&other) noexcept
{
    std::swap(m_path, other.m_path);
    std::swap(m_lock, other.m_lock);
    return *this;
}

UpdateDownloadFolder::~UpdateDownloadFolder()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

std::optional<UpdateDownloadFolder> UpdateDownloadFolder::create(const QString &parent)
{
    if (!QDir().mkpath(parent)) {
        errno = EACCES;
        return std::nullopt;
    }
    // Another copy's clean-up may take a new folder between its making and
    // its locking: then it is made again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/download-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            return std::nullopt;
        const int fd = openFolder(pattern);
        if (fd < 0)
            continue;
        struct stat status;
        if (lockAtOnce(fd) && ::fstat(fd, &status) == 0 && status.st_nlink > 0)
            return UpdateDownloadFolder(QFile::decodeName(pattern), fd);
        ::close(fd);
    }
    errno = EAGAIN;
    return std::nullopt;
}

void UpdateDownloadFolder::removeUnlocked(const QString &parent, const InstallationFiles &files)
{
    const QDir folder(parent);
    for (const QString &name :
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString path = folder.filePath(name);
        const int fd = openFolder(QFile::encodeName(path));
        // Anything but a folder (a file, a link) is no download in progress.
        if (fd < 0) {
            files.removeTree(path);
            continue;
        }
        // Held while the folder goes, so that no owner takes it meanwhile.
        if (lockAtOnce(fd))
            files.removeTree(path);
        ::close(fd);
    }
}

void UpdateDownloadFolder::remove(const InstallationFiles &files)
{
    if (m_lock < 0)
        return;
    files.removeTree(m_path);
    ::close(std::exchange(m_lock, -1));
}

} // namespace vantrel
