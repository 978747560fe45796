#pragma once

#include "organizer/model/WorkspaceCards.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace vantrel {

// What a workspace card's buttons and More menu ask for.
enum class WorkspaceCardCommand {
    focus,
    showTogether,
    manageMembers,
    rename,
    toggleOpen,
    remove,
};

// One workspace in the organizer: its name and state, what it links, its
// session, and its commands. The card is named "workspace.card.<UUID>" so
// the organizer finds it to scroll to; it is drawn outlined in the accent
// colour while highlighted. Showing another card's texts in it updates only
// what changed, so a rebuilt list keeps its widgets.
class WorkspaceCardView : public QWidget
{
    Q_OBJECT

public:
    explicit WorkspaceCardView(const WorkspaceCard &card, QWidget *parent = nullptr);

    const WorkspaceCard &card() const { return m_card; }
    void setCard(const WorkspaceCard &card);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    QMenu *moreMenu() const { return m_more; }

signals:
    // A command chosen on the card; it acts on the card's workspace as the
    // card shows it.
    void commandChosen(vantrel::WorkspaceCardCommand command);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showTexts();
    QPushButton *addButton(const QString &text, const QString &name, WorkspaceCardCommand command);

    WorkspaceCard m_card;
    bool m_highlighted = false;
    QLabel *m_name;
    QLabel *m_state;
    QLabel *m_summary;
    QLabel *m_unavailable;
    QLabel *m_session;
    QMenu *m_more;
    QAction *m_toggleOpen;
};

} // namespace vantrel
