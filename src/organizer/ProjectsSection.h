#pragma once

#include "organizer/model/ProjectBlocks.h"

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class OrganizerApplication;

// The organizer's "Projects" section: an explanation, "Add Folder…", and one
// block per registered folder with its name, its path, and "Open in File
// Manager", "Locate…" and "Remove". Removing a project leaves its folder
// alone. It follows the library by itself, and looks each folder up again
// whenever it is shown or its window becomes active.
class ProjectsSection : public QWidget
{
    Q_OBJECT

public:
    using Operation = std::function<QCoro::Task<void>()>;
    // `run` is the organizer's guarded command runner.
    ProjectsSection(DocumentRegistry &registry, OrganizerApplication &application,
        std::function<void(Operation)> run, QWidget *parent = nullptr);

    // Rebuilds the blocks from the library now (changes arrive coalesced).
    void refresh();
    const QList<ProjectBlock> &blocks() const { return m_blocks; }
    // Looks each project's folder up again for "Open in File Manager".
    void recheckFolders();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleRefresh();
    QWidget *makeBlock(const ProjectBlock &block);
    void openFolder(const QUuid &projectID);

    DocumentRegistry &m_registry;
    OrganizerApplication &m_application;
    std::function<void(Operation)> m_run;
    QVBoxLayout *m_column;
    QList<ProjectBlock> m_blocks;
    QList<QWidget *> m_blockViews;
    bool m_refreshPending = false;
};

} // namespace vantrel
