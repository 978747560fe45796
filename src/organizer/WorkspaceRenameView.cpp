/*
 * Connects a name sheet to the registry's rename. The sheet's two callbacks lead back here: one
 * runs save(), which hands the rename and m_dismiss to the application's command runner, and the
 * other calls m_dismiss if one was given.
 */
#include "organizer/WorkspaceRenameView.h"

#include "organizer/OrganizerApplication.h"
#include "organizer/model/WorkspaceRename.h"

#include "history/KeepDocumentVersionSheet.h"
#include "registry/DocumentRegistry.h"

namespace vantrel {

WorkspaceRenameView::WorkspaceRenameView(DocumentRegistry &registry, QUuid workspaceID,
    OrganizerApplication &application, std::function<void()> dismiss, QWidget *parent)
    : m_registry(registry)
    , m_workspaceID(workspaceID)
    , m_application(application)
    , m_dismiss(std::move(dismiss))
    , m_name(workspaceRenameStartName(registry.library(), workspaceID))
{
    m_sheet = new DocumentNameSheet(
        QStringLiteral("Rename Workspace"), QStringLiteral("Workspace name"), m_name,
        [this] { save(); },
        [this] {
            if (m_dismiss)
                m_dismiss();
        },
        parent);
    m_sheet->setObjectName(QStringLiteral("workspace.rename"));
}

WorkspaceRenameView::~WorkspaceRenameView()
{
    // The sheet was also given a parent, which may have destroyed it already. The QPointer then
    // reads null, and deleting null does nothing.
    delete m_sheet.data();
}

void WorkspaceRenameView::save()
{
    m_application.runRegistryCommand(
        workspaceRenameSave(&m_registry, m_workspaceID, m_name, m_dismiss));
}

} // namespace vantrel
