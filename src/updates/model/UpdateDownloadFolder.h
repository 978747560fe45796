#pragma once

#include <QString>

#include <optional>

namespace vantrel {

class InstallationFiles;

// One download's folder in the updates cache that every copy of the program
// of one user shares. Its owner holds it locked (flock(2) on the folder) for
// as long as the object lives, so that another copy's clean-up passes it by;
// the lock ends with the process, so a crashed copy's folder goes at the next
// clean-up.
class UpdateDownloadFolder
{
public:
    // Makes a new folder "download-XXXXXX" (mode 0700) in `parent`, made
    // first when missing, and locks it; nothing when it cannot be made, with
    // errno telling why.
    static std::optional<UpdateDownloadFolder> create(const QString &parent);
    // Removes everything in `parent` but the download folders that are
    // locked.
    static void removeUnlocked(const QString &parent, const InstallationFiles &files);

    UpdateDownloadFolder(UpdateDownloadFolder &&other) noexcept;
    UpdateDownloadFolder &operator=(UpdateDownloadFolder &&other) noexcept;
    UpdateDownloadFolder(const UpdateDownloadFolder &) = delete;
    UpdateDownloadFolder &operator=(const UpdateDownloadFolder &) = delete;
    // Unlocks the folder; it stays on disk.
    ~UpdateDownloadFolder();

    const QString &path() const { return m_path; }
    // Removes the folder with all it holds, then unlocks it.
    void remove(const InstallationFiles &files);

private:
    UpdateDownloadFolder(QString path, int lock);

    QString m_path;
    int m_lock = -1;
};

} // namespace vantrel
