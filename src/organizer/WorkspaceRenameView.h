#pragma once

#include "history/KeepDocumentVersionSheet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

class QWidget;

namespace vantrel {

class DocumentRegistry;
class OrganizerApplication;

// The sheet that renames a workspace: the shared name sheet ("Rename
// Workspace", "Workspace name") filled with the workspace's name, saved
// through the guarded command runner. While the library is busy Save does
// nothing and the sheet stays; a failed rename keeps the sheet open with the
// typed name (the runner shows the alert and the registry's error). Only a
// stored rename or Cancel calls `dismiss`.
class WorkspaceRenameView : public QObject
{
    Q_OBJECT

public:
    WorkspaceRenameView(DocumentRegistry &registry, QUuid workspaceID,
        OrganizerApplication &application, std::function<void()> dismiss, QWidget *parent);
    ~WorkspaceRenameView() override;

    DocumentNameSheet *sheet() const { return m_sheet; }
    const QString &name() const { return m_name; }
    void save();

private:
    DocumentRegistry &m_registry;
    QUuid m_workspaceID;
    OrganizerApplication &m_application;
    std::function<void()> m_dismiss;
    QString m_name;
    QPointer<DocumentNameSheet> m_sheet;
};

} // namespace vantrel
