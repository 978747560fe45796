#pragma once

#include "organizer/SessionCardView.h"
#include "organizer/model/SessionCardContent.h"
#include "organizer/model/SessionListSection.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace vantrel {

class DocumentRegistry;
class OrganizerNavigation;
class OrganizerState;

// The session cards of the Sessions section, one titled group after another,
// without a widget per session: the list's height comes from the rows alone
// (each card's height by its kind: nested or not, open or closed), and card
// widgets exist only for the rows in or near the scroll area's viewport,
// handed from row to row as it scrolls.
class SessionCardList : public QWidget
{
    Q_OBJECT

public:
    SessionCardList(DocumentRegistry &registry, SessionCardActions actions, QScrollArea *scrollArea,
        QWidget *parent = nullptr);
    ~SessionCardList() override;

    void setSections(const QList<SessionListSection> &sections);
    // The cards that exist as widgets, shown or kept for reuse.
    QList<SessionCardView *> cardWidgets() const { return m_cards; }
    // The top of the row of the session, or -1 when it is not listed.
    int rowTop(const QUuid &sessionID) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Item
    {
        // A heading when `row` names no session.
        QString title;
        SessionListSection::Row row;
        bool heading = false;
    };

    // The heights, offsets and the list's height for the current width.
    void layoutItems();
    // Shows the items in or near the viewport, reusing widgets.
    void placeWidgets();
    int cardHeight(const Item &item) const;
    int headingHeight() const;

    DocumentRegistry &m_registry;
    SessionCardFormatters m_formatters;
    SessionCardActions m_actions;
    // The scroll area's viewport: what of the list shows.
    QPointer<QWidget> m_viewport;
    std::vector<Item> m_items;
    // The top of each item, then the list's height.
    std::vector<int> m_tops;
    int m_laidOutWidth = -1;
    // Cards of each kind, never shown, measured at the list's width.
    std::array<std::unique_ptr<SessionCardView>, 4> m_measures;
    std::array<int, 4> m_kindHeights {};
    QList<SessionCardView *> m_cards;
    QList<QLabel *> m_headings;
};

// What the Sessions section's buttons ask of the application.
struct SessionsSectionActions
{
    SessionCardActions cards;
    std::function<void()> newSession;
    std::function<void()> startSession;
    std::function<void()> investigationGuide;
};

// The organizer's "Sessions" section: the introduction, the query field and
// the open/closed filter (both kept in the navigation), "New Session",
// "Start a Session…" and "Put an Investigation Aside…", then every session of
// the library as cards grouped into Current, Recently Used and All Sessions,
// rebuilt at every change of the library, query or filter; or "No sessions
// match." with "Clear Filters".
class SessionsSectionView : public QWidget
{
    Q_OBJECT

public:
    SessionsSectionView(DocumentRegistry &registry, OrganizerNavigation &navigation,
        OrganizerState &state, SessionsSectionActions actions, QScrollArea *scrollArea,
        QWidget *parent = nullptr);

    SessionCardList *cards() const { return m_cards; }

private:
    void rebuild();
    void showNavigation();

    DocumentRegistry &m_registry;
    OrganizerNavigation &m_navigation;
    SessionsSectionActions m_actions;
    QLineEdit *m_query;
    QComboBox *m_filter;
    QWidget *m_noMatch;
    SessionCardList *m_cards;
};

} // namespace vantrel
