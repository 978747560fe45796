/*
 * Checks the list of recently closed items: the texts of its rows and the reopening of one. The
 * row tests fill a SessionLibrary by hand and format dates with a fixed locale and time zone. The
 * reopen tests close a window through a registry, which leaves an item in the list, then run the
 * operation that restores the window, drops the item and hands the window's id to a callback. When
 * the store fails, the item has to stay and the callback must not run.
 */
#include "organizer/model/RecentlyClosedRows.h"

#include "library/model/VantrelSession.h"
#include "platform/DateFormatting.h"
#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"

#include "support/QtPrinting.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::runFallible;

const QString kUnavailableDestination
    = QStringLiteral("Original session unavailable · Uses the current session, or creates one.");

// Locale and zone are fixed so that the expected texts do not depend on the settings of the
// machine running the test.
DateFormatter utcDates()
{
    return DateFormatter(DateFormatStyle::mediumForm, DateFormatStyle::shortForm,
        QLocale(QStringLiteral("en_US")), QTimeZone::utc());
}

ClosedVantrelItem closedItem(
    const QString &title, const QUuid &sessionID, const QUuid &windowID, const QDateTime &closedAt)
{
    // The item's own id is not set here. The row test relies on items having different ids, even
    // when title, session and window are the same.
    ClosedVantrelItem item;
    item.title = title;
    item.sessionID = sessionID;
    item.window.id = windowID;
    item.closedAt = closedAt;
    return item;
}

TEST(RecentlyClosedRowsTable, EachItemReadsItsTitleTimeAndWhereItComesBack)
{
    const QDateTime created(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
    const QDateTime closed(QDate(2026, 3, 5), QTime(15, 4), QTimeZone::utc());
    VantrelSession research;
    research.name = QStringLiteral("Research");
    research.isOpen = false;
    VantrelSession unnamed;
    unnamed.createdAt = created;
    unnamed.isOpen = true;
    SessionLibrary library;
    // The list holds copies with the same ids, so research.id and unnamed.id can still be used
    // below to point items at them.
    library.sessions = {research, unnamed};
    // Shared by the two "Notes" items, which stand for one window closed twice, an hour apart.
    const QUuid sameWindow = newUuid();
    const QUuid deletedSession = newUuid();
    library.recentlyClosed = {
        closedItem(QStringLiteral("Deleted session's"), deletedSession, newUuid(), closed),
        closedItem(QStringLiteral("Notes"), research.id, sameWindow, closed),
        closedItem(QStringLiteral("Unnamed's"), unnamed.id, newUuid(), closed),
        closedItem(QStringLiteral("Notes"), research.id, sameWindow, closed.addSecs(-3600)),
    };

    const QList<RecentlyClosedRow> rows = recentlyClosedRows(library, utcDates());
    // Guards the indexing below: expected has four entries, in the order of the library's list.
    ASSERT_EQ(rows.size(), 4);
    const struct
    {
        QString title;
        QString destination;
    } expected[] = {
        {"Deleted session's", kUnavailableDestination},
        // A closed session takes it back as an open one would.
        {"Notes", "Reopens in Research"},
        // An unnamed session is named by its creation date and time.
        {"Unnamed's", "Reopens in Session · " + utcDates().format(created)},
        {"Notes", "Reopens in Research"},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].itemID, library.recentlyClosed[i].id);
        EXPECT_EQ(rows[i].title, expected[i].title);
        EXPECT_EQ(rows[i].destinationText, expected[i].destination);
        // Built from the item's id and not the window's, which would be the same for both "Notes"
        // rows. The upper-casing applies to the id alone and leaves the prefix in lower case.
        EXPECT_EQ(rows[i].destinationName,
            "closed.destination."
                + library.recentlyClosed[i].id.toString(QUuid::WithoutBraces).toUpper());
    }
    // The expected text for this row came from the same formatter as the row itself, so a literal
    // date is checked as well. The closing time is 15:04 UTC, which reads 3:04 in this locale.
    EXPECT_TRUE(rows[2].destinationText.contains(QStringLiteral("Mar 2, 2026")));
    EXPECT_TRUE(rows[0].closedAtText.startsWith(QStringLiteral("Mar 5, 2026")));
    EXPECT_TRUE(rows[0].closedAtText.contains(QStringLiteral("3:04")));
    // Two closings of one window are two rows that never share a name.
    EXPECT_NE(rows[1].destinationName, rows[3].destinationName);

    // The first session with the id names the destination.
    VantrelSession repeated = research;
    repeated.name = QStringLiteral("Later copy");
    library.sessions.append(repeated);
    EXPECT_EQ(recentlyClosedRows(library, utcDates())[1].destinationText,
        QStringLiteral("Reopens in Research"));
}

TEST(RecentlyClosedRowsTable, AnEmptyListHasNoRows)
{
    EXPECT_TRUE(recentlyClosedRows(SessionLibrary {}, utcDates()).isEmpty());
    EXPECT_EQ(nothingRecentlyClosedText(), QStringLiteral("Nothing recently closed."));
    EXPECT_TRUE(recentlyClosedExplanation().startsWith(
        QStringLiteral("Closing a tab or window removes it from its session's arrangement")));
}

// ---- Reopen, through the registry.

struct ReopenFixture
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // The window ids passed to the callback, in the order of the calls. An empty list means
    // nothing was presented.
    QList<QUuid> presented;

    std::function<void(const QUuid &)> present()
    {
        // Refers to this fixture, so the fixture has to outlive any operation that was given the
        // callback.
        return [this](const QUuid &windowID) { presented.append(windowID); };
    }
    QUuid onlyItem() const
    {
        EXPECT_EQ(registry.library().recentlyClosed.size(), 1);
        // The expectation above does not stop the test when it fails. value(0) then returns a
        // default item where indexing an empty list would be out of range.
        return registry.library().recentlyClosed.value(0).id;
    }
};

TEST(RecentlyClosedReopen, BringsTheWindowBackAndPresentsIt)
{
    ReopenFixture f;
    // A copy made before the window is closed, kept to compare its documents with those of the
    // restored window.
    const RecoveryWindow window = test::windowWithDocuments(f.open, 2);
    runFallible(f.registry.closeWindow(window.id));
    ASSERT_EQ(test::liveWindow(f.registry, window.id), nullptr);
    const QUuid item = f.onlyItem();

    runFallible(reopenClosedItemOperation(&f.registry, item, f.present())());
    EXPECT_EQ(f.presented, QList<QUuid> {window.id});
    const RecoveryWindow *back = test::liveWindow(f.registry, window.id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->documents, window.documents);
    // Reopening the last item leaves an empty list.
    EXPECT_TRUE(f.registry.library().recentlyClosed.isEmpty());
    EXPECT_TRUE(recentlyClosedRows(f.registry.library(), utcDates()).isEmpty());

    // An item that is gone presents nothing.
    runFallible(reopenClosedItemOperation(&f.registry, item, f.present())());
    EXPECT_EQ(f.presented.size(), 1);
}

TEST(RecentlyClosedReopen, AFailingStoreKeepsTheItemAndPresentsNothing)
{
    ReopenFixture f;
    const RecoveryWindow window = test::windowWithDocuments(f.open, 1);
    runFallible(f.registry.closeWindow(window.id));
    const QUuid item = f.onlyItem();

    test::CommitFailure failure(f.open.store());
    failure.set(true);
    // The exception alone is not enough: the lines below check that the callback did not run, the
    // item is still listed and the window is still closed.
    EXPECT_ANY_THROW(test::runTask(reopenClosedItemOperation(&f.registry, item, f.present())()));
    EXPECT_TRUE(f.presented.isEmpty());
    EXPECT_EQ(f.onlyItem(), item);
    EXPECT_EQ(test::liveWindow(f.registry, window.id), nullptr);

    failure.set(false);
    // The same item id works once the store does, so the failed attempt did not use it up.
    runFallible(reopenClosedItemOperation(&f.registry, item, f.present())());
    EXPECT_EQ(f.presented, QList<QUuid> {window.id});
}

} // namespace
} // namespace vantrel
