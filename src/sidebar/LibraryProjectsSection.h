#pragma once

#include <QSet>
#include <QString>
#include <QTreeView>
#include <QUuid>
#include <QWidget>

class QMenu;

namespace vantrel {

class DocumentRegistry;
class LibrarySidebarApplication;
class ProjectBrowser;
class ProjectTreeModel;
class RecoveryWindowModel;
class WindowApplication;

// The folder trees of the Projects group: one tree view over every project
// and its open folders, drawn row by row (no widget per entry), as tall as
// its rows so that the sidebar's own scroll view scrolls it.
class ProjectTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit ProjectTreeView(QWidget *parent = nullptr);

    int rowHeight() const;
    // Brings the row into the sidebar's scroll view.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void fitToRows();

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The content of the sidebar's "Projects" group: the registered projects,
// each opening into its folder tree, with each project's menu. It keeps no
// state: rows come from the registry's projects and the window's browser.
class LibraryProjectsSection : public QWidget
{
    Q_OBJECT

public:
    LibraryProjectsSection(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &window, LibrarySidebarApplication &application, ProjectBrowser &browser,
        QWidget *parent = nullptr);

    ProjectTreeView *tree() const { return m_tree; }
    ProjectTreeModel *treeModel() const { return m_treeModel; }

    // A project row's menu, as a right click shows it.
    QMenu *makeProjectMenu(const QUuid &projectID);
    // The action of a folder-tree entry: a folder opens or closes, a file
    // opens in this window.
    void openProjectEntry(const QString &path, bool directory);

signals:
    // An open folder's listing came on screen while it has no page yet.
    void folderListingShown(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void showSelectedProject();
    void reportShownListings();
    void activate(const QModelIndex &index);

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_model;
    WindowApplication &m_window;
    LibrarySidebarApplication &m_application;
    ProjectBrowser &m_browser;
    ProjectTreeModel *m_treeModel;
    ProjectTreeView *m_tree;
    // Folders shown loading when last drawn: each is reported once when it
    // comes on screen, not on every redraw.
    QSet<QString> m_shownLoading;
};

} // namespace vantrel
