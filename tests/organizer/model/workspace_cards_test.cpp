/*
 * Checks the texts and flags of the cards that stand for workspaces. A small fixture holds the
 * sessions, one window and its documents; a test adds workspaces to its library, and the cards are
 * then built from the library, the membership summaries and a date formatter. The second test
 * leaves the summaries out to see what a card says without them.
 */
#include "organizer/model/WorkspaceCards.h"

#include "library/model/VantrelSession.h"
#include "platform/DateFormatting.h"
#include "platform/Uuid.h"
#include "records/RecoveryDocument.h"

#include "support/QtPrinting.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A library of one named and one unnamed session; the named one holds a
// window with two known documents.
struct CardLibrary
{
    SessionLibrary library;
    // Each new document brings its own id, which the window record below refers to.
    QList<RecoveryDocument> documents {RecoveryDocument(), RecoveryDocument()};
    QUuid named;
    QUuid unnamed;
    QUuid window;

    CardLibrary()
    {
        VantrelSession research;
        research.name = QStringLiteral("Research");
        RecoveryWindow record;
        // Both documents belong to the window, so a workspace that links it counts 2 documents.
        record.documents = {documents[0].id, documents[1].id};
        record.sessionID = research.id;
        // Appending stores a copy, so the record has to be filled in before this line.
        research.windows.append(record);
        VantrelSession plain;
        // A fixed creation time, as this session has no name and its title is made from the date.
        plain.createdAt = QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
        library.sessions = {research, plain};
        named = research.id;
        unnamed = plain.id;
        window = record.id;
    }

    // Works out the summaries anew at each call, so a test can change the workspaces first and
    // then ask for the cards.
    QList<WorkspaceCard> cards() const
    {
        // A fixed locale and zone keep the titles the same on every machine.
        const DateFormatter dates
            = sessionTitleDateFormatter(QLocale(QStringLiteral("en_US")), QTimeZone::utc());
        return workspaceCards(library, membershipSummaries(library, documents), dates);
    }
};

TEST(WorkspaceCards, OneCardPerWorkspaceInLibraryOrderWithItsTexts)
{
    CardLibrary f;
    // An id that no session in the library has.
    const QUuid gone = newUuid();
    const VantrelWorkspace linked {newUuid(), f.named, "Linked", true, {f.window}, {}};
    const VantrelWorkspace closed {newUuid(), f.unnamed, "Closed one", false, {}, {}};
    // One linked window stored in no session.
    const VantrelWorkspace dangling {newUuid(), gone, "", true, {newUuid()}, {}};
    f.library.workspaces = {linked, closed, dangling};

    const QList<WorkspaceCard> cards = f.cards();
    ASSERT_EQ(cards.size(), 3);
    // In the order of the library's workspaces, as the cards are compared by index. The dangling
    // one still counts its link, but says "available documents" because that window cannot be
    // found.
    const struct
    {
        QUuid id;
        QString name, state, summary;
        std::optional<QString> unavailable;
        bool hasSession;
        QString toggle;
    } expected[] = {
        {linked.id, "Linked", "Open", "1 window link · 0 tab links · 2 documents", std::nullopt,
            true, "Close Workspace"},
        {closed.id, "Closed one", "Closed", "0 window links · 0 tab links · 0 documents",
            std::nullopt, true, "Reopen Workspace"},
        {dangling.id, "", "Open", "1 window link · 0 tab links · 0 available documents",
            QStringLiteral("Unavailable here: 1 window link"), false, "Close Workspace"},
    };
    // The size was asserted above, so the index stays within both lists.
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const WorkspaceCard &card = cards[i];
        const auto &want = expected[i];
        SCOPED_TRACE(want.name.toStdString());
        EXPECT_EQ(card.id, want.id);
        EXPECT_EQ(card.name, want.name);
        // The flag and the text have to tell the same state.
        EXPECT_EQ(card.isOpen, want.state == u"Open");
        EXPECT_EQ(card.stateText, want.state);
        EXPECT_EQ(card.summaryText, want.summary);
        EXPECT_EQ(card.unavailableText, want.unavailable);
        // A workspace whose session is missing has no title at all, instead of a replacement text.
        EXPECT_EQ(card.sessionTitle.has_value(), want.hasSession);
        EXPECT_EQ(card.openToggleTitle, want.toggle);
    }
    EXPECT_EQ(cards[0].sessionTitle, QStringLiteral("Research"));
    // An unnamed session is titled by its creation.
    ASSERT_TRUE(cards[1].sessionTitle);
    EXPECT_TRUE(cards[1].sessionTitle->startsWith(QStringLiteral("Session · ")))
        << cards[1].sessionTitle->toStdString();
    // Only the year is checked, which leaves the exact form of the date to the formatter.
    EXPECT_TRUE(cards[1].sessionTitle->contains(QStringLiteral("2026")));
}

TEST(WorkspaceCards, AWorkspaceTheSummariesDoNotKnowCountsNothingAndNoWorkspacesGiveNoCards)
{
    CardLibrary f;
    // The library has sessions, but without workspaces there is nothing to make a card from.
    EXPECT_TRUE(f.cards().isEmpty());

    // Links the window with two documents, so the zeros below can only come from the missing
    // summary.
    f.library.workspaces = {VantrelWorkspace {newUuid(), f.named, "Late", true, {f.window}, {}}};
    const DateFormatter dates = sessionTitleDateFormatter();
    const QList<WorkspaceCard> cards = workspaceCards(f.library, {}, dates);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].summaryText, QStringLiteral("0 window links · 0 tab links · 0 documents"));
    // A missing summary counts as no links, not as unavailable ones.
    EXPECT_FALSE(cards[0].unavailableText);
}

} // namespace
} // namespace vantrel
