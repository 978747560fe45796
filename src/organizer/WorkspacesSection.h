#pragma once

#include "organizer/PagedRows.h"
#include "organizer/model/WorkspaceCards.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class OrganizerApplication;
class OrganizerNavigation;
class RevealHighlight;
class WorkspaceCardView;
enum class WorkspaceCardCommand;

// The organizer's "Workspaces" section: an introduction, "New Workspace",
// one card per workspace of the library in its order, and "Show All Open
// Workspaces". It follows the library by itself: each change rebuilds the
// card texts from one set of membership summaries and updates the cards in
// place. Cards are built lazily, a page at a time as the detail scrolls
// towards the end of those built, so a long list costs what is seen.
class WorkspacesSection : public QWidget
{
    Q_OBJECT

public:
    static constexpr qsizetype pageSize = 30;

    WorkspacesSection(DocumentRegistry &registry, OrganizerApplication &application,
        OrganizerNavigation &navigation, RevealHighlight &reveal, QScrollArea *scroller,
        QWidget *parent = nullptr);

    // Rebuilds the cards from the library now (changes arrive coalesced).
    void refresh();
    // Every workspace's card texts, in library order.
    const QList<WorkspaceCard> &cards() const { return m_cards; }
    // The cards built so far, in order.
    const QList<WorkspaceCardView *> &cardViews() const { return m_views; }
    // The workspace's card, built first when it lies beyond those built;
    // null when the library has no such workspace.
    WorkspaceCardView *cardFor(const QUuid &workspaceID);

private:
    void buildThrough(qsizetype count);
    void showHighlight();
    WorkspaceCardView *makeCard(const WorkspaceCard &card);
    // A copy: the card's view may go while the command runs.
    void perform(WorkspaceCard card, WorkspaceCardCommand command);

    DocumentRegistry &m_registry;
    OrganizerApplication &m_application;
    OrganizerNavigation &m_navigation;
    RevealHighlight &m_reveal;
    PagedRows *m_paging;
    QVBoxLayout *m_column;
    QList<WorkspaceCard> m_cards;
    QList<WorkspaceCardView *> m_views;
};

} // namespace vantrel
