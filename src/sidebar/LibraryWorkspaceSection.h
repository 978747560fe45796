#pragma once

#include "sidebar/model/LibraryWorkspaceRows.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QUuid>

#include <optional>

class QMenu;

namespace vantrel {

class DocumentRegistry;
class LibrarySidebarApplication;
class RecoveryWindowModel;
class WindowApplication;

// The Workspaces group's rows as a list model: one row per workspace, its
// texts read from LibraryWorkspaceRow; the highlight after a reveal and the
// revealed workspace are the view's, not the library's.
class LibraryWorkspaceModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        LinkSummaryRole = Qt::UserRole + 1,
        UnavailableRole,
        FocusedRole,
        HighlightedRole,
        RevealedRole,
        WorkspaceIDRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<LibraryWorkspaceRow> &rows() const { return m_rows; }
    // Replaces the rows; unchanged rows are left alone, so an open menu or
    // the pointer's tool tip keeps its row.
    void setRows(QList<LibraryWorkspaceRow> rows);
    void setHighlighted(const std::optional<QUuid> &workspaceID);
    void setRevealed(const std::optional<QUuid> &workspaceID);
    const std::optional<QUuid> &revealed() const { return m_revealed; }
    int rowOf(const QUuid &workspaceID) const;

private:
    void changedRowOf(const std::optional<QUuid> &workspaceID);

    QList<LibraryWorkspaceRow> m_rows;
    std::optional<QUuid> m_highlighted;
    std::optional<QUuid> m_revealed;
};

// The content of the sidebar's Workspaces group: the rows of every workspace
// (a list, so a library with many workspaces lays out only what shows), or
// the line that says how to make one. A click focuses the workspace; the
// context menu focuses or shows it together, opens its members or renaming in
// the organizer, and links this window or its current tab. Every change of
// the library goes through the window's command runner.
class LibraryWorkspaceSection : public QWidget
{
    Q_OBJECT

public:
    LibraryWorkspaceSection(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &window, LibrarySidebarApplication &application,
        QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    LibraryWorkspaceModel &rows() { return m_rows; }
    QWidget *emptyText() const { return m_empty; }
    // The "Manage Members…" button under the revealed row, or null.
    QPushButton *manageMembersButton() const { return m_manage; }

    // Rebuilds the rows from the registry (its summaries once per rebuild).
    void refresh();
    void setHighlighted(const std::optional<QUuid> &workspaceID);
    // Where the workspace's row sits, in this widget's coordinates; empty
    // when it has none.
    QRect rowRect(const QUuid &workspaceID) const;

    // The row's context menu as a right click shows it.
    QMenu *makeMenu(const QUuid &workspaceID);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeManageButton();
    void focusWorkspace(const QUuid &workspaceID, bool focus);
    void runLink(const LibraryWorkspaceRow &row, bool tab);

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_model;
    WindowApplication &m_window;
    LibrarySidebarApplication &m_application;
    LibraryWorkspaceModel m_rows;
    QListView *m_list;
    QWidget *m_empty;
    QPointer<QPushButton> m_manage;
    // Set when the registry changed while the section was not shown: it is
    // rebuilt when it shows, so that a hundred windows with their library
    // put away do not each rebuild it for every change.
    bool m_stale = false;
};

} // namespace vantrel
