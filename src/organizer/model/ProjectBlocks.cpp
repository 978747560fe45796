/*
 * Turns the library's projects into display blocks and builds the command that unregisters one of
 * them. A block's open flag and the URL to open both come from projectFolderURL, so the disk is
 * read while the blocks are built and the flag can go stale afterwards. Removal goes through the
 * registry and changes no existing block.
 */
#include "organizer/model/ProjectBlocks.h"

#include "registry/DocumentRegistry.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace vantrel {

QString projectsExplanation()
{
    return QStringLiteral(
        "Projects are folders on this computer. Registering one leaves its files in place.");
}

QList<ProjectBlock> projectBlocks(const SessionLibrary &library)
{
    QList<ProjectBlock> blocks;
    blocks.reserve(library.projects.size());
    for (const VantrelProject &project : library.projects) {
        ProjectBlock block;
        block.projectID = project.id;
        block.name = project.name;
        block.pathText = project.path.isEmpty()
            ? QStringLiteral("Folder needs locating on this computer")
            : project.path;
        // A stored path that leads nowhere still shows as text; the flag alone tells that it
        // cannot be opened.
        block.canOpenFolder = projectFolderURL(project.path).has_value();
        blocks.append(std::move(block));
    }
    return blocks;
}

std::optional<QUrl> projectFolderURL(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QFileInfo info(path);
    // isDir follows links; the handler gets the folder itself, so a link
    // changed after this check cannot lead it elsewhere.
    if (!info.isDir())
        return std::nullopt;
    // The result is empty when the folder has vanished since the isDir check.
    const QString folder = info.canonicalFilePath();
    if (folder.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(folder);
}

namespace {

// The by-value parameters are copied into the coroutine's frame, so they outlive the lambda that
// started it.
QCoro::Task<void> unregisterProject(QPointer<DocumentRegistry> registry, QUuid projectID)
{
    if (!registry)
        co_return;
    auto removing = registry->removeProject(projectID);
    co_await std::move(removing);
}

} // namespace

std::function<QCoro::Task<void>()> removeProjectOperation(
    QPointer<DocumentRegistry> registry, QUuid projectID)
{
    return [registry, projectID] { return unregisterProject(registry, projectID); };
}

} // namespace vantrel
