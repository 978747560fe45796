// A saved View over a session also finds the documents that another
// computer's windows of that session hold, once they are in this library's
// sync journal: opened from Search & Views (menu item and shortcut).
#include "journeys/Journey.h"

#include "platform/Uuid.h"
#include "records/RecoveryWindow.h"
#include "searchmodel/LiveSearchView.h"
#include "store/RecoveryStore.h"
#include "support/SyncFixtures.h"
#include "syncmodel/SyncTab.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kTripView = QStringLiteral("Trip notes");

// A library bound to a sync account: a session "Trip" with a window of
// this computer holding one note, another computer's window of that session
// holding a second, a third note in no session, and a View over the session
// searching for "harbour", which each note holds a different number of times.
void stageSyncedSession(const QString &dataRoot)
{
    RecoveryStore store(dataRoot);
    store.transaction(
        [&] { store.setMetadataValue(QStringLiteral("syncSettings"), test::boundSyncSettings()); });

    const auto note = [&](const QString &text) {
        RecoveryDocument document;
        document.createdAt = QDateTime::currentDateTimeUtc();
        document.updatedAt = document.createdAt;
        return store.transaction(
            [&] { return store.commitRevision(document, text, document.createdAt); });
    };
    const RecoveryDocument home = note(QStringLiteral("Home\nnotes kept at home"));
    const RecoveryDocument laptop = note(QStringLiteral("Laptop harbour\nthe harbour from afar"));
    note(QStringLiteral("Elsewhere harbour\na harbour in no session: harbour, harbour"));

    SessionLibrary library;
    VantrelSession trip;
    trip.name = QStringLiteral("Trip");
    RecoveryWindow window;
    window.documents = {home.id};
    trip.windows = {window};
    library.sessions.append(trip);
    store.saveLibraryTransaction(library);

    SyncObject other = test::objectOf(QStringLiteral("window"), newUuid(),
        {{QStringLiteral("session"),
            {test::atomOf(test::valueOf(trip.id), 1, test::otherDevice())}}});
    other.fields.insert(QStringLiteral("tab/") + uuidString(laptop.id),
        {test::atomOf(test::valueOf(SyncTab {newUuid(), 0}), 1, test::otherDevice())});
    store.transaction([&] { store.writeSyncObject(other, false); });

    TextSearchRule rule;
    rule.query = QStringLiteral("harbour");
    rule.scope = TextSearchScope {TextScopeKind::session, trip.id};
    store.saveSearchView(LiveSearchView::create(kTripView, rule, false));
}

TEST(SyncedScopeJourney, ASessionViewListsTheDocumentAnotherComputersWindowHolds)
{
    const QList<Way> ways
        = menuItemAndShortcut({QStringLiteral("Find"), QStringLiteral("Search & Views…")},
            QStringLiteral("Ctrl+Shift+F"));
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey(Journey::Deferred::launch);
        stageSyncedSession(journey.dataRoot());
        journey.launch();
        way.open(journey);
        ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel")), nullptr)
            << journey.shownTitles().join(u'|').toStdString();

        ASSERT_TRUE(
            journey.waitUntil([&] { return journey.buttonEnabled(kTripView).has_value(); }));
        ASSERT_TRUE(journey.clickButton(kTripView));
        QWidget *view = journey.waitForWindowTitled(QStringLiteral("View: Trip notes — Vantrel"));
        ASSERT_NE(view, nullptr) << journey.shownTitles().join(u'|').toStdString();

        // Two matches in the other computer's note; the four of the note in
        // no session stay out, and this computer's note has none.
        const auto shown = [&] { return journey.visibleTexts(view); };
        EXPECT_TRUE(journey.waitUntil([&] {
            return shown().contains(
                QStringLiteral("2 matches in 1 document · Complete for local content"));
        })) << shown().join(u'|').toStdString();
    }
}

} // namespace
} // namespace vantrel::journey
