#pragma once

#include "platform/RevealHighlight.h"
#include "ui/TwoLineRowButton.h"
#include "sidebar/model/LibrarySidebarRows.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class LibraryProjectsSection;
class LibrarySidebarApplication;
class LibraryWorkspaceSection;
class ProjectBrowser;
class RecoveryWindowModel;
class SearchLiveViewRow;
class WindowApplication;

// One document of the Documents group: the document symbol beside the
// title, washed in the accent colour while the document is the window's
// selected tab.
class LibraryDocumentRowButton : public TwoLineRowButton
{
    Q_OBJECT

public:
    LibraryDocumentRowButton(const LibraryDocumentRow &row, QWidget *parent = nullptr);

    const QUuid &documentID() const { return m_row.id; }
    bool isMarked() const { return m_row.selected; }

protected:
    void paintBackground(QPainter &painter, const QRectF &shape) override;
    void paintSymbol(QPainter &painter, const QRectF &box) override;

private:
    LibraryDocumentRow m_row;
};

// One collapsible group of the sidebar: its title as a disclosure button
// over its content. The window's presentation keeps whether it is collapsed.
class LibrarySidebarGroup : public QWidget
{
    Q_OBJECT

public:
    LibrarySidebarGroup(const QString &title, QWidget *parent = nullptr);

    QToolButton *header() const { return m_header; }
    QWidget *content() const { return m_content; }
    QVBoxLayout *contentLayout() const { return m_layout; }
    void setExpanded(bool expanded);
    bool isExpanded() const;

signals:
    void toggled(bool expanded);

private:
    QToolButton *m_header;
    QWidget *m_content;
    QVBoxLayout *m_layout;
    bool m_expanded = true;
};

// The library sidebar at the left of a document window: the "Library"
// header with the "Library actions" menu, the document filter and four
// collapsible groups (Documents, Workspaces, Projects, Views). It keeps no
// library data: every group is rebuilt from what the registry publishes, the
// filter and the collapsed groups live in the window's presentation, and
// every command goes to the application.
class LibraryNavigator : public QWidget
{
    Q_OBJECT

public:
    LibraryNavigator(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &window, LibrarySidebarApplication &application,
        QWidget *parent = nullptr, DelayedCalls &calls = DelayedCalls::timers());

    QLineEdit *filterField() const { return m_filter; }
    QToolButton *actionsButton() const { return m_actions; }
    QMenu *actionsMenu() const { return m_actionsMenu; }
    LibrarySidebarGroup *group(const QString &title) const;
    const QList<LibraryDocumentRowButton *> &documentRows() const { return m_documentRows; }
    QPushButton *overflowButton() const { return m_overflow; }
    QLabel *documentsEmptyText() const { return m_documentsEmpty; }
    const QList<SearchLiveViewRow *> &viewRows() const { return m_viewRows; }
    QLabel *viewsEmptyText() const { return m_viewsEmpty; }
    LibraryWorkspaceSection *workspaces() const { return m_workspaces; }
    // The workspace row drawn highlighted after a reveal, or none.
    const std::optional<QUuid> &highlightedWorkspaceID() const
    {
        return m_reveal->highlightedWorkspaceID();
    }
    RevealHighlight &reveal() const { return *m_reveal; }

    // The context menus of the rows, as a right click shows them.
    QMenu *makeDocumentMenu(const QUuid &documentID);
    QMenu *makeViewMenu(const LibraryViewRow &row);

    // The folder trees of the Projects group and what drives them: the
    // open folders come back when the sidebar is first shown, the selected
    // project opens when the window selects another one, and every change of
    // the open folders is stored with the window. Each runs after the row
    // action that caused it.
    ProjectBrowser &projectBrowser() const { return *m_browser; }
    LibraryProjectsSection *projectsSection() const { return m_projects; }
    void restoreProjectTree();
    void revealSelectedProject();
    void persistExpandedPaths(const QSet<QString> &expanded);
    void loadFolderIfNeeded(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followHeaders();
    void buildActionsMenu();
    void refreshActions();
    void refreshFilterField();
    void refreshGroups();
    void refreshDocuments();
    void refreshViews();
    void scrollToWorkspace(const QUuid &workspaceID);
    void openDocument(std::optional<QUuid> windowID, const QUuid &documentID);
    void runViewCommand(bool remove, const QUuid &viewID);

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_model;
    WindowApplication &m_window;
    LibrarySidebarApplication &m_application;

    QToolButton *m_actions;
    QMenu *m_actionsMenu;
    QAction *m_organizerWorkspaces = nullptr;
    QAction *m_organizer = nullptr;
    QAction *m_settings = nullptr;
    QLineEdit *m_filter;
    QScrollArea *m_scroll;
    QList<LibrarySidebarGroup *> m_groups;

    LibraryDocumentIndex m_index;
    std::optional<LibraryDocumentRows> m_shownDocuments;
    // The window's selected document the rows were built for: a change of
    // another window's record does not rebuild them.
    std::optional<std::optional<QUuid>> m_shownSelection;
    QList<LibraryDocumentRowButton *> m_documentRows;
    QPushButton *m_overflow;
    QLabel *m_documentsEmpty;

    std::optional<QList<LibraryViewRow>> m_shownViews;
    QList<SearchLiveViewRow *> m_viewRows;
    QLabel *m_viewsEmpty;

    LibraryWorkspaceSection *m_workspaces;
    RevealHighlight *m_reveal;

    ProjectBrowser *m_browser;
    LibraryProjectsSection *m_projects;
    bool m_projectTreeRestored = false;
    // Set when the headers or this window's selection changed while the
    // library was not shown: its lists are brought up to date when it shows
    // again, so that files opening into one window, or a hundred windows
    // loading their texts, do not rebuild every window's lists each time.
    bool m_headersStale = false;
    std::optional<QUuid> m_shownProjectID;
};

} // namespace vantrel
