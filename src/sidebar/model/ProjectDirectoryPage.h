#pragma once

#include "search/TextFolderScanner.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace vantrel {

class DirectoryReader;

// One item of a project folder's level: an ordinary folder or regular file.
struct ProjectEntry
{
    QString path; // the listed folder's path, a slash and the child's name
    bool directory = false;

    friend bool operator==(const ProjectEntry &, const ProjectEntry &) = default;
};

// One loaded level of a project folder.
struct ProjectDirectoryPage
{
    QList<ProjectEntry> entries;
    // More qualifying children than the limit: `entries` is incomplete.
    bool limited = false;

    friend bool operator==(const ProjectDirectoryPage &, const ProjectDirectoryPage &) = default;
};

// Reads one level of the folder at `path`: its children that are folders or
// regular files, never a link, device, socket or pipe, a hidden name (a
// leading ".") or a name that is not valid UTF-8. The walk keeps the first
// `limit` qualifying children in the file system's order and stops at the
// next one (`limited`); the kept entries are then sorted. Blocking, callable
// from any thread; no child is opened or followed.
//
// Throws TextSearchError::unavailable with kFolderUnavailableText when the
// folder cannot be opened (also for an empty or relative path, which would
// otherwise list the working directory), and the FileError of a failed read
// or inspection during the walk; never a partial page.
ProjectDirectoryPage loadDirectoryPage(
    const QString &path, int limit, const DirectoryReader &reader);
ProjectDirectoryPage loadDirectoryPage(const QString &path, int limit);

// Folders first, then by last path component in the file manager's order
// (case and width ignored, digit runs by value), names that differ only in
// case in a fixed order; stable.
void sortProjectEntries(QList<ProjectEntry> &entries);

} // namespace vantrel
