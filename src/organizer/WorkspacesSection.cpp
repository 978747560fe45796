/*
 * Keeps a column of workspace cards in step with the registry and turns commands chosen on them
 * into application, navigation or registry calls. Registry signals go through m_paging, which
 * calls back into refresh() and buildThrough(). refresh() replaces the card data and reuses
 * existing views by workspace ID, while buildThrough() only appends views. Both keep m_views a
 * prefix of m_cards, so index i means the same workspace in both lists, and cardFor() relies on
 * this.
 */
#include "organizer/WorkspacesSection.h"

#include "organizer/OrganizerApplication.h"
#include "organizer/WorkspaceCardView.h"
#include "organizer/model/OrganizerNavigation.h"

#include "ui/TextStyle.h"
#include "platform/DateFormatting.h"
#include "platform/RevealHighlight.h"
#include "registry/DocumentRegistry.h"
#include "library/model/VantrelSession.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantrel {

WorkspacesSection::WorkspacesSection(DocumentRegistry &registry, OrganizerApplication &application,
    OrganizerNavigation &navigation, RevealHighlight &reveal, QScrollArea *scroller,
    QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_application(application)
    , m_navigation(navigation)
    , m_reveal(reveal)
{
    setObjectName(QStringLiteral("organizer.workspaces"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto *intro = new QLabel(
        QStringLiteral("Link windows and tabs without moving them. Names are optional."), this);
    intro->setObjectName(QStringLiteral("workspaces.intro"));
    intro->setWordWrap(true);
    setTextColor(*intro, secondaryTextColor(intro->palette()));
    stack->addWidget(intro);

    auto *create = new QPushButton(QStringLiteral("New Workspace"), this);
    create->setObjectName(QStringLiteral("workspaces.new"));
    connect(create, &QPushButton::clicked, this, [this] { m_application.promptNewWorkspace(); });
    stack->addWidget(create, 0, Qt::AlignLeft);

    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    stack->addLayout(m_column);

    auto *showAll = new QPushButton(QStringLiteral("Show All Open Workspaces"), this);
    showAll->setObjectName(QStringLiteral("workspaces.showAll"));
    connect(showAll, &QPushButton::clicked, this, [this] { m_application.showAllWorkspaces(); });
    stack->addWidget(showAll, 0, Qt::AlignLeft);

    // One library change may publish the library, the windows and the
    // documents in a row: the cards follow once.
    m_paging = new PagedRows(this, scroller,
        {[this] { refresh(); }, [this] { return m_views.size() < m_cards.size(); },
            [this] { buildThrough(m_views.size() + pageSize); }});
    for (auto signal : {&DocumentRegistry::libraryChanged, &DocumentRegistry::windowsChanged,
             &DocumentRegistry::headersChanged})
        connect(&registry, signal, m_paging, &PagedRows::scheduleRefresh);
    connect(&reveal, &RevealHighlight::highlightedWorkspaceIDChanged, this,
        &WorkspacesSection::showHighlight);
    // The first fill comes last because refresh() uses both m_paging and m_column.
    refresh();
}

void WorkspacesSection::refresh()
{
    m_paging->refreshed();
    m_cards = workspaceCards(
        m_registry.library(), m_registry.membershipSummaries(), sessionTitleDateFormatter());

    // Cards are kept by workspace: a changed library updates their texts,
    // and only a new order or a new workspace touches the layout.
    QHash<QUuid, WorkspaceCardView *> kept;
    kept.reserve(m_views.size());
    for (WorkspaceCardView *view : std::as_const(m_views))
        kept.insert(view->card().id, view);
    // A refresh keeps as many cards built as before, but at least one page and never more than
    // exist. With 75 workspaces, 0 views become 30 and 60 stay 60; with 45 workspaces, 60 views
    // drop to 45.
    const qsizetype built = std::min(std::max(m_views.size(), pageSize), m_cards.size());
    QList<WorkspaceCardView *> views;
    views.reserve(built);
    // A changed count alone forces a new layout; with equal counts, the loop looks for a position
    // that holds another view.
    bool reordered = built != m_views.size();
    for (qsizetype i = 0; i < built; ++i) {
        const WorkspaceCard &card = m_cards.at(i);
        // take() removes the reused view from the hash, so what remains afterwards are views
        // without a place among the first `built` cards: their workspace is gone or has moved
        // further down.
        WorkspaceCardView *view = kept.take(card.id);
        if (view)
            view->setCard(card);
        else
            view = makeCard(card);
        // The bounds test comes first because m_views still holds the old list, which may be
        // shorter than the new one.
        reordered |= i >= m_views.size() || m_views.at(i) != view;
        views.append(view);
    }
    // Cards of removed workspaces go once their own signals have returned.
    for (WorkspaceCardView *gone : std::as_const(kept)) {
        // Deletion is deferred, so the view must leave the layout and be hidden now or it would
        // keep its space until then.
        m_column->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    if (reordered) {
        // takeAt() passes ownership of the layout item to the caller. Deleting the item leaves its
        // widget alive, so the same views can be added again in the new order.
        while (QLayoutItem *item = m_column->takeAt(0))
            delete item;
        for (WorkspaceCardView *view : std::as_const(views)) {
            m_column->addWidget(view);
            if (isVisible())
                view->show();
        }
    }
    m_views = std::move(views);
}

WorkspaceCardView *WorkspacesSection::makeCard(const WorkspaceCard &card)
{
    auto *view = new WorkspaceCardView(card, this);
    // showHighlight() reaches only the views already built, so a card built later has to pick up
    // the current highlight here.
    view->setHighlighted(m_reveal.highlightedWorkspaceID() == card.id);
    // The card is read from the view when the command arrives, not captured here, because
    // refresh() may have given the view newer data through setCard().
    connect(view, &WorkspaceCardView::commandChosen, this,
        [this, view](WorkspaceCardCommand command) { perform(view->card(), command); });
    return view;
}

void WorkspacesSection::buildThrough(qsizetype count)
{
    // Clamping lets callers ask for a full page beyond the end: with 45 cards and 30 built, a
    // request for 60 builds 15. A count at or below the number built does nothing.
    count = std::min(count, m_cards.size());
    for (qsizetype i = m_views.size(); i < count; ++i) {
        WorkspaceCardView *view = makeCard(m_cards.at(i));
        m_column->addWidget(view);
        // Shown now, not on the next turn, so that it takes its place in
        // the next layout pass, also one forced to scroll to it.
        if (isVisible())
            view->show();
        m_views.append(view);
    }
}

WorkspaceCardView *WorkspacesSection::cardFor(const QUuid &workspaceID)
{
    // While a refresh is pending, m_cards may lack a new workspace or still list a removed one, so
    // it is brought up to date before the search.
    if (m_paging->refreshPending())
        refresh();
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i).id == workspaceID) {
            buildThrough(i + 1);
            return m_views.at(i);
        }
    }
    return nullptr;
}

void WorkspacesSection::showHighlight()
{
    const std::optional<QUuid> &highlighted = m_reveal.highlightedWorkspaceID();
    // An empty optional equals no ID, so clearing the highlight switches it off on every built
    // card.
    for (WorkspaceCardView *view : std::as_const(m_views))
        view->setHighlighted(highlighted == view->card().id);
}

// A command acts on the workspace as its card showed it: its state then
// decides between closing and reopening.
void WorkspacesSection::perform(WorkspaceCard card, WorkspaceCardCommand command)
{
    const QUuid workspaceID = card.id;
    switch (command) {
    case WorkspaceCardCommand::focus:
        m_application.showWorkspace(workspaceID, true);
        break;
    case WorkspaceCardCommand::showTogether:
        m_application.showWorkspace(workspaceID, false);
        break;
    case WorkspaceCardCommand::manageMembers:
        m_navigation.setMembershipID(workspaceID);
        break;
    case WorkspaceCardCommand::rename:
        m_navigation.setRenameWorkspaceID(workspaceID);
        break;
    case WorkspaceCardCommand::toggleOpen:
        m_application.runRegistryCommand(
            setWorkspaceOpenOperation(&m_registry, workspaceID, !card.isOpen));
        break;
    case WorkspaceCardCommand::remove:
        m_application.runRegistryCommand(removeWorkspaceOperation(&m_registry, workspaceID));
        break;
    }
}

} // namespace vantrel
