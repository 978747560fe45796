/*
 * Gives the rename sheet its starting name and its save action. The action holds copies of its
 * arguments and starts a coroutine that renames through the registry and then dismisses.
 */
#include "organizer/model/WorkspaceRename.h"

#include "registry/DocumentRegistry.h"

namespace vantrel {

QString workspaceRenameStartName(const SessionLibrary &library, const QUuid &workspaceID)
{
    const VantrelWorkspace *workspace = library.workspace(workspaceID);
    return workspace ? workspace->name : QString();
}

namespace {

QCoro::Task<void> renameThenDismiss(QPointer<DocumentRegistry> registry, QUuid workspaceID,
    QString name, std::function<void()> dismiss)
{
    if (!registry)
        co_return;
    auto renaming = registry->renameWorkspace(workspaceID, name);
    // When the rename throws, dismiss is skipped and the exception reaches whoever awaits this
    // task.
    co_await std::move(renaming);
    if (dismiss)
        dismiss();
}

} // namespace

std::function<QCoro::Task<void>()> workspaceRenameSave(QPointer<DocumentRegistry> registry,
    QUuid workspaceID, QString name, std::function<void()> dismiss)
{
    return [registry, workspaceID, name, dismiss] {
        return renameThenDismiss(registry, workspaceID, name, dismiss);
    };
}

} // namespace vantrel
