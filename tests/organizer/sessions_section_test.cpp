/*
 * Drives the sessions list as a shown widget and checks what a person would read, see and click. A
 * fixture seeds a registry with the given sessions, then builds the section over that registry, a
 * navigation object and a state object, with its commands replaced by lambdas that append words to
 * a list. The tests change the registry or the navigation, or act on child widgets found by object
 * name, and read the outcome from the cards and the recorded words. Layout is completed by posted
 * events, so a test that has changed the query or filter waits for settled() before it asks which
 * cards are in view.
 */
#include "organizer/SessionCardView.h"
#include "organizer/SessionsSectionView.h"
#include "organizer/model/OrganizerNavigation.h"
#include "organizer/model/OrganizerState.h"

#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"

#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;

// The section alone in a scroll area, its buttons recorded.
struct SectionFixture
{
    // Declaration order matters here: `registry` refers into `open`, and `state` is built from
    // `navigation`. Destruction runs backwards, so `area` takes the section down while the
    // registry, the navigation and `calls` still exist.
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    OrganizerNavigation navigation {QStringLiteral("Sessions")};
    OrganizerState state {navigation};
    QStringList calls;
    QScrollArea area;
    SessionsSectionView *section = nullptr;

    explicit SectionFixture(const QList<VantrelSession> &sessions, QSize size = {620, 560})
    {
        // The library is filled before the section is built, so the first list is already made
        // from these sessions. Clearing the active and recent ids leaves none that points outside
        // the given list.
        registry.modifyLibrary([&](SessionLibrary &library) {
            library.sessions = sessions;
            library.activeSessionID.reset();
            library.recentSessionIDs.reset();
        });
        SessionsSectionActions actions;
        // The lambdas keep `this`, so a fixture has to stay where it was built; the tests hold it
        // as a local and never copy it.
        actions.cards.show
            = [this](QUuid id) { calls.append(QStringLiteral("show ") + uuidString(id)); };
        actions.cards.close
            = [this](QUuid id) { calls.append(QStringLiteral("close ") + uuidString(id)); };
        actions.newSession = [this] { calls.append(QStringLiteral("new")); };
        actions.startSession = [this] { calls.append(QStringLiteral("start")); };
        actions.investigationGuide = [this] { calls.append(QStringLiteral("guide")); };
        area.setWidgetResizable(true);
        section = new SessionsSectionView(
            registry, navigation, state, std::move(actions), &area, nullptr);
        // From here the scroll area owns the section, so nothing in the fixture deletes it. With
        // the resizable flag set above, the area also stretches a short section to the viewport,
        // which settled() counts on.
        area.setWidget(section);
        area.resize(size);
        area.show();
        // An EXPECT, because a fatal gtest assertion cannot be used in a constructor.
        EXPECT_TRUE(settled());
    }

    // The scroll area has given the section the height its list asks for and
    // the section has placed the list, once the layout requests posted for
    // them are handled.
    bool settled()
    {
        // With a viewport 560 high, a section that hints 300 must become 560 and one that hints
        // 9000 must become 9000. QRect::bottom() is the last row inside the rectangle, so a list
        // ending exactly at the section's edge passes. A hidden list, as when nothing matches, has
        // no place to check.
        return test::waitUntil([&] {
            const QWidget *cards = section->cards();
            return section->height()
                == std::max(area.viewport()->height(), section->sizeHint().height())
                && (cards->isHidden() || cards->geometry().bottom() < section->height());
        });
    }

    // The cards a person can see: shown and inside the viewport.
    QList<SessionCardView *> cardsInView() const
    {
        QList<SessionCardView *> shown;
        const QRect viewport = area.viewport()->rect();
        for (SessionCardView *card : section->cards()->cardWidgets()) {
            // isVisible() stays true for a card scrolled out of sight, so its place is mapped into
            // the viewport and tested for overlap. A card 90 high at y = -30 counts as in view; at
            // y = -90 it does not.
            const QRect place(card->mapTo(area.viewport(), QPoint(0, 0)), card->size());
            if (card->isVisible() && viewport.intersects(place))
                shown.append(card);
        }
        return shown;
    }
    SessionCardView *card(const QUuid &id) const
    {
        // Cards are found by the session id in their object name, so the result is null when no
        // card currently carries that id. That is normal for a session far from the viewport.
        return section->findChild<SessionCardView *>(
            QStringLiteral("session.card.") + uuidString(id));
    }
    bool shows(const QString &name) const
    {
        // isVisibleTo() judges the widget relative to the section, so being scrolled away does not
        // matter. A name that finds nothing gives false, the same as a hidden widget.
        auto *widget = section->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(section);
    }
};

// The fixed creation time makes the date on a card predictable, "Mar 2, 2026". With `tabs` at 0
// the session gets no window at all rather than an empty one, so its card reads "0 windows · 0
// tabs".
VantrelSession session(const QString &name, bool open = true, int tabs = 1)
{
    VantrelSession made;
    made.name = name;
    made.isOpen = open;
    made.createdAt = QDateTime(QDate(2026, 3, 2), QTime(15, 0), QTimeZone::utc());
    if (tabs > 0) {
        RecoveryWindow window;
        for (int index = 0; index < tabs; ++index)
            window.documents.append(newUuid());
        made.windows.append(window);
    }
    return made;
}

// Gathers labels first and buttons after them, which is not the order on screen, so callers sort
// the result or look for one entry. Labels without text are skipped; hidden parts of the card are
// left out.
QStringList shownTexts(const QWidget *card)
{
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>()) {
        if (label->isVisibleTo(card) && !label->text().isEmpty())
            texts.append(label->text());
    }
    for (const QPushButton *button : card->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(card))
            texts.append(button->text());
    }
    return texts;
}

TEST(SessionsSectionView, FiveThousandSessionsMakeOnlyTheCardsNearTheViewport)
{
    QList<VantrelSession> sessions;
    for (int index = 0; index < 5000; ++index) {
        // Every third session, from 0 on, is closed, and each is a minute older than the one
        // before, so the last is 299,940 seconds older than the first. Sessions 1, 6, 11 and so on
        // nest in session 0; the remainder test is first met at 1, when the list already has an
        // entry. Sessions 4998 and 4999, used below, stay at the top level.
        VantrelSession made = session(QStringLiteral("Session %1").arg(index), index % 3 != 0, 1);
        made.createdAt = made.createdAt.addSecs(-60 * index);
        if (index % 5 == 1)
            made.parentID = sessions.first().id;
        sessions.append(made);
    }
    SectionFixture f(sessions);
    const qsizetype made = f.section->cards()->cardWidgets().size();
    EXPECT_GT(f.cardsInView().size(), 0);
    EXPECT_LT(made, 40) << "cards made for 5,000 sessions";
    // The whole list is as tall as its rows, without widgets for them.
    EXPECT_GT(f.section->cards()->height(), 5000 * 60);

    // Scrolled to the end: the last sessions show, in reused cards.
    QScrollBar *bar = f.area.verticalScrollBar();
    // Nothing waits between this scroll and the checks below, so the section has to rebind its
    // cards while the scroll bar reports the new value.
    bar->setValue(bar->maximum());
    // Allowing four cards more than at the top still proves that a jump past thousands of rows did
    // not leave cards behind.
    EXPECT_LE(f.section->cards()->cardWidgets().size(), made + 4);
    // All Sessions, newest first: the oldest is the last card.
    SessionCardView *last = f.card(sessions.last().id);
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(f.cardsInView().contains(last));
    EXPECT_TRUE(shownTexts(last).contains(QStringLiteral("Session 4999")));
    // The click shows that a reused card has changed its command along with its text: it must
    // report the id of session 4999, not that of a session it drew before.
    click(last->findChild<QPushButton *>(QStringLiteral("session.card.show")));
    EXPECT_EQ(f.calls, QStringList {QStringLiteral("show ") + uuidString(sessions.last().id)});
    // Each card in view sits at its own row.
    for (SessionCardView *card : f.cardsInView())
        EXPECT_EQ(card->y(), f.section->cards()->rowTop(card->sessionID()));

    // A query rebuilds the list at once: one card.
    f.navigation.setSessionQuery(QStringLiteral("Session 4998"));
    // One row replaces thousands, so the section shrinks and the scroll position moves with it.
    // Positions are worth reading once that layout is done.
    ASSERT_TRUE(f.settled());
    ASSERT_EQ(f.cardsInView().size(), 1);
    EXPECT_EQ(f.cardsInView().first()->sessionID(), sessions[4998].id);
}

TEST(SessionsSectionView, CardsReadCountsNestingAndOpenStateAndAGoneSessionShowsNothing)
{
    // The order of these two is relied on below: Nested is reached as sessions[1], and
    // removeFirst() drops Top.
    VantrelSession top = session(QStringLiteral("Top"), true, 1);
    VantrelSession nested = session(QStringLiteral("Nested"), false, 0);
    nested.parentID = top.id;
    SectionFixture f({top, nested});
    const struct
    {
        QUuid id;
        QStringList texts;
    } cases[] = {
        {top.id,
            {"Top", "Open", "Mar 2, 2026 · 1 window · 1 tab",
                "Close Session keeps these windows and tabs together, including their search "
                "membership.",
                "Show", "Rename…", "Move into Session…", "Close Session"}},
        {nested.id,
            {"Nested", "Closed", "Inside Top", "Mar 2, 2026 · 0 windows · 0 tabs", "Reopen",
                "Rename…", "Move into Session…"}},
    };
    // The complete sets of texts are compared, so an extra button fails as surely as a missing
    // one. Both sides are sorted because shownTexts() does not follow the order on screen.
    for (const auto &c : cases) {
        SessionCardView *card = f.card(c.id);
        ASSERT_NE(card, nullptr);
        QStringList texts = shownTexts(card);
        QStringList expected = c.texts;
        texts.sort();
        expected.sort();
        EXPECT_EQ(texts, expected);
    }
    EXPECT_EQ(
        f.card(top.id)->findChild<QPushButton *>(QStringLiteral("session.card.close"))->toolTip(),
        QStringLiteral("Put these windows and nested sessions aside together. Their tabs, layout "
                       "and search membership are kept."));

    // Reopened elsewhere: the same card follows at once.
    f.registry.modifyLibrary([&](SessionLibrary &library) { library.sessions[1].isOpen = true; });
    // There is no wait after the registry change, so the card must be redrawn before
    // modifyLibrary() returns.
    EXPECT_TRUE(shownTexts(f.card(nested.id)).contains(QStringLiteral("Close Session")));
    EXPECT_TRUE(shownTexts(f.card(nested.id)).contains(QStringLiteral("Show")));

    // A card whose session went meanwhile draws nothing.
    SessionCardView *card = f.card(top.id);
    // The card is fetched before its session is removed, because afterwards a lookup by that id
    // need not find it. Asking it to show the id again then meets a session the registry no longer
    // has.
    f.registry.modifyLibrary([&](SessionLibrary &library) { library.sessions.removeFirst(); });
    card->showSession(top.id, QString());
    EXPECT_FALSE(card->isVisibleTo(f.section));
    EXPECT_FALSE(card->showsSession());
}

TEST(SessionsSectionView, APasteKeeps512CharactersAndNoMatchOffersClearFilters)
{
    SectionFixture f({session(QStringLiteral("Work")), session(QStringLiteral("Home"), false)});
    auto *query = f.section->findChild<QLineEdit *>(QStringLiteral("sessions.query"));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->placeholderText(), QStringLiteral("Find sessions by name or date"));
    QApplication::clipboard()->setText(QString(600, u'q'));
    query->setFocus();
    query->paste();
    // Of the 600 pasted characters the first 512 are kept and 88 dropped, and the field and the
    // navigation must agree on the result. A run of q matches neither Work nor Home, which brings
    // up the no-match message in place of the cards.
    EXPECT_EQ(f.navigation.sessionQuery(), QString(512, u'q'));
    EXPECT_EQ(query->text(), QString(512, u'q'));
    EXPECT_TRUE(f.shows(QStringLiteral("sessions.noMatch")));
    EXPECT_FALSE(f.shows(QStringLiteral("sessions.cards")));

    auto *filter = f.section->findChild<QComboBox *>(QStringLiteral("sessions.filter"));
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->count(), 3);
    EXPECT_EQ(filter->itemText(2), QStringLiteral("Closed"));
    filter->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user, so the test emits it to stand for that choice.
    emit filter->activated(2);
    EXPECT_EQ(f.navigation.sessionFilter(), SessionListFilter::closed);

    click(f.section->findChild<QPushButton *>(QStringLiteral("sessions.clearFilters")));
    EXPECT_EQ(query->text(), QString());
    EXPECT_EQ(filter->currentText(), QStringLiteral("All"));
    EXPECT_FALSE(f.shows(QStringLiteral("sessions.noMatch")));
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(f.cardsInView().size(), 2);

    // "Closed" alone: the closed session only.
    filter->setCurrentIndex(2);
    emit filter->activated(2);
    ASSERT_TRUE(f.settled());
    ASSERT_EQ(f.cardsInView().size(), 1);
    EXPECT_TRUE(shownTexts(f.cardsInView().first()).contains(QStringLiteral("Home")));
}

TEST(SessionsSectionView, AnEmptyLibraryStillOffersClearFiltersAndTheButtonsRunTheirCommands)
{
    SectionFixture f({});
    EXPECT_TRUE(f.shows(QStringLiteral("sessions.noMatch")));
    click(f.section->findChild<QPushButton *>(QStringLiteral("sessions.clearFilters")));
    // With no sessions there is still nothing to list after clearing, so the message stays.
    EXPECT_TRUE(f.shows(QStringLiteral("sessions.noMatch")));
    for (const char *name : {"sessions.new", "sessions.start", "sessions.investigation"})
        click(f.section->findChild<QPushButton *>(QString::fromLatin1(name)));
    // The exact list shows that each button ran its own command once, and that Clear Filters ran
    // none of them.
    EXPECT_EQ(f.calls, (QStringList {"new", "start", "guide"}));
}

} // namespace
} // namespace vantrel
