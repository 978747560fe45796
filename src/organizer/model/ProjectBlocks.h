#pragma once

#include "library/model/SessionLibrary.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

class DocumentRegistry;

// What the organizer's "Projects" section shows of one registered folder.
struct ProjectBlock
{
    QUuid projectID;
    QString name;
    // The folder's path, or why there is none.
    QString pathText;
    // Whether "Open in File Manager" may open it now.
    bool canOpenFolder = false;

    friend bool operator==(const ProjectBlock &, const ProjectBlock &) = default;
};

// The explanation above the section's "Add Folder…".
QString projectsExplanation();

// One block per project, in the library's order, its folder looked up on
// disk now.
QList<ProjectBlock> projectBlocks(const SessionLibrary &library);

// The folder a project's path names, to show in the file manager: only an
// absolute path that leads to an existing folder (through links) gives one.
// Anything else, a file above all, gives none: the desktop would start a
// program, a script or a desktop entry with its default handler, and a
// backup from another computer brings its paths along.
std::optional<QUrl> projectFolderURL(const QString &path);

// Remove, for the guarded command runner: unregisters the project; its
// folder and files stay where they are. Nothing once the registry is gone.
std::function<QCoro::Task<void>()> removeProjectOperation(
    QPointer<DocumentRegistry> registry, QUuid projectID);

} // namespace vantrel
