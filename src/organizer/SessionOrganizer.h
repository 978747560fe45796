#pragma once

#include "organizer/model/OrganizerState.h"

#include "history/KeepDocumentVersionSheet.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;

namespace vantrel {

class DelayedCalls;
class DocumentRegistry;
class OrganizerApplication;
class OrganizerNavigation;
class SessionRenameSheet;
class WorkspaceFocusBar;
class WorkspaceMembersView;
class WorkspaceRenameView;

// The whole content of the organizer ("Sessions & History") and of the
// settings window: a sidebar of sections and the selected section's detail,
// which starts at its top for every new section and every new presentation.
// The organizer's detail carries the workspace focus bar; both carry the
// registry's error in red. Everything is disabled while a library command
// runs. The window-modal sheets that the sections ask for through the
// navigation and the view's state open one at a time.
class SessionOrganizer : public QWidget
{
    Q_OBJECT

public:
    SessionOrganizer(DocumentRegistry &registry, OrganizerApplication &application,
        OrganizerNavigation &navigation, bool settings, QWidget *parent = nullptr,
        DelayedCalls &calls = DelayedCalls::timers());
    ~SessionOrganizer() override;

    OrganizerState &state() { return m_state; }
    bool isSettings() const { return m_settings; }
    // The detail pane's scroll area, replaced content and all per section.
    QScrollArea *detail() const { return m_detail; }
    // The sheet showing now, or null.
    QWidget *openSheet() const;

    // Runs a section's library-changing command through the guarded runner.
    QCoro::Task<void> run(OrganizerState::Operation operation);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildSidebar();
    void rebuildDetail();
    void markSelectedRow();
    // The sidebar as a list: the arrows move to the row before or after,
    // and typed letters to the next row whose title starts with them.
    bool moveInSidebar(int current, const QKeyEvent &key);
    void chooseSidebarRow(int row);
    void showError();
    void scrollToWorkspace(const QUuid &workspaceID);
    // Opens the sheet whose request is the first pending one, once no sheet
    // is showing; closes a sheet whose request was withdrawn.
    void presentSheets();
    void closeSessionSheet();
    void closeCheckpointSheet();
    void closeRenameSheet();
    void closeMembersSheet();

    DocumentRegistry &m_registry;
    OrganizerApplication &m_application;
    OrganizerNavigation &m_navigation;
    bool m_settings;
    OrganizerState m_state;
    QWidget *m_content;
    QList<std::pair<QPushButton *, QString>> m_rows;
    // The letters typed in the sidebar within the keyboard interval.
    QString m_typedPrefix;
    QElapsedTimer m_typedAt;
    QScrollArea *m_detail;
    QLabel *m_error = nullptr;
    QPointer<SessionRenameSheet> m_sessionSheet;
    std::optional<QUuid> m_sheetSessionID;
    QPointer<DocumentNameSheet> m_checkpointSheet;
    QPointer<WorkspaceRenameView> m_renameView;
    std::optional<QUuid> m_renamingWorkspace;
    QPointer<WorkspaceMembersView> m_membersView;
};

} // namespace vantrel
