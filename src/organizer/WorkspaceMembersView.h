#pragma once

#include "organizer/model/WorkspaceMembers.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QUuid>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace vantrel {

class DocumentRegistry;

// The member list of the sheet as a tree: a card per window (title and
// session; the tab count and the tab list's label beside it), its shown tabs
// under it, and the paging rows. A card's and a tab's check state is its
// link; a click on the row (the checkbox and its label) asks for the other
// link, and the check follows once the registry publishes it.
class WorkspaceMembersModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        // "workspace.member.window.<UUID>", "workspace.member.tab.<UUID>".
        IdentifierRole = Qt::UserRole + 1,
    };
    enum class RowKind { card, tab, moreTabs, moreWindows };

    explicit WorkspaceMembersModel(QObject *parent = nullptr);

    void setContent(WorkspaceMembersContent content);
    const WorkspaceMembersContent &content() const { return m_content; }
    RowKind kind(const QModelIndex &index) const;
    // The card of a card, tab or "more tabs" row.
    const WorkspaceMemberCard *card(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A click on a card or an enabled tab asks for the opposite link.
    void toggle(const QModelIndex &index);

signals:
    void windowLinkRequested(const QUuid &windowID, bool linked);
    void tabLinkRequested(const QUuid &windowID, const QUuid &documentID, bool linked);

private:
    WorkspaceMembersContent m_content;
};

// The sheet in which the user links whole windows and single tabs of any
// session to one workspace (660 × 510, window-modal over the organizer). It
// follows the registry live; its query, "Linked only", opened cards and
// pages live only while it is open. "Done" and Escape call `dismiss`;
// linking never closes it. Each checkbox awaits the registry's link
// operation in turn; a failure shows in red at the bottom, as does any
// other error the registry publishes meanwhile.
class WorkspaceMembersView : public QDialog
{
    Q_OBJECT

public:
    WorkspaceMembersView(DocumentRegistry &registry, QUuid workspaceID,
        std::function<void()> dismiss, QWidget *parent = nullptr);

    const QUuid &workspaceID() const { return m_workspaceID; }
    WorkspaceMembersState &state() { return m_state; }
    WorkspaceMembersModel &members() { return m_members; }
    QTreeView *list() const { return m_list; }
    void reject() override;

    // Rebuilds the content from the registry and the sheet's state.
    void refresh();

private:
    // The list's state while a command runs, and the registry's error.
    void showStatus();
    void showExpansion();
    void rowClicked(const QModelIndex &index);

    DocumentRegistry &m_registry;
    QUuid m_workspaceID;
    std::function<void()> m_dismiss;
    WorkspaceMembersState m_state;
    WorkspaceMembersModel m_members;
    QLabel *m_title;
    QLabel *m_summary;
    QLabel *m_unavailable;
    QLineEdit *m_query;
    QCheckBox *m_linkedOnly;
    QTreeView *m_list;
    QLabel *m_empty;
    QLabel *m_error;
    bool m_showingExpansion = false;
    // The registry's member rows and the workspace's summary, read again
    // after it changes.
    bool m_registryRead = false;
    QList<WorkspaceMemberWindow> m_allMembers;
    WorkspaceMembershipSummary m_linkSummary;
};

} // namespace vantrel
