/*
 * Lays out the visible part of the folder trees as one vector of nodes and answers Qt's item model
 * calls from it. Each rebuild makes a new vector from the project list and the browser's state,
 * and swaps it in under a model reset only when it differs. Nodes refer to each other by position
 * in that vector, and the same position is the internal id of a model index, so an index is good
 * only until the next reset.
 */
#include "sidebar/model/ProjectTreeModel.h"

#include "platform/ShownText.h"
#include "sidebar/model/ProjectBrowser.h"

namespace vantrel {

namespace {

QString lastPathComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

ProjectTreeModel::ProjectTreeModel(const ProjectBrowser &browser, QObject *parent)
    : QAbstractItemModel(parent)
    , m_browser(browser)
{
    // The three signals share one signature, so one loop connects them. The browser is kept by
    // reference and must outlive the model's use of it.
    for (auto signal : {&ProjectBrowser::pagesChanged, &ProjectBrowser::errorsChanged,
             &ProjectBrowser::expandedChanged})
        connect(&browser, signal, this, &ProjectTreeModel::rebuild);
}

void ProjectTreeModel::setProjects(const QList<VantrelProject> &projects)
{
    m_projects = projects;
    rebuild();
}

int ProjectTreeModel::addNode(std::vector<Node> &nodes, int parent, Node node) const
{
    // The position the node will take. A parent is added before its children, so its position is
    // the lower one.
    const int at = int(nodes.size());
    node.parent = parent;
    if (parent >= 0) {
        // The row is the number of siblings already there: a third child gets row 2. A top-level
        // node has no parent to count in, so its row is left to the caller.
        node.row = int(nodes[size_t(parent)].children.size());
        nodes[size_t(parent)].children.append(at);
    }
    // This may reallocate the vector, which is why callers keep positions and not references to
    // nodes.
    nodes.push_back(std::move(node));
    return at;
}

// Adds exactly one of three things under an open folder: an error with its retry row, a loading
// row, or the entries. It calls itself for open subfolders, so an open folder below a closed one
// gets no rows.
void ProjectTreeModel::addListing(std::vector<Node> &nodes, int parent, const QString &path) const
{
    // A message hides any page the browser still holds for the folder.
    const auto error = m_browser.errors().constFind(path);
    if (error != m_browser.errors().cend()) {
        // Both rows carry the folder's path, so a click on the retry row can tell which folder to
        // read again.
        addNode(nodes, parent, {.kind = RowKind::note, .text = *error, .path = path});
        addNode(
            nodes, parent, {.kind = RowKind::retry, .text = kRetryText.toString(), .path = path});
        return;
    }
    const auto page = m_browser.pages().constFind(path);
    if (page == m_browser.pages().cend()) {
        // The path on this row is what loadingFolders() reports.
        addNode(nodes, parent, {.kind = RowKind::loading, .path = path});
        return;
    }
    for (const ProjectEntry &entry : page->entries) {
        const bool open = entry.directory && m_browser.expanded().contains(entry.path);
        const int at = addNode(nodes, parent,
            {.kind = RowKind::entry,
                .text = lastPathComponent(entry.path),
                .path = entry.path,
                .directory = entry.directory,
                .open = open});
        // Descending before the next sibling gives depth-first order. If a project at position 0
        // holds an open folder with one file, then a second file, these land at 1, 2 and 3.
        if (open)
            addListing(nodes, at, entry.path);
    }
    // The notes follow the entries and carry no path, since there is nothing to open or retry.
    if (page->entries.isEmpty())
        addNode(nodes, parent, {.kind = RowKind::note, .text = kEmptyFolderText.toString()});
    if (page->limited)
        addNode(nodes, parent, {.kind = RowKind::note, .text = kCutFolderText.toString()});
}

void ProjectTreeModel::rebuild()
{
    std::vector<Node> nodes;
    QList<int> topLevel;
    // The only top-level row in this case, so the node's default row 0 is already right.
    if (m_projects.isEmpty()) {
        topLevel.append(
            addNode(nodes, -1, {.kind = RowKind::note, .text = kNoProjectsText.toString()}));
    }
    for (const VantrelProject &project : std::as_const(m_projects)) {
        const bool open = m_browser.expanded().contains(project.path);
        const int at = addNode(nodes, -1,
            {.kind = RowKind::project,
                .text = project.name,
                .path = project.path,
                .projectID = project.id,
                .directory = true,
                .open = open});
        // addNode() numbers only nodes that have a parent, so projects get their row here, before
        // the append raises the count.
        nodes[size_t(at)].row = int(topLevel.size());
        topLevel.append(at);
        if (open)
            addListing(nodes, at, project.path);
    }
    // The comparison covers links and rows as well as texts. The top-level list follows from the
    // nodes, so equal nodes mean an equal list. Returning here spares the views a reset, which
    // would drop their selection and expansion.
    if (nodes == m_nodes)
        return;
    // Both members change between the two calls, because old indexes point into the old vector.
    beginResetModel();
    m_nodes = std::move(nodes);
    m_topLevel = std::move(topLevel);
    endResetModel();
}

QStringList ProjectTreeModel::loadingFolders() const
{
    QStringList folders;
    // Vector order is depth-first, so a folder's own ancestors were visited before its loading
    // row.
    for (const Node &node : m_nodes) {
        if (node.kind == RowKind::loading)
            folders.append(node.path);
    }
    return folders;
}

QModelIndex ProjectTreeModel::projectIndex(const QUuid &projectID) const
{
    for (const int at : m_topLevel) {
        const Node &node = m_nodes[size_t(at)];
        // The kind is tested too, because the note shown without projects has a null id that a
        // null argument would match.
        if (node.kind == RowKind::project && node.projectID == projectID)
            return createIndex(node.row, 0, quintptr(at));
    }
    return {};
}

const QList<int> &ProjectTreeModel::childrenOf(const QModelIndex &parent) const
{
    // In Qt's models an invalid index stands for the invisible root.
    if (!parent.isValid())
        return m_topLevel;
    return m_nodes[size_t(parent.internalId())].children;
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const QList<int> &children = childrenOf(parent);
    if (column != 0 || row < 0 || row >= children.size())
        return {};
    // The id is the position in the vector, not the row: a project's second entry has row 1 but
    // may sit at position 3 when the first one is open.
    return createIndex(row, 0, quintptr(children.at(row)));
}

QModelIndex ProjectTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int parent = m_nodes[size_t(child.internalId())].parent;
    if (parent < 0)
        return {};
    // The index needs the parent's row among its own siblings, which the node stores, so no search
    // is needed.
    return createIndex(m_nodes[size_t(parent)].row, 0, quintptr(parent));
}

int ProjectTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(childrenOf(parent).size());
}

int ProjectTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ProjectTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node &node = m_nodes[size_t(index.internalId())];
    switch (role) {
    case Qt::DisplayRole:
        return node.text;
    case Qt::ToolTipRole:
        // An entry's full path; a message in full where the row cuts it.
        if (node.kind == RowKind::entry)
            return plainToolTip(node.path);
        if (node.kind == RowKind::note)
            return plainToolTip(node.text);
        return {};
    case Qt::AccessibleTextRole:
        // A loading row has no text to display, so assistive tools get a word for it here.
        return node.kind == RowKind::loading ? QStringLiteral("Loading") : node.text;
    case kindRole:
        return int(node.kind);
    case symbolRole:
        if (node.kind == RowKind::project)
            return QStringLiteral("folder");
        // Notes, retry and loading rows have no symbol.
        if (node.kind != RowKind::entry)
            return {};
        if (!node.directory)
            return QStringLiteral("doc.text");
        return node.open ? QStringLiteral("folder.fill") : QStringLiteral("folder");
    case chevronRole:
        if (node.kind != RowKind::project)
            return {};
        return node.open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    case pathRole:
        return node.path;
    case projectIDRole:
        return node.kind == RowKind::project ? QVariant(node.projectID) : QVariant();
    case openRole:
        return node.open;
    case directoryRole:
        return node.directory;
    default:
        return {};
    }
}

Qt::ItemFlags ProjectTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const RowKind kind = m_nodes[size_t(index.internalId())].kind;
    // Projects can be shown selected; entries and "Retry" act on a click.
    if (kind == RowKind::project)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

} // namespace vantrel
