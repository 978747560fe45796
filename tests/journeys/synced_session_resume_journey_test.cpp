// A closed session resumed from Search & Views (menu item and shortcut)
// opens with the windows other computers gave it: its window gained a
// second tab elsewhere, and that change waits in this library's sync
// journal.
#include "journeys/Journey.h"

#include "platform/Uuid.h"
#include "store/RecoveryStore.h"
#include "support/SyncFixtures.h"
#include "syncmodel/SyncTab.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// A library bound to a sync account with an open session "Home" and a
// closed session "Trip", whose one window holds "Lighthouse log" here;
// another computer added "Packing list" to that window.
void stageClosedSyncedSession(const QString &dataRoot)
{
    RecoveryStore store(dataRoot);
    // Commits one document with its text as a revision, in a transaction of its own, and returns
    // the stored record, whose id the windows and sync objects below are built from.
    const auto note = [&](const QString &text) {
        RecoveryDocument document;
        // The title is set here because nobody types this text: "Lighthouse log\nthe keeper's
        // harbour" gives "Lighthouse log", which the test later looks for in the resumed window.
        document.title = text.section(u'\n', 0, 0);
        document.createdAt = QDateTime::currentDateTimeUtc();
        document.updatedAt = document.createdAt;
        return store.transaction(
            [&] { return store.commitRevision(document, text, document.createdAt); });
    };
    const RecoveryDocument home = note(QStringLiteral("Home notes\nnothing to find here"));
    // Of the three notes only this one contains "keeper", so the search can give exactly one match
    // in one document.
    const RecoveryDocument log = note(QStringLiteral("Lighthouse log\nthe keeper's harbour"));
    // No window of the library saved below holds this note. Only the sync object names it as a
    // tab, so seeing it after the resume proves that the journal was read.
    const RecoveryDocument packing = note(QStringLiteral("Packing list\nrope and lamps"));

    SessionLibrary library;
    VantrelSession homeSession;
    homeSession.name = QStringLiteral("Home");
    RecoveryWindow homeWindow;
    homeWindow.documents = {home.id};
    homeWindow.sessionID = homeSession.id;
    homeSession.windows = {homeWindow};
    VantrelSession trip;
    trip.name = QStringLiteral("Trip");
    // Both the session and its window are marked closed, so that the session has to be resumed
    // before its tabs can be seen.
    trip.isOpen = false;
    RecoveryWindow tripWindow;
    tripWindow.documents = {log.id};
    tripWindow.sessionID = trip.id;
    tripWindow.isOpen = false;
    // Must run after the documents are set and before the window is copied into the session: the
    // sync object below reads the log's tab id from here, and the saved library has to hold the
    // same one.
    tripWindow.normalizeTabIDs();
    trip.windows = {tripWindow};
    library.sessions = {homeSession, trip};
    library.activeSessionID = homeSession.id;
    store.saveLibraryTransaction(library);
    // Only the Home window goes into this list; Trip's closed window is stored through the library
    // alone.
    store.transaction([&] { store.replaceWindows({homeWindow}); });

    // The other computer's objects of the session and its window.
    const auto atom = [](const QByteArray &value) {
        return test::atomOf(value, 1, test::otherDevice());
    };
    const QByteArray yes = QByteArrayLiteral("true");
    // Uses the id of the local session, and below that of the local window, so that the objects
    // describe the same things as the saved library and not a second "Trip".
    SyncObject session = test::objectOf(QStringLiteral("session"), trip.id,
        {{QStringLiteral("name"), {atom(test::valueOf(QStringLiteral("Trip")))}},
            {QStringLiteral("created"), {atom(test::valueOf(trip.createdAt))}},
            {QStringLiteral("window/") + uuidString(tripWindow.id), {atom(yes)}},
            {QStringLiteral("exists"), {atom(yes)}}});
    // The log keeps its local tab id with the number 0, while the packing list gets a fresh id
    // with the number 1, as this computer has no tab for it.
    SyncObject window = test::objectOf(QStringLiteral("window"), tripWindow.id,
        {{QStringLiteral("session"), {atom(test::valueOf(trip.id))}},
            {QStringLiteral("tab/") + uuidString(log.id),
                {atom(test::valueOf(SyncTab {tripWindow.tabIDs->value(log.id), 0}))}},
            {QStringLiteral("tab/") + uuidString(packing.id),
                {atom(test::valueOf(SyncTab {newUuid(), 1}))}},
            {QStringLiteral("exists"), {atom(yes)}}});
    store.transaction([&] {
        store.writeSyncObject(session, false);
        store.writeSyncObject(window, false);
        store.setMetadataValue(QStringLiteral("syncSettings"), test::boundSyncSettings());
    });
}

TEST(SyncedSessionResumeJourney, AResumedSessionShowsTheTabAnotherComputerAdded)
{
    const QList<Way> ways
        = menuItemAndShortcut({QStringLiteral("Find"), QStringLiteral("Search & Views…")},
            QStringLiteral("Ctrl+Shift+F"));
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        // The launch is deferred so that the library and its journal are complete before the
        // program first opens them.
        Journey journey(Journey::Deferred::launch);
        stageClosedSyncedSession(journey.dataRoot());
        journey.launch();
        ASSERT_TRUE(journey.waitForText(QStringLiteral("Home notes")));
        way.open(journey);
        QWidget *search = journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel"));
        ASSERT_NE(search, nullptr) << journey.shownTitles().join(u'|').toStdString();
        // The line break at the end submits the query.
        journey.type(QStringLiteral("keeper\n"));
        ASSERT_TRUE(journey.waitForText(
            QStringLiteral("1 match in 1 document · Complete for local content")))
            << journey.visibleTexts(search).join(u'|').toStdString();
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));

        // The label goes on after the opening quotation mark, so the button is found by its
        // beginning and then clicked by its whole text.
        QString resume;
        ASSERT_TRUE(journey.waitUntil([&] {
            for (const QString &text : journey.visibleTexts(search)) {
                if (text.startsWith(QStringLiteral("Resume “")))
                    resume = text;
            }
            return !resume.isEmpty();
        })) << journey.visibleTexts(search).join(u'|').toStdString();
        ASSERT_TRUE(journey.clickButton(resume));

        // The session's window opens with both tabs, the match's shown.
        ASSERT_TRUE(journey.waitUntil([&] {
            // The search window can still be the active one, or none may be, while the session's
            // window opens; both cases mean waiting on.
            QWidget *active = journey.activeWindow();
            if (!active || active == search)
                return false;
            const QStringList texts = journey.visibleTexts(active);
            return texts.contains(QStringLiteral("Lighthouse log"))
                && texts.contains(QStringLiteral("Packing list"));
        })) << journey.visibleTexts(journey.activeWindow()).join(u'|').toStdString();
        // The packing list does not contain the word, so this tells which of the two tabs is
        // selected.
        EXPECT_TRUE(journey.editorText().contains(QStringLiteral("keeper")));
    }
}

} // namespace
} // namespace vantrel::journey
