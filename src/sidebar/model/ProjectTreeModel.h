#pragma once

#include "records/VantrelProject.h"

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <vector>

namespace vantrel {

class ProjectBrowser;

inline constexpr QStringView kNoProjectsText
    = u"Add a folder using Library actions. Its files stay in place.";
inline constexpr QStringView kEmptyFolderText = u"Empty folder";
inline constexpr QStringView kCutFolderText
    = u"Showing 1,000 entries. Use Quick Open to find others.";
inline constexpr QStringView kRetryText = u"Retry";

// The rows of a sidebar's Projects group as one tree: each registered
// project, and under each open folder its level as the browser holds it (its
// message and "Retry", else its entries with their notes, else a row that
// says it is loading). Rebuilt whole from the projects and the browser;
// a rebuild that changes nothing leaves the views alone.
class ProjectTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum class RowKind {
        project,
        entry,
        note, // a caption line: a message, "Empty folder", the cut notice
        retry,
        loading,
    };
    enum Role {
        kindRole = Qt::UserRole + 1, // RowKind as int
        symbolRole, // "folder", "folder.fill", "doc.text"; none for other rows
        chevronRole, // a project's "chevron.down" or "chevron.right"
        pathRole, // the folder or entry the row is about
        projectIDRole,
        openRole, // a project or folder that is open
        directoryRole, // a project or a folder entry
    };

    explicit ProjectTreeModel(const ProjectBrowser &browser, QObject *parent = nullptr);

    void setProjects(const QList<VantrelProject> &projects);
    void rebuild();

    // The open folders whose level is shown as loading, parents first.
    QStringList loadingFolders() const;
    // The project row of `projectID`, or an invalid index.
    QModelIndex projectIndex(const QUuid &projectID) const;
    // Every row, parents before children.
    qsizetype rowTotal() const { return qsizetype(m_nodes.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Node
    {
        RowKind kind = RowKind::note;
        QString text {};
        QString path {};
        QUuid projectID {};
        bool directory = false;
        bool open = false;
        int parent = -1;
        int row = 0;
        QList<int> children {};

        friend bool operator==(const Node &, const Node &) = default;
    };
    int addNode(std::vector<Node> &nodes, int parent, Node node) const;
    void addListing(std::vector<Node> &nodes, int parent, const QString &path) const;
    const QList<int> &childrenOf(const QModelIndex &parent) const;

    const ProjectBrowser &m_browser;
    QList<VantrelProject> m_projects;
    std::vector<Node> m_nodes;
    QList<int> m_topLevel;
};

} // namespace vantrel
