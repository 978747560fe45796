// The Sync section against the test sync server: switching sync on, "Sync
// Now", the scope controls, both confirmations, and versions made by two
// libraries reviewed, recovered and kept. The other computer is a second
// library in this process, synced by its own controller and engine. Each
// journey syncs in a zone of its own, since the server outlives the tests.
#include "journeys/Journey.h"
#include "journeys/SyncJourney.h"

#include "platform/AppInfo.h"
#include "platform/Uuid.h"
#include "searchmodel/LiveSearchView.h"
#include "store/RecoveryStore.h"
#include "sync/controller/SyncComputers.h"
#include "sync/server/PostgresTestServer.h"

#include <QWidget>

#include <algorithm>
#include <functional>

namespace vantrel::journey {
namespace {

using test::Computer;
using test::PostgresTestServer;

const QString kSettings = QStringLiteral("Vantrel Settings");
const QString kToggle = QStringLiteral("Sync with the sync server");
const QString kQueued = QStringLiteral("Changes queued for the sync server.");
const QString kSynced = QStringLiteral("Synced to the sync server");

// A journey on a library of its own zone, with this computer's sync server
// the test server (as "alice").
struct ServerJourney
{
    std::shared_ptr<PostgresTestServer> server = std::make_shared<PostgresTestServer>();
    QString zone = QStringLiteral("Vantrel.Journey.") + uuidString(newUuid());
    Journey journey {Journey::Deferred::launch};

    ServerJourney()
    {
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), zone);
        journey.useLibraryFolder(QStringLiteral("Sync-Test-") + zone);
    }
    ~ServerJourney() { AppInfo::clearOverrides(); }

    // Saved Views of these names in the library, before the start.
    void stageViews(const QStringList &names)
    {
        RecoveryStore store(journey.dataRoot());
        for (const QString &name : names) {
            TextSearchRule rule;
            rule.query = name.toLower();
            store.saveSearchView(LiveSearchView::create(name, rule, false));
        }
    }

    // Settings stored before the start: sync on, bound to `account`.
    void stageSyncOn(const QString &account)
    {
        RecoveryStore store(journey.dataRoot());
        SyncSettings settings;
        settings.enabled = true;
        settings.account = account;
        store.transaction(
            [&] { store.setMetadataValue(QStringLiteral("syncSettings"), settings); });
    }

    // Starts the program and types `text` into its first document.
    ::testing::AssertionResult launchWriting(const QString &text)
    {
        journey.launch();
        journey.type(text);
        if (!journey.waitUntilTextStored())
            return ::testing::AssertionFailure() << "the text was never stored";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult openSyncSection()
    {
        journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
        if (!journey.waitForWindowTitled(kSettings))
            return ::testing::AssertionFailure() << "no settings window";
        if (!journey.clickButton(QStringLiteral("Sync")))
            return ::testing::AssertionFailure() << "no Sync section";
        if (!journey.waitForText(kToggle))
            return ::testing::AssertionFailure() << "no sync panel";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult switchOn()
    {
        if (!journey.clickButton(kToggle))
            return ::testing::AssertionFailure() << "the switch";
        if (!journey.waitForText(kSynced, kCycleBound))
            return ::testing::AssertionFailure()
                << "never synced: " << journey.visibleTexts().join(u'|').toStdString();
        return ::testing::AssertionSuccess();
    }

    // Uses a control of the panel until `done` holds. The controls are
    // greyed out while a cycle runs (one starts shortly after each change):
    // a click or key then does nothing, and the person tries again once they
    // can be used.
    ::testing::AssertionResult useUntil(const std::function<::testing::AssertionResult()> &use,
        const std::function<bool()> &done, const QString &control)
    {
        const auto usable = [&] { return journey.buttonEnabled(kToggle) == true; };
        ::testing::AssertionResult last = ::testing::AssertionSuccess();
        for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
            if (!journey.waitUntil(usable))
                return ::testing::AssertionFailure() << "the panel stays greyed out";
            last = use();
            // The change is sent (the panel greys out meanwhile), or the
            // control was greyed out already.
            journey.waitUntil([&] { return done() || !usable(); });
            journey.waitUntil(usable);
        }
        if (!done())
            return ::testing::AssertionFailure()
                << "\"" << control.toStdString() << "\" stays as it was " << last.message();
        return ::testing::AssertionSuccess();
    }

    // Ticks or unticks the check box reading `text`.
    ::testing::AssertionResult tick(const QString &text, bool ticked)
    {
        return useUntil([&] { return journey.clickButton(text); },
            [&] { return journey.buttonTicked(text) == ticked; }, text);
    }

    // Ticks or unticks the shown row reading `row` with the keyboard, as a
    // person does after clicking it.
    ::testing::AssertionResult tickRow(const QString &row, bool ticked)
    {
        if (!journey.waitUntil([&] { return journey.rowTicked(row).has_value(); }))
            return ::testing::AssertionFailure() << "no row \"" << row.toStdString() << "\"";
        return useUntil(
            [&] {
                auto clicked = journey.clickRow(row);
                if (clicked)
                    journey.press(QKeySequence(Qt::Key_Space));
                return clicked;
            },
            [&] { return journey.rowTicked(row) == ticked; }, row);
    }

    // The program's message changes to `text` after "Sync Now".
    ::testing::AssertionResult syncNow(const QString &text = QString())
    {
        // A cycle of the last change may still run.
        if (!journey.waitUntil(
                [&] { return journey.buttonEnabled(QStringLiteral("Sync Now")) == true; }))
            return ::testing::AssertionFailure() << "Sync Now stays disabled";
        if (!journey.clickButton(QStringLiteral("Sync Now")))
            return ::testing::AssertionFailure() << "Sync Now";
        if (!journey.waitUntil(
                [&] { return journey.buttonEnabled(QStringLiteral("Sync Now")) == true; }))
            return ::testing::AssertionFailure() << "the cycle never ended";
        if (!text.isEmpty() && !journey.waitForText(text))
            return ::testing::AssertionFailure()
                << "no \"" << text.toStdString()
                << "\": " << journey.visibleTexts().join(u'|').toStdString();
        return ::testing::AssertionSuccess();
    }
};

TEST(SyncServerJourney, SwitchingOnSyncsAndSyncNowBringsWhatAnotherComputerStored)
{
    ServerJourney s;
    Journey &journey = s.journey;
    ASSERT_TRUE(s.launchWriting(QStringLiteral("Scope words")));
    ASSERT_TRUE(s.openSyncSection());
    ASSERT_TRUE(journey.clickButton(kToggle));
    EXPECT_TRUE(journey.waitForText(kQueued)) << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(kSynced, kCycleBound))
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_EQ(journey.buttonTicked(kToggle), true);
    EXPECT_TRUE(
        journey.visibleTexts().join(u'|').contains(QStringLiteral("Last completed sync: ")));

    // Another computer of the same account stores a document; Sync Now
    // brings it here.
    Computer other(s.server);
    other.sync();
    RecoveryDocument elsewhere;
    elsewhere.title = QStringLiteral("From elsewhere");
    elsewhere = test::commitText(
        other.open.store(), elsewhere, elsewhere.title, QDateTime::currentDateTimeUtc());
    other.open.registry->updateHeader(elsewhere);
    other.sync();
    ASSERT_TRUE(s.syncNow(kSynced));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Keep individual documents local")));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.rowTicked(QStringLiteral("From elsewhere")).has_value();
    })) << journey.visibleTexts().join(u'|').toStdString();

    // Keeping a document local ticks it once stored; sync stays on.
    EXPECT_TRUE(s.tickRow(QStringLiteral("Scope words"), true));
    EXPECT_EQ(journey.rowTicked(QStringLiteral("From elsewhere")), false);

    // Choosing sessions shows the list; all sessions again hides it.
    const QString caption = QStringLiteral("Selecting a parent includes its nested sessions.");
    const QString all = QStringLiteral("All sessions, including future sessions");
    ASSERT_TRUE(s.tick(all, false));
    EXPECT_TRUE(journey.waitForText(caption));
    ASSERT_TRUE(s.tick(all, true));
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.visibleTexts().contains(caption); }));

    ASSERT_TRUE(s.tick(QStringLiteral("Include retained history"), false));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Keep individual Views local")));

    // Off again: no Sync Now.
    ASSERT_TRUE(s.tick(kToggle, false));
    EXPECT_TRUE(journey.waitForText(QStringLiteral(
        "Sync is off. Local work and existing copies on the sync server are kept.")));
    EXPECT_FALSE(journey.visibleTexts().contains(QStringLiteral("Sync Now")));
}

TEST(SyncServerJourney, BothConfirmationsAskAndOnlyTheirButtonActs)
{
    ServerJourney s;
    Journey &journey = s.journey;
    // Bound to an account the server no longer reports.
    s.stageSyncOn(QString(64, u'a'));
    journey.launch();
    ASSERT_TRUE(s.openSyncSection());
    const QString useAccount = QStringLiteral("Use the Current Sync Account…");
    ASSERT_TRUE(journey.waitForText(useAccount)) << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Sync Now")), false);
    const QString accountQuestion = QStringLiteral(
        "Upload this local library to the current sync account? Existing copies in the previous "
        "account are kept.");

    ASSERT_TRUE(journey.clickButton(useAccount));
    ASSERT_TRUE(journey.waitForText(accountQuestion));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.openDialog(); }));
    EXPECT_TRUE(journey.visibleTexts().contains(useAccount));

    ASSERT_TRUE(journey.clickButton(useAccount));
    ASSERT_TRUE(journey.waitForText(accountQuestion));
    ASSERT_TRUE(journey.cancelDialog());
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.openDialog(); }));
    EXPECT_TRUE(journey.visibleTexts().contains(useAccount));

    ASSERT_TRUE(journey.clickButton(useAccount));
    ASSERT_TRUE(journey.waitForText(accountQuestion));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Use Current Account")));
    EXPECT_TRUE(journey.waitForText(kSynced, kCycleBound))
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_FALSE(journey.visibleTexts().contains(useAccount));

    // The copy on the server is removed.
    s.server->deleteZone(s.zone, true);
    const QString rebuild = QStringLiteral("Rebuild the Copy on the Sync Server…");
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Sync Now")));
    ASSERT_TRUE(journey.waitForText(rebuild)) << journey.visibleTexts().join(u'|').toStdString();
    const QString rebuildQuestion = QStringLiteral(
        "Rebuild Vantrel’s copy on the sync server from the included content on this computer? "
        "Other computers will need to review the reset before reconnecting.");
    ASSERT_TRUE(journey.clickButton(rebuild));
    ASSERT_TRUE(journey.waitForText(rebuildQuestion));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.openDialog(); }));
    ASSERT_TRUE(journey.clickButton(rebuild));
    ASSERT_TRUE(journey.waitForText(rebuildQuestion));
    ASSERT_TRUE(journey.cancelDialog());
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.openDialog(); }));
    EXPECT_TRUE(journey.visibleTexts().contains(rebuild));
    ASSERT_TRUE(journey.clickButton(rebuild));
    ASSERT_TRUE(journey.waitForText(rebuildQuestion));
    journey.screenshot(QStringLiteral("/tmp/sync-confirmation.png"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Rebuild Copy on Sync Server")));
    EXPECT_TRUE(journey.waitForText(kSynced, kCycleBound))
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_FALSE(journey.visibleTexts().contains(rebuild));
}

TEST(SyncServerJourney, VersionsFromTwoLibrariesAreReviewedRecoveredAndKept)
{
    ServerJourney s;
    Journey &journey = s.journey;
    ASSERT_TRUE(s.launchWriting(QStringLiteral("Notes\nshared")));
    QWidget *document = journey.activeWindow();
    ASSERT_TRUE(s.openSyncSection());
    QWidget *settings = journey.activeWindow();
    ASSERT_TRUE(s.switchOn());

    Computer other(s.server);
    other.sync();
    std::shared_ptr<RecoveryBuffer> theirs;
    for (const RecoveryDocument &header : other.open.registry->headers())
        if (header.title == u"Notes")
            theirs = other.open.openInWindow(header.id);
    ASSERT_TRUE(theirs) << "the document reached the other computer";

    // Both edit the text before either sees the other's edit.
    journey.closeWithTitleBarButton(settings);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    journey.type(QStringLiteral(" here"));
    ASSERT_TRUE(journey.waitUntilTextStored());
    other.typeAndStore(*theirs, QStringLiteral("Notes\nshared there"));
    other.sync();

    ASSERT_TRUE(s.openSyncSection());
    QWidget *review = journey.activeWindow();
    ASSERT_TRUE(s.syncNow(QStringLiteral("Versions to review")));
    const QString row = QStringLiteral("Notes · text versions");
    ASSERT_TRUE(journey.waitForText(row)) << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(
        QStringLiteral("Versions need your review. All conflicting text is kept.")));

    ASSERT_TRUE(journey.clickButton(row));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Notes\nshared here")))
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Notes\nshared there")));
    EXPECT_EQ(journey.visibleTexts().count(QStringLiteral("Edited version")), 2);
    journey.screenshot(QStringLiteral("/tmp/sync-review.png"), review);

    // Recovering the upper version opens a copy with its text; the review
    // stays.
    const std::optional<QPoint> here
        = journey.whereShown(QStringLiteral("Notes\nshared here"), review);
    const std::optional<QPoint> there
        = journey.whereShown(QStringLiteral("Notes\nshared there"), review);
    ASSERT_TRUE(here && there);
    const QString recovered = here->y() < there->y() ? QStringLiteral("Notes\nshared here")
                                                      : QStringLiteral("Notes\nshared there");
    const QString copyTitle
        = QStringLiteral("Notes — recovered version — Vantrel · Sync Test Library");
    ASSERT_TRUE(s.useUntil(
        [&] { return journey.clickButton(QStringLiteral("Recover as New Document")); },
        [&] { return journey.shownTitles().contains(copyTitle); },
        QStringLiteral("Recover as New Document")));
    QWidget *copy = journey.waitForWindowTitled(copyTitle);
    ASSERT_NE(copy, nullptr) << journey.shownTitles().join(u'|').toStdString();
    // The copy comes forward with the keys, in front of the settings window.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == copy; }))
        << "active: " << (journey.activeWindow() ? journey.activeWindow()->windowTitle() : QString()).toStdString();
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == recovered; }))
        << journey.editorText().toStdString() << " instead of " << recovered.toStdString();
    // Keys typed at once land in the copy, wherever its caret starts.
    journey.type(QStringLiteral("kept "));
    EXPECT_TRUE(journey.waitUntil([&] {
        const QString text = journey.editorText();
        return text.size() == recovered.size() + 5 && text.contains(u"kept ");
    })) << journey.editorText().toStdString();
    journey.screenshot(QStringLiteral("/tmp/sync-recovered.png"), copy);
    EXPECT_TRUE(journey.visibleTexts().contains(row));

    // Keeping a version resolves the conflict here and, once synced, there.
    ASSERT_TRUE(s.openSyncSection());
    ASSERT_TRUE(journey.waitForText(row));
    if (!journey.visibleTexts().contains(QStringLiteral("Keep This Version"))) {
        ASSERT_TRUE(journey.clickButton(row));
    }
    EXPECT_TRUE(s.useUntil([&] { return journey.clickButton(QStringLiteral("Keep This Version")); },
        [&] { return !journey.visibleTexts().contains(row); },
        QStringLiteral("Keep This Version")));
    EXPECT_TRUE(journey.waitForText(kSynced, kCycleBound))
        << journey.visibleTexts().join(u'|').toStdString();
    other.sync();
    EXPECT_TRUE(other.controller->summary().conflicts.isEmpty());
}

// What another computer of the account holds once it has synced.
QStringList viewNames(Computer &other)
{
    QStringList names;
    for (const LiveSearchView &view : other.open.registry->searchViews())
        names.append(view.name);
    names.sort();
    return names;
}

bool holdsDocument(Computer &other, const QString &title)
{
    const auto &headers = other.open.registry->headers();
    return std::any_of(headers.cbegin(), headers.cend(),
        [&](const RecoveryDocument &header) { return header.title == title; });
}

TEST(SyncServerJourney, AViewKeptLocalStaysOnThisComputer)
{
    ServerJourney s;
    Journey &journey = s.journey;
    s.stageViews({QStringLiteral("Harbour walks"), QStringLiteral("Kept here")});
    journey.launch();
    ASSERT_TRUE(s.openSyncSection());
    QWidget *settings = journey.activeWindow();

    // Ticked before sync is switched on, the View is never uploaded.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Keep individual Views local")));
    ASSERT_TRUE(s.tickRow(QStringLiteral("Kept here"), true));
    EXPECT_EQ(journey.rowTicked(QStringLiteral("Harbour walks")), false);
    journey.screenshot(QStringLiteral("/tmp/sync-views-local.png"), settings);
    ASSERT_TRUE(s.switchOn());
    EXPECT_EQ(journey.rowTicked(QStringLiteral("Kept here")), true);

    Computer other(s.server);
    other.sync();
    EXPECT_EQ(viewNames(other), QStringList {QStringLiteral("Harbour walks")});

    // Still kept local after a change and another cycle.
    ASSERT_TRUE(s.tickRow(QStringLiteral("Harbour walks"), true));
    ASSERT_TRUE(s.tickRow(QStringLiteral("Harbour walks"), false));
    ASSERT_TRUE(s.syncNow(kSynced));
    other.sync();
    EXPECT_EQ(viewNames(other), QStringList {QStringLiteral("Harbour walks")});
    EXPECT_TRUE(journey.visibleTexts(settings).contains(QStringLiteral("Keep individual Views local")));
    EXPECT_EQ(journey.rowTicked(QStringLiteral("Kept here")), true);
}

TEST(SyncServerJourney, ASessionLeftOutKeepsItsDocumentsHereUntilTickedAgain)
{
    ServerJourney s;
    Journey &journey = s.journey;
    ASSERT_TRUE(s.launchWriting(QStringLiteral("Trip plans\nthe ferry at nine")));
    ASSERT_TRUE(s.openSyncSection());
    QWidget *settings = journey.activeWindow();

    // Choosing sessions lists each one ticked; the window's session is
    // unticked before sync is switched on.
    const QString all = QStringLiteral("All sessions, including future sessions");
    ASSERT_TRUE(s.tick(all, false));
    ASSERT_TRUE(journey.waitForText(
        QStringLiteral("Selecting a parent includes its nested sessions.")));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.shownRows(settings).isEmpty(); }));
    const QStringList sessions = journey.shownRows(settings);
    ASSERT_EQ(sessions.size(), 1) << sessions.join(u'|').toStdString();
    const QString session = sessions.first();
    ASSERT_TRUE(s.tickRow(session, false));
    journey.screenshot(QStringLiteral("/tmp/sync-sessions.png"), settings);
    ASSERT_TRUE(s.switchOn());
    EXPECT_EQ(journey.buttonTicked(all), false);
    EXPECT_EQ(journey.rowTicked(session), false);

    Computer other(s.server);
    other.sync();
    EXPECT_FALSE(holdsDocument(other, QStringLiteral("Trip plans")));

    // Ticked again, its document follows with the next cycle.
    ASSERT_TRUE(s.tickRow(session, true));
    ASSERT_TRUE(s.syncNow(kSynced));
    other.sync();
    EXPECT_TRUE(holdsDocument(other, QStringLiteral("Trip plans")));
}

} // namespace
} // namespace vantrel::journey
