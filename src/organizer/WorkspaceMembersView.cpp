/*
 * Lets the user choose which windows and tabs belong to a workspace, in a searchable tree with
 * checkboxes. The dialog reads the members from the registry, narrows and pages them by its own
 * query and expansion state, and gives the result to the tree model as one value. A click does not
 * change the model: it emits a link request, the registry is asked to make the change, and its
 * signals bring the new state back through a refresh. Each refresh resets the model, so open cards
 * and the scroll position are restored afterwards, in that order.
 */
#include "organizer/WorkspaceMembersView.h"

#include "ui/TextStyle.h"
#include "registry/DocumentRegistry.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

// The internal id of top-level rows. A row inside a card carries its card's row plus 1, so that
// the children of the first card, with id 1, differ from the top level.
constexpr quintptr kTopLevel = 0;

QLabel *membersCaption(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(captionFont(label->font()));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextColor(*label, secondaryTextColor(label->palette()));
    return label;
}

} // namespace

// ---- The member list.

WorkspaceMembersModel::WorkspaceMembersModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

// The reset makes every earlier index invalid and closes all cards in the view, so the caller has
// to open them again.
void WorkspaceMembersModel::setContent(WorkspaceMembersContent content)
{
    beginResetModel();
    m_content = std::move(content);
    endResetModel();
}

// Needs a valid index. The row after the last card, or after a card's last shown tab, is the
// paging row: with 100 cards, row 100 at the top level is `moreWindows`.
WorkspaceMembersModel::RowKind WorkspaceMembersModel::kind(const QModelIndex &index) const
{
    if (index.internalId() == kTopLevel)
        return index.row() < m_content.cards.size() ? RowKind::card : RowKind::moreWindows;
    const WorkspaceMemberCard &card = m_content.cards.at(qsizetype(index.internalId() - 1));
    return index.row() < card.shownTabs ? RowKind::tab : RowKind::moreTabs;
}

// For a tab or a "more tabs" row this gives the card it sits in. It is null for an invalid index
// and for the "more windows" row, which lies past the last card.
const WorkspaceMemberCard *WorkspaceMembersModel::card(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    const qsizetype at
        = index.internalId() == kTopLevel ? index.row() : qsizetype(index.internalId() - 1);
    return at < m_content.cards.size() ? &m_content.cards.at(at) : nullptr;
}

QModelIndex WorkspaceMembersModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return {};
    // The fourth row inside the card at row 2 gets row 3 and id 3, the card's row plus 1. parent()
    // takes the 1 off again to find row 2.
    return createIndex(row, column, parent.isValid() ? quintptr(parent.row() + 1) : kTopLevel);
}

QModelIndex WorkspaceMembersModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return {};
    // Parents are given in column 0, the only column that has children in rowCount.
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int WorkspaceMembersModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_content.cards.size() + (m_content.moreWindows ? 1 : 0));
    // Only a card has children. Tabs and both kinds of paging row end the tree here.
    if (parent.column() != 0 || parent.internalId() != kTopLevel || kind(parent) != RowKind::card)
        return 0;
    const WorkspaceMemberCard &card = m_content.cards.at(parent.row());
    // A card without a disclosure text reports no rows, so the tree offers nothing to open even if
    // the card has tabs.
    if (!card.disclosure)
        return 0;
    // The paging row counts as one more child: 50 shown tabs with more to come make 51 rows.
    return int(card.shownTabs + (card.moreTabs ? 1 : 0));
}

int WorkspaceMembersModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant WorkspaceMembersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const RowKind rowKind = kind(index);
    // Has to be answered before the card is looked up, as card() returns null for this row and the
    // result is dereferenced below.
    if (rowKind == RowKind::moreWindows) {
        if (role == Qt::DisplayRole && index.column() == 0)
            return QStringLiteral("Show 100 more windows");
        return {};
    }
    const WorkspaceMemberCard &card = *this->card(index);
    const WorkspaceMemberWindow &member = card.member;
    if (rowKind == RowKind::moreTabs) {
        if (role == Qt::DisplayRole && index.column() == 0)
            return QStringLiteral("Show 50 more tabs");
        return {};
    }
    if (rowKind == RowKind::card) {
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 0)
                return member.title + u'\n' + card.subtitle;
            // The title column and this one hold at most two lines for a card, which the view's
            // uniform row height depends on.
            return card.tabCount + (card.disclosure ? u'\n' + *card.disclosure : QString());
        case Qt::CheckStateRole:
            if (index.column() == 0)
                return member.linked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::AccessibleDescriptionRole:
            return card.accessibleLabel;
        case IdentifierRole:
            return card.identifier;
        default:
            return {};
        }
    }
    const WorkspaceMemberTab &tab = member.tabs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0)
            return tab.path ? tab.title + u'\n' + *tab.path : tab.title;
        return member.linked ? kWithWindowCaption : QVariant();
    case Qt::CheckStateRole:
        // Linking a window brings its tabs with it, so they show as checked even where the tab has
        // no link of its own.
        if (index.column() == 0)
            return member.linked || tab.linked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ToolTipRole:
        return memberTabHelp(member);
    case IdentifierRole:
        return memberTabIdentifier(tab);
    default:
        return {};
    }
}

Qt::ItemFlags WorkspaceMembersModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A linked window's tabs are included with it and cannot change.
    if (kind(index) == RowKind::tab && card(index)->member.linked)
        return Qt::NoItemFlags;
    // The checkable flag is left out, so the view does not try to change the check itself; clicks
    // reach toggle through rowClicked. The paging rows are enabled too, because they are clicked
    // to show more.
    return Qt::ItemIsEnabled;
}

void WorkspaceMembersModel::toggle(const QModelIndex &index)
{
    const RowKind rowKind = kind(index);
    // Turns away paging rows, which have no link, and tabs of a linked window, which flags reports
    // as disabled.
    if (!(flags(index) & Qt::ItemIsEnabled)
        || (rowKind != RowKind::card && rowKind != RowKind::tab))
        return;
    const WorkspaceMemberCard &card = *this->card(index);
    // The check changes once the registry publishes the new link.
    if (rowKind == RowKind::card) {
        // Asks for the opposite of the present state. Until new content arrives the box keeps its
        // old check, so a request that fails leaves nothing to undo here.
        emit windowLinkRequested(card.member.window.id, !card.member.linked);
        return;
    }
    const WorkspaceMemberTab &tab = card.member.tabs.at(index.row());
    // Tabs of a linked window were turned away above, so `tab.linked` alone is what the checkbox
    // shows.
    emit tabLinkRequested(card.member.window.id, tab.documentID, !tab.linked);
}

// ---- The sheet.

WorkspaceMembersView::WorkspaceMembersView(
    DocumentRegistry &registry, QUuid workspaceID, std::function<void()> dismiss, QWidget *parent)
    : QDialog(parent)
    , m_registry(registry)
    , m_workspaceID(workspaceID)
    , m_dismiss(std::move(dismiss))
    , m_members(this)
{
    setObjectName(QStringLiteral("workspace.members"));
    setWindowTitle(QStringLiteral("Workspace Members"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(660, 510);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("workspace.members.title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    header->addWidget(m_title, 1);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("workspace.members.done"));
    // Push buttons in a dialog answer to Return by default, and pressing it in the search field
    // would then close the sheet.
    done->setAutoDefault(false);
    header->addWidget(done);
    stack->addLayout(header);

    m_summary = membersCaption(QStringLiteral("workspace.members.summary"), this);
    stack->addWidget(m_summary);
    m_unavailable = membersCaption(QStringLiteral("workspace.members.unavailable"), this);
    stack->addWidget(m_unavailable);
    QLabel *intro = membersCaption(QStringLiteral("workspace.members.intro"), this);
    intro->setText(kMembersIntroText);
    stack->addWidget(intro);

    auto *queryRow = new QHBoxLayout;
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("workspace.members.query"));
    m_query->setPlaceholderText(QStringLiteral("Find a window, tab, path or session"));
    m_query->setAccessibleName(m_query->placeholderText());
    m_query->setClearButtonEnabled(true);
    queryRow->addWidget(m_query, 1);
    m_linkedOnly = new QCheckBox(QStringLiteral("Linked only"), this);
    m_linkedOnly->setObjectName(QStringLiteral("workspace.members.linkedOnly"));
    queryRow->addWidget(m_linkedOnly);
    stack->addLayout(queryRow);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("workspace.members.list"));
    m_list->setAccessibleName(QStringLiteral("Members"));
    m_list->setModel(&m_members);
    m_list->setHeaderHidden(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // A click anywhere on a row already works its checkbox, so a double click should not open or
    // close the card as well.
    m_list->setExpandsOnDoubleClick(false);
    // Every row reads at most two lines: one height for all keeps a long
    // open list quick to lay out.
    m_list->setUniformRowHeights(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setIndentation(20);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    stack->addWidget(m_list, 1);
    // Shares the list's place and stretch; refresh shows one of the two at a time.
    m_empty = membersCaption(QStringLiteral("workspace.members.empty"), this);
    m_empty->setContentsMargins(0, 24, 0, 24);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stack->addWidget(m_empty, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("workspace.members.error"));
    m_error->setFont(captionFont(m_error->font()));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(*m_error, Qt::red);
    stack->addWidget(m_error);

    // Done takes the same way out as Escape, which QDialog also sends to reject.
    connect(done, &QPushButton::clicked, this, &WorkspaceMembersView::reject);
    connect(m_query, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_state.setQuery(text))
            refresh();
    });
    connect(m_linkedOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (m_state.setLinkedOnly(on))
            refresh();
    });
    // Records what the user opens, so that it survives the next model reset. Openings made by
    // showExpansion are skipped, since they only replay that record. The card test keeps the "more
    // windows" row out.
    connect(m_list, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!m_showingExpansion && index.internalId() == 0 && m_members.card(index))
            m_state.setExpanded(m_members.card(index)->member.window.id, true);
    });
    connect(m_list, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_showingExpansion && index.internalId() == 0 && m_members.card(index))
            m_state.setExpanded(m_members.card(index)->member.window.id, false);
    });
    connect(m_list, &QAbstractItemView::clicked, this, &WorkspaceMembersView::rowClicked);
    // Turns null if the registry is destroyed, so the link functions receive a pointer they can
    // test and not a dangling one.
    QPointer<DocumentRegistry> guarded(&registry);
    connect(&m_members, &WorkspaceMembersModel::windowLinkRequested, this,
        [this, guarded](const QUuid &windowID, bool linked) {
            linkMemberWindow(guarded, m_workspaceID, windowID, linked);
        });
    connect(&m_members, &WorkspaceMembersModel::tabLinkRequested, this,
        [this, guarded](const QUuid &windowID, const QUuid &documentID, bool linked) {
            linkMemberTab(guarded, m_workspaceID, windowID, documentID, linked);
        });
    // The rows and counts follow the registry; the query, Linked only and
    // paging only filter and page them again.
    for (auto signal : {&DocumentRegistry::libraryChanged, &DocumentRegistry::windowsChanged,
             &DocumentRegistry::headersChanged, &DocumentRegistry::searchViewsChanged})
        connect(&registry, signal, this, [this] {
            // Must be cleared before refresh, which otherwise builds the rows from the members it
            // read earlier.
            m_registryRead = false;
            refresh();
        });
    // An error or a running command changes only the message and whether the list is enabled, so
    // the rows and their scroll position are left alone.
    for (auto signal : {&DocumentRegistry::errorChanged, &DocumentRegistry::transitioningChanged})
        connect(&registry, signal, this, &WorkspaceMembersView::showStatus);
    refresh();
}

// Does not call QDialog::reject, so the dialog does not close itself: that is up to `m_dismiss`.
// With no callback, Done and Escape do nothing.
void WorkspaceMembersView::reject()
{
    if (m_dismiss)
        m_dismiss();
}

// Works in two stages. The registry is read only if one of its signals cleared `m_registryRead`;
// the query, the filter and the paging are then applied to the kept members, so typing does not
// read them again.
void WorkspaceMembersView::refresh()
{
    // Read before the model reset, which loses the position.
    const int scrolled = m_list->verticalScrollBar()->value();
    if (!m_registryRead) {
        m_allMembers = m_registry.memberWindows(m_workspaceID);
        // The registry may have no summary for this workspace; an empty one stands in, so the rest
        // can be built as usual.
        m_linkSummary
            = m_registry.membershipSummary(m_workspaceID).value_or(WorkspaceMembershipSummary {});
        m_registryRead = true;
    }
    WorkspaceMembersContent content = buildWorkspaceMembers(
        m_registry.library(), m_workspaceID, m_linkSummary, m_allMembers, m_state);
    m_title->setText(content.title);
    m_summary->setText(content.summary);
    m_unavailable->setText(content.unavailableNote.value_or(QString()));
    m_unavailable->setVisible(content.unavailableNote.has_value());
    m_empty->setText(content.emptyText.value_or(QString()));
    m_empty->setVisible(content.emptyText.has_value());
    m_list->setVisible(!content.emptyText.has_value());
    // The content is moved away here, so every label that reads from it has to be set above.
    m_members.setContent(std::move(content));
    showExpansion();
    // Only after the cards are open again is the list long enough for the old position. If it has
    // become shorter, the scroll bar limits the value to its range.
    m_list->verticalScrollBar()->setValue(scrolled);
    showStatus();
}

// Runs at the end of each refresh, and by itself when the registry's error or transitioning state
// changes.
void WorkspaceMembersView::showStatus()
{
    // No link task starts while another library command runs.
    m_list->setEnabled(!m_registry.transitioning());
    const std::optional<QString> &error = m_registry.error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

void WorkspaceMembersView::showExpansion()
{
    // A new content starts with every card closed; opening them all at once
    // lays the list out once.
    m_showingExpansion = true;
    const QList<WorkspaceMemberCard> &cards = m_members.content().cards;
    // A card with nothing to disclose counts as open. With two open cards and a third that has no
    // tabs to show, one expandAll is enough.
    const bool all = std::all_of(cards.cbegin(), cards.cend(),
        [](const WorkspaceMemberCard &card) { return card.expanded || !card.disclosure; });
    // all_of is true for an empty list, hence the second test.
    if (all && !cards.isEmpty()) {
        m_list->expandAll();
    } else {
        for (qsizetype i = 0; i < cards.size(); ++i) {
            if (cards.at(i).disclosure && cards.at(i).expanded)
                m_list->setExpanded(m_members.index(int(i), 0), true);
        }
    }
    // Cleared only after the calls above, as the tree sends its expanded signals while they run.
    m_showingExpansion = false;
}

void WorkspaceMembersView::rowClicked(const QModelIndex &index)
{
    using RowKind = WorkspaceMembersModel::RowKind;
    // The title, checkbox and paging text are in column 0, so a click in the second column is
    // treated as one on the first.
    const QModelIndex first = index.siblingAtColumn(0);
    switch (m_members.kind(first)) {
    case RowKind::moreWindows:
        // Paging only raises the limit kept in `m_state`; refresh then builds the longer list. The
        // reset makes `index` invalid, so nothing may use it afterwards.
        m_state.showMoreWindows();
        refresh();
        return;
    case RowKind::moreTabs:
        // For a "more tabs" row card() gives the card around it, so only that window's tabs are
        // extended.
        m_state.showMoreTabs(m_members.card(first)->member.window.id);
        refresh();
        return;
    default:
        // The whole row is the checkbox: its box and its label alike.
        m_members.toggle(first);
        return;
    }
}

} // namespace vantrel
