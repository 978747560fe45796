/*
 * Shows the library's sessions as a scrolling list of cards and keeps it in step with the query,
 * the filter and the library. An edit in the search field or the filter goes to the navigation
 * first; its change signals then bring the text back into the controls and rebuild the sections.
 * The sections pass to the card list, which flattens them into one row of items, works out the top
 * of each from heights measured per card kind, and places widgets only around the viewport.
 * Offsets must be laid out before widgets are placed, since placing searches them to find the rows
 * on show.
 */
#include "organizer/SessionsSectionView.h"

#include "organizer/model/OrganizerNavigation.h"
#include "organizer/model/OrganizerSessions.h"
#include "organizer/model/OrganizerState.h"

#include "ui/TextStyle.h"
#include "registry/DocumentRegistry.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

// Between the section's lines, and between its cards.
constexpr int sectionSpacing = 14;
// Extra room in a heading's height. Headings are aligned to the bottom, so it falls above the
// text.
constexpr int headingPadding = 6;

// The card kinds: nested or not, open or closed.
int cardKind(bool nested, bool open)
{
    // Bit 1 is nesting and bit 0 is openness: nested and closed gives 2, nested and open gives 3.
    // The constructor of SessionCardList decodes the same bits when it fills the measuring cards,
    // so both must change together.
    return (nested ? 2 : 0) + (open ? 1 : 0);
}

QFont headlineFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.15);
    font.setBold(true);
    return font;
}

QLabel *secondaryLine(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setTextColor(*label, secondaryTextColor(label->palette()));
    return label;
}

} // namespace

// Without a scroll area `m_viewport` stays null, and placeWidgets then treats the whole list as
// being on show.
SessionCardList::SessionCardList(DocumentRegistry &registry, SessionCardActions actions,
    QScrollArea *scrollArea, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_actions(std::move(actions))
    , m_viewport(scrollArea ? scrollArea->viewport() : nullptr)
{
    setObjectName(QStringLiteral("sessions.cards"));
    // One measuring card for each value of cardKind, filled with sample text that has the same
    // lines as a real card of that kind. The listed cards are never measured themselves, so a line
    // added to real cards has to show up in this sample too.
    for (int kind = 0; kind < int(m_measures.size()); ++kind) {
        // The measuring cards have no parent, so the unique_ptr owns them and they are never
        // placed in the list. Their actions are empty because nobody can click them.
        auto measure
            = std::make_unique<SessionCardView>(registry, m_formatters, SessionCardActions {});
        measure->setObjectName(QStringLiteral("sessions.measure"));
        measure->showContent({QStringLiteral("Session"), (kind & 1) != 0, QStringLiteral("Open"),
            (kind & 2) ? QStringLiteral("Inside Session") : QString(),
            QStringLiteral("Mar 2, 2026"), QStringLiteral("Show")});
        m_measures[size_t(kind)] = std::move(measure);
    }
    if (scrollArea) {
        // When an ancestor of the list is what scrolls, the list itself gets no move event, so the
        // scroll bar has to report the change.
        connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &SessionCardList::placeWidgets);
        scrollArea->viewport()->installEventFilter(this);
    }
}

SessionCardList::~SessionCardList() = default;

// Flattens the groups into one run of items, each heading followed by its rows: two sections with
// 3 and 2 rows become 7 items.
void SessionCardList::setSections(const QList<SessionListSection> &sections)
{
    m_items.clear();
    for (const SessionListSection &section : sections) {
        m_items.push_back({section.title, {}, true});
        for (const SessionListSection::Row &row : section.rows)
            m_items.push_back({{}, row, false});
    }
    // layoutItems works with a width of at least 1, so -1 never matches and the card heights are
    // measured afresh even at an unchanged width.
    m_laidOutWidth = -1;
    // Lay out first, as placeWidgets reads the new offsets. It is called explicitly because new
    // sections may come to the same height, and then no resize event would place the new rows.
    layoutItems();
    placeWidgets();
}

int SessionCardList::headingHeight() const
{
    return headingPadding + QFontMetrics(headlineFont(font())).height();
}

// Looks the height up by kind, so it holds only after layoutItems has filled `m_kindHeights`.
int SessionCardList::cardHeight(const Item &item) const
{
    return m_kindHeights[size_t(cardKind(!item.row.ancestry.isEmpty(), item.row.session.isOpen))];
}

void SessionCardList::layoutItems()
{
    const int width = std::max(1, this->width());
    // Measuring is repeated only for a new width; the offsets below are worked out on every call.
    if (width != m_laidOutWidth) {
        for (size_t kind = 0; kind < m_measures.size(); ++kind) {
            SessionCardView &measure = *m_measures[kind];
            m_kindHeights[kind] = measure.hasHeightForWidth() ? measure.heightForWidth(width)
                                                              : measure.sizeHint().height();
        }
        m_laidOutWidth = width;
    }
    // There is one entry more than there are items, and the last holds the list's height. With a
    // heading 24 high and two cards 80 high, the entries are 0, 38, 132 and 212. With no items,
    // the single entry is 0.
    m_tops.assign(m_items.size() + 1, 0);
    int top = 0;
    for (size_t index = 0; index < m_items.size(); ++index) {
        if (index > 0)
            top += sectionSpacing;
        m_tops[index] = top;
        top += m_items[index].heading ? headingHeight() : cardHeight(m_items[index]);
    }
    m_tops[m_items.size()] = top;
    // Gives the scroll area its full range although most rows may have no widget. This can raise a
    // resize event on the list itself; resizeEvent compares widths so as not to lay out again.
    setFixedHeight(top);
}

// Searches the items in order, so the first row wins if a session is listed more than once.
int SessionCardList::rowTop(const QUuid &sessionID) const
{
    for (size_t index = 0; index < m_items.size(); ++index) {
        if (!m_items[index].heading && m_items[index].row.session.id == sessionID)
            return m_tops[index];
    }
    return -1;
}

// Works in passes: find the range of items on show, let cards already showing a session in that
// range keep it, then place headings and cards, and hide what is left over. layoutItems must have
// run before, as the last entry of `m_tops` is taken to be the list's height.
void SessionCardList::placeWidgets()
{
    // The part of the list the viewport shows, and half a viewport on
    // either side of it.
    QRect shown = rect();
    if (QWidget *viewport = m_viewport.data()) {
        // Until the list is placed in the scroll area, its top fills it.
        const QPoint origin
            = viewport->isAncestorOf(this) ? mapFrom(viewport, QPoint(0, 0)) : QPoint(0, 0);
        shown = QRect(origin, viewport->size());
        shown.adjust(0, -viewport->height() / 2, 0, viewport->height() / 2);
    }
    // Finds the first item that starts below the top edge and steps back one, to the item that
    // crosses the edge. With tops 0, 38 and 132 and a shown part from 50 to 100, `begin` is 1 and
    // `end` is 2, so just the item at 38 is placed. The final entry is left out of the search
    // because it is no item.
    const auto first = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, shown.top());
    const size_t begin = first == m_tops.cbegin() ? 0 : size_t(first - m_tops.cbegin()) - 1;
    const size_t end = size_t(
        std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, shown.bottom()) - m_tops.cbegin());

    // A card that stays on screen keeps its session.
    QHash<QUuid, SessionCardView *> previous;
    // isVisibleTo asks about the card relative to the list, so cards in use are still recognised
    // while the list itself is hidden.
    QList<SessionCardView *> freeCards;
    for (SessionCardView *card : std::as_const(m_cards)) {
        if (card->isVisibleTo(this))
            previous.insert(card->sessionID(), card);
        else
            freeCards.append(card);
    }
    // Cards to keep are claimed for the whole range before any is handed out. Otherwise an early
    // row could take the card of a session further down.
    QList<SessionCardView *> kept;
    for (size_t index = begin; index < end && index < m_items.size(); ++index) {
        if (!m_items[index].heading) {
            // take removes the match, so what remains in `previous` has left the range and can be
            // given to other rows.
            if (SessionCardView *card = previous.take(m_items[index].row.session.id))
                kept.append(card);
        }
    }
    for (SessionCardView *card : std::as_const(previous))
        freeCards.append(card);

    qsizetype headingsUsed = 0;
    for (size_t index = begin; index < end && index < m_items.size(); ++index) {
        const Item &item = m_items[index];
        // The distance to the next top includes the spacing, except after the last item. With the
        // tops 38, 132 and the height 212, both cards come out 80 high: 132 - 38 - 14 and 212 -
        // 132.
        const QRect place(0, m_tops[index], width(),
            m_tops[index + 1] - m_tops[index] - (index + 1 < m_items.size() ? sectionSpacing : 0));
        if (item.heading) {
            // Headings are reused by position and get their text on each pass; a new label is made
            // only when the range holds more headings than ever before.
            if (headingsUsed == m_headings.size()) {
                auto *heading = new QLabel(this);
                heading->setObjectName(QStringLiteral("sessions.heading"));
                heading->setTextFormat(Qt::PlainText);
                heading->setFont(headlineFont(font()));
                heading->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
                m_headings.append(heading);
            }
            QLabel *heading = m_headings[headingsUsed++];
            heading->setText(item.title);
            heading->setGeometry(place);
            heading->show();
            continue;
        }
        const QUuid &id = item.row.session.id;
        SessionCardView *card = nullptr;
        for (SessionCardView *each : std::as_const(kept)) {
            if (each->sessionID() == id)
                card = each;
        }
        // A free card is reused before a new one is made, so the pool grows only when the range
        // needs more cards than exist.
        if (!card && !freeCards.isEmpty())
            card = freeCards.takeFirst();
        if (!card) {
            card = new SessionCardView(m_registry, m_formatters, m_actions, this);
            m_cards.append(card);
        }
        card->setGeometry(place);
        card->showSession(id, item.row.ancestry);
    }
    for (qsizetype index = headingsUsed; index < m_headings.size(); ++index)
        m_headings[index]->hide();
    // Spare cards stay in `m_cards`, and being hidden marks them as free for the next pass.
    for (SessionCardView *card : std::as_const(freeCards))
        card->hide();
}

void SessionCardList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the width affects the offsets. The height is set by layoutItems itself, so reacting to
    // it would repeat the layout for nothing.
    if (width() != m_laidOutWidth)
        layoutItems();
    placeWidgets();
}

// Lines above the list can wrap or disappear and shift it without any scrolling, which changes the
// rows in the viewport.
void SessionCardList::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placeWidgets();
}

bool SessionCardList::eventFilter(QObject *watched, QEvent *event)
{
    // A taller or shorter viewport shows other rows while the list keeps its own size, so no
    // resize event of the list would tell. The event is only observed and goes on to the viewport.
    if (watched == m_viewport.data() && event->type() == QEvent::Resize)
        placeWidgets();
    return QWidget::eventFilter(watched, event);
}

SessionsSectionView::SessionsSectionView(DocumentRegistry &registry,
    OrganizerNavigation &navigation, OrganizerState &state, SessionsSectionActions actions,
    QScrollArea *scrollArea, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_navigation(navigation)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("sessions.section"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(sectionSpacing);
    stack->addWidget(secondaryLine(sessionsIntroduction(), this));

    auto *searchRow = new QHBoxLayout;
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("sessions.query"));
    m_query->setPlaceholderText(tr("Find sessions by name or date"));
    m_query->setClearButtonEnabled(false);
    searchRow->addWidget(m_query, 1);
    auto *showLabel = new QLabel(tr("Show"), this);
    searchRow->addWidget(showLabel);
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("sessions.filter"));
    m_filter->setAccessibleName(tr("Show"));
    m_filter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Items are added in the order of `allSessionListFilters`, so an index in the box is an index
    // in that array. The activated handler and showNavigation both rely on this.
    for (SessionListFilter filter : allSessionListFilters)
        m_filter->addItem(rawValue(filter));
    showLabel->setBuddy(m_filter);
    searchRow->addWidget(m_filter);
    stack->addLayout(searchRow);

    auto *buttonRow = new QHBoxLayout;
    const auto addButton = [&](const QString &text, const char *name, std::function<void()> act) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [act = std::move(act)] {
            // An action the application left empty gives a button that does nothing; calling an
            // empty std::function would throw.
            if (act)
                act();
        });
        buttonRow->addWidget(button);
    };
    addButton(tr("New Session"), "sessions.new", m_actions.newSession);
    addButton(tr("Start a Session…"), "sessions.start", m_actions.startSession);
    addButton(
        tr("Put an Investigation Aside…"), "sessions.investigation", m_actions.investigationGuide);
    buttonRow->addStretch(1);
    stack->addLayout(buttonRow);

    m_noMatch = new QWidget(this);
    m_noMatch->setObjectName(QStringLiteral("sessions.noMatch"));
    auto *noMatch = new QVBoxLayout(m_noMatch);
    noMatch->setContentsMargins(0, 0, 0, 0);
    noMatch->setSpacing(sectionSpacing);
    noMatch->addWidget(secondaryLine(tr("No sessions match."), m_noMatch));
    auto *clear = new QPushButton(tr("Clear Filters"), m_noMatch);
    clear->setObjectName(QStringLiteral("sessions.clearFilters"));
    clear->setAutoDefault(false);
    noMatch->addWidget(clear, 0, Qt::AlignLeft);
    stack->addWidget(m_noMatch);

    SessionCardActions cardActions = m_actions.cards;
    // Replaces whatever rename action was passed in, so renaming goes through the organizer's
    // state. The pointer is kept by the cards, so the state must outlive them.
    cardActions.rename = [state = &state](const VantrelSession &session, bool moving) {
        state->beginRename(session, moving);
    };
    m_cards = new SessionCardList(registry, std::move(cardActions), scrollArea, this);
    stack->addWidget(m_cards);

    // textEdited and activated report only what the user does. showNavigation can therefore set
    // the text and the index without sending them back to the navigation.
    connect(m_query, &QLineEdit::textEdited, this,
        [this](const QString &text) { editSessionQuery(m_navigation, text); });
    connect(m_filter, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(allSessionListFilters.size()))
            m_navigation.setSessionFilter(allSessionListFilters[size_t(index)]);
    });
    connect(clear, &QPushButton::clicked, this, [this] { clearSessionFilters(m_navigation); });
    connect(&navigation, &OrganizerNavigation::sessionQueryChanged, this, [this] {
        showNavigation();
        rebuild();
    });
    connect(&navigation, &OrganizerNavigation::sessionFilterChanged, this, [this] {
        showNavigation();
        rebuild();
    });
    connect(&registry, &DocumentRegistry::libraryChanged, this, &SessionsSectionView::rebuild);
    showNavigation();
    rebuild();
}

void SessionsSectionView::showNavigation()
{
    // The field shows what the navigation kept, the cut paste included.
    if (m_query->text() != m_navigation.sessionQuery()) {
        // setText moves the cursor to the end, so its place is kept and cut to the new length. If
        // 200 of 300 pasted characters are kept, a cursor at 300 lands at 200. The comparison
        // above leaves the field alone during ordinary typing.
        const int cursor = m_query->cursorPosition();
        m_query->setText(m_navigation.sessionQuery());
        m_query->setCursorPosition(std::min(cursor, int(m_navigation.sessionQuery().size())));
    }
    const auto index = std::find(
        allSessionListFilters.cbegin(), allSessionListFilters.cend(), m_navigation.sessionFilter());
    m_filter->setCurrentIndex(int(index - allSessionListFilters.cbegin()));
}

void SessionsSectionView::rebuild()
{
    const QList<SessionListSection> sections
        = organizerSessionSections(m_registry.library(), m_navigation);
    m_noMatch->setVisible(sections.isEmpty());
    m_cards->setVisible(!sections.isEmpty());
    // An empty list is passed on as well, so the old items are dropped and their cards hidden.
    m_cards->setSections(sections);
}

} // namespace vantrel
