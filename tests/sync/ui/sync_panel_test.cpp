// The sync panel: which controls it shows and enables in each state of the
// controller, what each control sends, the two confirmations, the lists of
// sessions, documents and Views, the versions to review, and the changes
// from another computer that could not be read.

#include "sync/ui/SyncPanelFixture.h"

#include "sync/ui/SyncConflictRow.h"
#include "sync/ui/SyncToggleModel.h"

#include "platform/Uuid.h"
#include "searchmodel/LiveSearchView.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace vantrel::test {
namespace {

// Drives the sync panel through its child widgets, found by object name, and compares them with
// the controller's published state. Most tests use the recording panel: what it sends lands in
// `sent` and the controller's settings stay as they were, so each request starts again from the
// published settings. The test of the all-sessions box uses a panel wired to the controller
// instead. State is prepared by writing to the store and then recording a failure, which publishes
// a new summary. A gate has to be in place before the cycle it should hold begins.
bool shown(QWidget &panel, const char *name)
{
    QWidget *widget = child<QWidget>(panel, name);
    // Asks whether the widget would be visible if the panel were. Most tests never show the panel,
    // so `isVisible()` would be false throughout.
    return widget && widget->isVisibleTo(&panel);
}

bool enabled(QWidget &panel, const char *name)
{
    QWidget *widget = child<QWidget>(panel, name);
    // Also false when a parent widget is disabled, so this is what the user would meet and not
    // just the widget's own flag.
    return widget && widget->isEnabled();
}

// The name must belong to a QListView whose model is a SyncToggleModel, as the cast doesn't check
// it.
SyncToggleModel &model(QWidget &panel, const char *list)
{
    return *static_cast<SyncToggleModel *>(child<QListView>(panel, list)->model());
}

// Reads the model's rows in their order, not the view, so it works while the list is hidden.
QStringList labels(QWidget &panel, const char *list)
{
    QStringList result;
    for (const SyncToggleModel::Row &row : model(panel, list).rows())
        result.append(row.label);
    return result;
}

// Ticks or unticks a list's row the way a click does.
void tick(QWidget &panel, const char *list, int row, bool on)
{
    SyncToggleModel &rows = model(panel, list);
    rows.setData(rows.index(row), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// Goes through the check state the view would draw, so it tells what the panel shows, not what it
// has sent.
QSet<QUuid> ticked(QWidget &panel, const char *list)
{
    QSet<QUuid> result;
    SyncToggleModel &rows = model(panel, list);
    for (int row = 0; row < rows.rowCount(); ++row)
        if (rows.data(rows.index(row), Qt::CheckStateRole).toInt() == Qt::Checked)
            result.insert(rows.rows().at(row).id);
    return result;
}

TEST(SyncPanel, EachStateShowsAndEnablesItsControls)
{
    enum class State { off, on, running, review, rebuild, reviewAndRebuild, runningUnderReview };
    struct Case
    {
        const char *name;
        State state;
        bool syncNowShown, syncNowEnabled, useAccountShown, rebuildShown, togglesEnabled,
            progressShown;
    };
    // Sync Now is shown whenever sync is on but enabled in the plain "on" state alone. The toggles
    // are disabled in exactly the two running cases, which are also the ones that show progress.
    const Case cases[] = {
        {"off", State::off, false, false, false, false, true, false},
        {"on", State::on, true, true, false, false, true, false},
        {"running", State::running, true, false, false, false, false, true},
        {"account review", State::review, true, false, true, false, true, false},
        {"rebuild", State::rebuild, true, false, false, true, true, false},
        {"both", State::reviewAndRebuild, true, false, true, true, true, false},
        {"running under review", State::runningUnderReview, true, false, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncPanelFixture f;
        if (c.state != State::off)
            f.startOn();
        // Both this and the next condition hold for `reviewAndRebuild`. The second failure must
        // not replace the first, since that case expects both buttons.
        if (c.state == State::review || c.state == State::reviewAndRebuild)
            f.fail(SyncFailure::accountChanged());
        if (c.state == State::rebuild || c.state == State::reviewAndRebuild)
            f.fail(SyncFailure::zoneReset());
        // The cycle is held before the panel exists, so the panel has to pick up the running state
        // when it is built. The case under review below starts after that and needs a live update.
        if (c.state == State::running)
            f.holdACycle();
        // Declared after the fixture and so destroyed before it, while the controller and registry
        // it refers to still exist.
        const auto panel = f.recordingPanel();
        if (c.state == State::runningUnderReview) {
            // A settings change holds `running` too.
            f.fail(SyncFailure::accountChanged());
            // Set before the settings change, so that a cycle started by it would wait as well.
            f.gate = std::make_shared<TaskCompletion>();
            SyncSettings settings = f.controller->settings();
            // The settings go back unchanged; what matters is that the update marks the controller
            // as running.
            auto updating = f.controller->updateSettings(settings);
            Q_UNUSED(updating);
            // No event loop turns in between, so `running` must already be set when
            // `updateSettings` returns.
            ASSERT_TRUE(f.controller->running());
        }

        EXPECT_TRUE(shown(*panel, "sync.enabled"));
        EXPECT_EQ(child<QCheckBox>(*panel, "sync.enabled")->isChecked(), c.state != State::off);
        EXPECT_EQ(shown(*panel, "sync.syncNow"), c.syncNowShown);
        // The enabled state is compared just for a visible button; with sync off it is left open.
        if (c.syncNowShown) {
            EXPECT_EQ(enabled(*panel, "sync.syncNow"), c.syncNowEnabled);
        }
        EXPECT_EQ(shown(*panel, "sync.useCurrentAccount"), c.useAccountShown);
        EXPECT_EQ(shown(*panel, "sync.rebuild"), c.rebuildShown);
        // The buttons that open a confirmation stay usable during a cycle.
        EXPECT_TRUE(enabled(*panel, "sync.useCurrentAccount"));
        EXPECT_TRUE(enabled(*panel, "sync.rebuild"));
        EXPECT_EQ(shown(*panel, "sync.progress"), c.progressShown);
        for (const char *toggle : {"sync.enabled", "sync.allSessions", "sync.includeHistory"})
            EXPECT_EQ(enabled(*panel, toggle), c.togglesEnabled) << toggle;
        // The content controls are there with sync off too.
        EXPECT_TRUE(shown(*panel, "sync.allSessions"));
        EXPECT_TRUE(shown(*panel, "sync.includeHistory"));
        EXPECT_TRUE(shown(*panel, "sync.documentsGroup"));
        EXPECT_TRUE(shown(*panel, "sync.viewsGroup"));
        EXPECT_EQ(child<QLabel>(*panel, "sync.message")->text(), f.controller->message());
        // The name matches by the way the widget was found, so what this really checks is that it
        // exists.
        EXPECT_EQ(child<QWidget>(*panel, "sync.status")->objectName(), "sync.status");
        if (c.state == State::runningUnderReview)
            f.gate->finish();
    }
}

TEST(SyncPanel, ListTogglesAreDisabledDuringACycle)
{
    SyncPanelFixture f;
    f.open.listedDocument(QStringLiteral("one"));
    f.startOn();
    const auto panel = f.recordingPanel();
    // Opens the group through its checked state, without a click.
    child<QToolButton>(*panel, "sync.documentsGroup")->setChecked(true);
    SyncToggleModel &documents = model(*panel, "sync.documents");
    ASSERT_EQ(documents.rowCount(), 1);
    EXPECT_TRUE(documents.flags(documents.index(0)) & Qt::ItemIsUserCheckable);

    f.holdACycle();
    EXPECT_FALSE(documents.flags(documents.index(0)) & Qt::ItemIsEnabled);
    // Calls `setData` directly, which doesn't pass through the view's check of the item flags. The
    // request has to be refused behind the view too, or `sent` would gain an entry.
    tick(*panel, "sync.documents", 0, true);
    EXPECT_TRUE(f.sent.isEmpty());
    f.endTheCycle();
    EXPECT_TRUE(documents.flags(documents.index(0)) & Qt::ItemIsEnabled);
}

TEST(SyncPanel, TheLastSuccessShowsOnlyWithADate)
{
    SyncPanelFixture f;
    f.startOn();
    {
        const auto panel = f.recordingPanel();
        // The first cycle is over, yet the fixture's engine writes no date, so there is nothing to
        // show.
        EXPECT_FALSE(shown(*panel, "sync.lastSuccess"));
    }
    const QDateTime when = QDateTime(QDate(2026, 3, 5), QTime(15, 4, 5), Qt::UTC);
    // Written straight to the store, so the controller doesn't publish the date until the failure
    // below makes it read the summary again.
    f.open.store().transaction(
        [&] { f.open.store().setMetadataValue(QStringLiteral("syncLastSuccess"), when); });
    f.fail(SyncFailure::busy()); // republishes the summary
    const auto panel = f.recordingPanel();
    ASSERT_TRUE(shown(*panel, "sync.lastSuccess"));
    // Built with the machine's locale and time zone, so the test holds anywhere: at UTC+2, for
    // example, the stored 15:04:05 reads as 17:04:05.
    EXPECT_EQ(child<QLabel>(*panel, "sync.lastSuccess")->text(),
        QStringLiteral("Last completed sync: ")
            + formatMediumDateMediumTime(when, QLocale(), QTimeZone::systemTimeZone()));
}

TEST(SyncPanel, TogglesSendAChangedCopyAndShowOnlyWhatIsPublished)
{
    SyncPanelFixture f;
    f.startOn();
    const auto panel = f.recordingPanel();
    // The published settings, from which both expected copies below are made.
    const SyncSettings before = f.controller->settings();

    child<QCheckBox>(*panel, "sync.enabled")->click();
    ASSERT_EQ(f.sent.size(), 1);
    SyncSettings expected = before;
    expected.enabled = false;
    EXPECT_EQ(f.sent[0].settings, expected);
    EXPECT_FALSE(f.sent[0].useCurrentAccount);
    EXPECT_FALSE(f.sent[0].rebuild);
    EXPECT_TRUE(child<QCheckBox>(*panel, "sync.enabled")->isChecked())
        << "unchanged until the controller publishes";

    child<QCheckBox>(*panel, "sync.includeHistory")->click();
    ASSERT_EQ(f.sent.size(), 2);
    // Starts over from `before`, not from the first request. The recorder published nothing, so
    // the second copy still has sync enabled and differs in the history flag alone.
    expected = before;
    expected.includeHistory = false;
    EXPECT_EQ(f.sent[1].settings, expected);

    // "Sync Now" asks for a cycle past any back-off.
    f.fail(SyncFailure::busy());
    ASSERT_FALSE(f.controller->running());
    // Without a gate the cycle could end at once, and the check right after the click might miss
    // it.
    f.gate = std::make_shared<TaskCompletion>();
    child<QPushButton>(*panel, "sync.syncNow")->click();
    EXPECT_TRUE(f.controller->running());
    // Sync Now goes to the controller and sends no settings, so the count stays at two.
    EXPECT_EQ(f.sent.size(), 2);
    f.endTheCycle();
}

TEST(SyncPanel, AllSessionsOffSelectsTheLibrarysSessionsAndOnAgainRemovesTheList)
{
    // Through the real controller, with sync off (no account needed).
    SyncPanelFixture f;
    f.controller->start();
    // Kept in order of creation; the later checks compare it as a set.
    QList<QUuid> sessions {f.open.registry->ensureActiveSession()};
    sessions.append(runFallible(f.open.registry->createSession(QStringLiteral("Taxes"))));
    sessions.append(runFallible(f.open.registry->createSession(QStringLiteral("Garden"))));
    ASSERT_EQ(f.open.registry->library().sessions.size(), 3);
    // Built without the recording callback, so the clicks below change the controller's real
    // settings.
    VantrelSyncPanel panel(*f.controller, *f.open.registry);
    EXPECT_FALSE(shown(panel, "sync.sessions"));
    EXPECT_FALSE(shown(panel, "sync.sessionsCaption"));

    child<QCheckBox>(panel, "sync.allSessions")->click();
    ASSERT_TRUE(waitUntil([&] { return f.controller->settings().selectedSessions.has_value(); }));
    // The toggles are disabled while the controller runs, and Qt ignores `click()` on a disabled
    // button. Without this wait the second click could be lost.
    ASSERT_TRUE(waitUntil([&] { return !f.controller->running(); }));
    // No set means all sessions, while a set names the chosen ones. Switching "all" off fills the
    // set with the three existing sessions, so none of them drops out at that moment.
    EXPECT_EQ(
        *f.controller->settings().selectedSessions, QSet<QUuid>(sessions.begin(), sessions.end()));
    EXPECT_FALSE(child<QCheckBox>(panel, "sync.allSessions")->isChecked());
    EXPECT_TRUE(shown(panel, "sync.sessions"));
    EXPECT_TRUE(shown(panel, "sync.sessionsCaption"));
    EXPECT_EQ(ticked(panel, "sync.sessions"), QSet<QUuid>(sessions.begin(), sessions.end()));
    // Skips the first row, the session made by `ensureActiveSession`, because its title isn't set
    // here.
    EXPECT_EQ(labels(panel, "sync.sessions").mid(1), (QStringList {"Taxes", "Garden"}));

    child<QCheckBox>(panel, "sync.allSessions")->click();
    // Back to no set at all, not to a set that happens to hold all three.
    ASSERT_TRUE(waitUntil([&] { return !f.controller->settings().selectedSessions; }));
    ASSERT_TRUE(waitUntil([&] { return !f.controller->running(); }));
    EXPECT_TRUE(child<QCheckBox>(panel, "sync.allSessions")->isChecked());
    EXPECT_FALSE(shown(panel, "sync.sessions"));
    EXPECT_FALSE(shown(panel, "sync.sessionsCaption"));
    // Choosing sessions must not switch sync on as a side effect.
    EXPECT_FALSE(f.controller->enabled());
}

TEST(SyncPanel, TickingAParentSendsOnlyTheParent)
{
    SyncPanelFixture f;
    const QUuid parent = runFallible(f.open.registry->createSession(QStringLiteral("Parent")));
    const QUuid nested
        = runFallible(f.open.registry->createSession(QStringLiteral("Nested"), parent));
    SyncSettings settings;
    // An empty set that is present: no session is chosen. Left unset, it would mean all sessions
    // and the list would be hidden.
    settings.selectedSessions.emplace();
    f.storeSettings(settings);
    f.controller->start();
    const auto panel = f.recordingPanel();
    const QList<SyncToggleModel::Row> &rows = model(*panel, "sync.sessions").rows();
    // Gives the row of an id, or `rows.size()` when it isn't listed, which the assertion below
    // turns into a failure.
    const auto at = [&](const QUuid &id) {
        return int(std::find_if(rows.cbegin(), rows.cend(), [&](const SyncToggleModel::Row &row) {
            return row.id == id;
        }) - rows.cbegin());
    };
    ASSERT_LT(at(nested), rows.size()) << "nested sessions are listed flat";

    tick(*panel, "sync.sessions", at(parent), true);
    ASSERT_EQ(f.sent.size(), 1);
    // The set was empty, so one tick gives just the parent. The nested session isn't added,
    // although it has a row of its own.
    EXPECT_EQ(f.sent[0].settings.selectedSessions, QSet<QUuid> {parent});
    EXPECT_TRUE(ticked(*panel, "sync.sessions").isEmpty()) << "until published";
}

TEST(SyncPanel, DocumentsAreListedByTitleAndViewsByName)
{
    SyncPanelFixture f;
    RecoveryDocument renamed = f.titledDocument(QStringLiteral("Alpha"));
    // The row is still expected to read "Alpha", so the list goes by `title` and not by
    // `displayTitle`.
    renamed.displayTitle = QStringLiteral("Shown as Beta");
    f.open.registry->updateHeader(renamed);
    const RecoveryDocument other = f.titledDocument(QStringLiteral("Gamma"));
    SyncSettings settings;
    // Stored before `start()`, so the controller begins with Gamma already excluded.
    settings.excludedDocuments = {other.id};
    f.storeSettings(settings);
    f.controller->start();
    const auto panel = f.recordingPanel();

    EXPECT_FALSE(shown(*panel, "sync.documents")) << "closed until opened";
    child<QToolButton>(*panel, "sync.documentsGroup")->click();
    ASSERT_TRUE(shown(*panel, "sync.documents"));
    // Gamma comes first although Alpha precedes it in the alphabet, so the rows aren't sorted by
    // title. The row numbers below rely on this order.
    EXPECT_EQ(labels(*panel, "sync.documents"), (QStringList {"Gamma", "Alpha"}));
    // A tick here means excluded, the reverse of the sessions list, where it means included.
    EXPECT_EQ(ticked(*panel, "sync.documents"), QSet<QUuid> {other.id});

    tick(*panel, "sync.documents", 1, true);
    tick(*panel, "sync.documents", 0, false);
    ASSERT_EQ(f.sent.size(), 2);
    // The published set is {Gamma}. Ticking Alpha adds to it and gives both.
    EXPECT_EQ(f.sent[0].settings.excludedDocuments, (QSet<QUuid> {other.id, renamed.id}));
    // The second request starts from {Gamma} again, not from the first request, so unticking Gamma
    // leaves nothing. Had the requests built on each other, Alpha would remain.
    EXPECT_TRUE(f.sent[1].settings.excludedDocuments.isEmpty());

    // A change elsewhere in the list keeps the rows in place.
    SyncToggleModel &documents = model(*panel, "sync.documents");
    int resets = 0;
    // A model reset makes a view drop its selection and current item, so a changed title has to
    // reach the existing row without one.
    QObject::connect(&documents, &QAbstractItemModel::modelReset, [&] { ++resets; });
    RecoveryDocument retitled = other;
    retitled.title = QStringLiteral("Gamma 2");
    f.open.registry->updateHeader(retitled);
    EXPECT_EQ(labels(*panel, "sync.documents"), (QStringList {"Gamma 2", "Alpha"}));
    EXPECT_EQ(resets, 0);

    // The Views have their own group, which stays closed when the documents are opened.
    EXPECT_FALSE(shown(*panel, "sync.views"));
    child<QToolButton>(*panel, "sync.viewsGroup")->click();
    EXPECT_TRUE(shown(*panel, "sync.views"));
    EXPECT_TRUE(labels(*panel, "sync.views").isEmpty());

    // Views by name; ticking one keeps it local, unticking sends it again.
    const LiveSearchView todo = LiveSearchView::create(QStringLiteral("Todo"), {}, false);
    // The panel is already open, so the new View must reach its list without the panel being built
    // again.
    f.open.registry->setSearchViews({todo});
    ASSERT_EQ(labels(*panel, "sync.views"), QStringList {"Todo"});
    EXPECT_TRUE(ticked(*panel, "sync.views").isEmpty());
    // Ticks the single row, so the request should exclude exactly this View.
    tick(*panel, "sync.views", 0, true);
    ASSERT_EQ(f.sent.size(), 3);
    EXPECT_EQ(f.sent[2].settings.excludedViews, QSet<QUuid> {todo.id});
    // A copy of the controller's settings (the recorder publishes nothing).
    EXPECT_EQ(f.sent[2].settings.excludedDocuments, QSet<QUuid> {other.id});
}

TEST(SyncPanel, EachConfirmationSendsItsFlagsOnlyWhenConfirmed)
{
    enum class Ending { cancel, escape, close, confirm };
    struct Case
    {
        const char *name;
        bool account;
        Ending ending;
    };
    const Case cases[] = {
        {"account, cancel", true, Ending::cancel},
        {"account, escape", true, Ending::escape},
        {"account, closed", true, Ending::close},
        {"account, confirmed", true, Ending::confirm},
        {"rebuild, cancel", false, Ending::cancel},
        {"rebuild, escape", false, Ending::escape},
        {"rebuild, confirmed", false, Ending::confirm},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncPanelFixture f;
        f.startOn();
        // The recorded failure decides which of the two buttons the panel offers.
        f.fail(c.account ? SyncFailure::accountChanged() : SyncFailure::zoneReset());
        // Sync switched off meanwhile: confirming switches it on.
        SyncSettings off = f.controller->settings();
        const auto panel = f.recordingPanel();
        // Really shown, unlike in the other tests, since the dialog's visibility and its modality
        // towards the window are checked.
        panel->show();
        child<QPushButton>(*panel, c.account ? "sync.useCurrentAccount" : "sync.rebuild")->click();
        EXPECT_EQ(panel->confirmation(), c.account ? "account" : "rebuild");
        // `click()` has returned while the dialog is still open, so it doesn't block in a loop of
        // its own. That is what lets the test press the dialog's buttons itself.
        QMessageBox *dialog = panel->confirmationDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->text(),
            c.account ? QStringLiteral("Upload this local library to the current sync account? "
                                       "Existing copies in the previous account are kept.")
                      : QStringLiteral(
                          "Rebuild Vantrel’s copy on the sync server from the included content "
                          "on this computer? Other computers will need to review the reset "
                          "before reconnecting."));
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("sync.confirm"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text(),
            c.account ? QStringLiteral("Use Current Account")
                      : QStringLiteral("Rebuild Copy on Sync Server"));
        switch (c.ending) {
        case Ending::cancel:
            dialog->findChild<QPushButton *>(QStringLiteral("sync.cancel"))->click();
            break;
        case Ending::escape: {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Delivered straight to the dialog, so the test doesn't depend on which window has the
            // keyboard focus. `sendEvent` doesn't take ownership, so the event can live on the
            // stack.
            QApplication::sendEvent(dialog, &escape);
            break;
        }
        case Ending::close:
            dialog->close();
            break;
        case Ending::confirm:
            confirm->click();
            break;
        }
        // The pending confirmation is cleared as soon as the dialog ends, whichever way it ended.
        EXPECT_FALSE(panel->confirmation());
        // The dialog itself may go later, once the event loop turns, so this one is waited for.
        EXPECT_TRUE(waitUntil([&] { return !panel->confirmationDialog(); }));
        // Cancel, Escape and closing are all refusals and must send nothing.
        if (c.ending != Ending::confirm) {
            EXPECT_TRUE(f.sent.isEmpty());
            continue;
        }
        ASSERT_EQ(f.sent.size(), 1);
        // Apart from `enabled`, the request has to match the published settings, so confirming
        // changes no other choice.
        SyncSettings expected = off;
        expected.enabled = true;
        EXPECT_EQ(f.sent[0].settings, expected);
        // Exactly one flag is set: the account case sends true and false, the rebuild case false
        // and true.
        EXPECT_EQ(f.sent[0].useCurrentAccount, c.account);
        EXPECT_EQ(f.sent[0].rebuild, !c.account);
    }
}

TEST(SyncPanel, VersionsToReviewShowOnlyWithConflictsAndKeepTheirRowsByIdentity)
{
    SyncPanelFixture f;
    const RecoveryDocument document = f.open.listedDocument(QStringLiteral("Plan"));
    f.startOn();
    {
        const auto panel = f.recordingPanel();
        EXPECT_FALSE(shown(*panel, "sync.conflicts"));
        EXPECT_FALSE(shown(*panel, "sync.conflictsDivider"));
        EXPECT_FALSE(shown(*panel, "sync.conflictsTitle"));
    }

    const QUuid window = QUuid::createUuid();
    // Writes the window's "name" field with one alternative for each number below `names`. Texts
    // and devices come from the index, so a second call with 3 repeats the first two alternatives
    // and adds "name 2" from a device ending in 12. The index must stay a single digit, or the
    // device would no longer have the length of a UUID.
    const auto writeConflicts = [&](int names) {
        QList<SyncAtom> atoms;
        for (int i = 0; i < names; ++i)
            atoms.append(atomOf(valueOf(QStringLiteral("name %1").arg(i)), 1,
                QStringLiteral("0E0E0E0E-0000-4000-8000-00000000001%1").arg(i)));
        f.open.store().transaction([&] {
            f.open.store().writeSyncObject(
                objectOf(QStringLiteral("window"), window, {{QStringLiteral("name"), atoms}}),
                false);
        });
        f.fail(SyncFailure::busy()); // republishes the summary
    };
    writeConflicts(2);
    const auto panel = f.recordingPanel();
    ASSERT_TRUE(shown(*panel, "sync.conflicts"));
    const QList<SyncConflictRow *> rows = panel->findChildren<SyncConflictRow *>();
    // One row per published conflict, so a conflict can neither be left out nor shown twice.
    ASSERT_EQ(rows.size(), f.controller->summary().conflicts.size());
    // Picked by kind instead of position, so the test doesn't rely on the order of the rows.
    SyncConflictRow *row = nullptr;
    for (SyncConflictRow *each : rows)
        if (each->conflict().kind == u"window")
            row = each;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), QStringLiteral("Window · name"));
    row->setOpen(true);
    ASSERT_TRUE(waitUntil([&] { return row->previews().size() == 2; }));

    // A third version of the same field: the same row, previews kept.
    const QPointer<SyncConflictRow> same(row);
    writeConflicts(3);
    ASSERT_TRUE(same);
    // Read right after the write, so the row must have taken the new alternatives while the
    // summary was published.
    EXPECT_EQ(same->conflict().alternatives.size(), 3);
    EXPECT_TRUE(same->isOpen());
    // Looks for each alternative by its id, as the open row has to load the third preview without
    // being opened again.
    ASSERT_TRUE(waitUntil([&] {
        for (const SyncAtom &atom : same->conflict().alternatives)
            if (!same->previews().contains(atom.id))
                return false;
        return true;
    }));
    Q_UNUSED(document);
}

TEST(SyncPanel, ChangesThatCouldNotBeReadAreListedWithTryAgainAndDiscard)
{
    SyncPanelFixture f;
    const RecoveryDocument plan = f.titledDocument(QStringLiteral("Plan"));
    f.startOn();
    const auto panel = f.recordingPanel();
    EXPECT_FALSE(shown(*panel, "sync.setAside"));

    // The same "kind:id" form that names sync objects; it is used again below to find the queued
    // entry.
    const QString planName = QStringLiteral("document:") + uuidString(plan.id);
    // A name from another computer is shown as it is, never as markup.
    const QString odd = QStringLiteral("view:<b>odd</b>");
    // This computer's own readable copy of the document. It is stored next to the unreadable one
    // so that Discard has a version to queue.
    const SyncObject held = objectOf(QStringLiteral("document"), plan.id,
        {{QStringLiteral("title"), {atomOf(valueOf(QStringLiteral("Plan")), 1)}}});
    f.open.store().transaction([&] {
        f.open.store().writeSyncObject(held, false);
        // Carries the same name as the object above, but contents that don't parse. The reason is
        // plain text chosen here, and the panel shows it as the second line.
        f.open.store().setAsideReceived(
            SyncSetAside {SyncRecord {planName, QStringLiteral("object"), "{not json", {}},
                QStringLiteral("Its contents could not be read.")});
        f.open.store().setAsideReceived(
            SyncSetAside {SyncRecord {odd, QStringLiteral("object"), QByteArray(), {}},
                QStringLiteral("It is larger than a sync record may be.")});
    });
    f.fail(SyncFailure::busy()); // republishes the summary
    ASSERT_TRUE(shown(*panel, "sync.setAside"));
    EXPECT_TRUE(shown(*panel, "sync.setAsideTitle"));
    QStringList texts;
    for (QLabel *label : panel->findChildren<QLabel *>(QStringLiteral("sync.setAsideText"))) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.append(label->text());
    }
    // Sorted so that the order of the rows doesn't matter: "Document" comes before "view" because
    // a capital D sorts before a small v.
    std::sort(texts.begin(), texts.end());
    // The plan is in the library, so its row gives kind and title. Nothing matches the other name,
    // so it appears in full, markup characters included.
    EXPECT_EQ(texts,
        (QStringList {QStringLiteral("Document “Plan”\nIts contents could not be read."),
            odd + QStringLiteral("\nIt is larger than a sync record may be.")}));

    // Finds a button in the first visible row whose text starts with `text`, or gives null if
    // there is none. It searches anew on each call instead of keeping pointers, because rows can
    // go away while the test runs.
    const auto buttonOf = [&](const QString &text, const char *name) -> QPushButton * {
        for (QWidget *row : panel->findChildren<QWidget *>(QStringLiteral("sync.setAsideRow"))) {
            if (!row->isVisibleTo(panel.get()))
                continue;
            if (!row->findChild<QLabel *>(QStringLiteral("sync.setAsideText"))
                     ->text()
                     .startsWith(text))
                continue;
            return row->findChild<QPushButton *>(QString::fromLatin1(name));
        }
        return nullptr;
    };
    ASSERT_NE(buttonOf(QStringLiteral("Document"), "sync.setAsideRetry"), nullptr);
    EXPECT_EQ(buttonOf(QStringLiteral("Document"), "sync.setAsideRetry")->text(),
        QStringLiteral("Try Again"));
    EXPECT_EQ(buttonOf(QStringLiteral("Document"), "sync.setAsideDiscard")->text(),
        QStringLiteral("Discard"));

    // During a cycle the buttons wait.
    f.holdACycle();
    EXPECT_FALSE(buttonOf(QStringLiteral("Document"), "sync.setAsideRetry")->isEnabled());
    EXPECT_FALSE(buttonOf(QStringLiteral("Document"), "sync.setAsideDiscard")->isEnabled());
    f.endTheCycle();
    ASSERT_TRUE(buttonOf(QStringLiteral("Document"), "sync.setAsideDiscard")->isEnabled());

    // Try Again: still unreadable, so still listed; a cycle runs.
    f.gate = std::make_shared<TaskCompletion>();
    buttonOf(QStringLiteral("Document"), "sync.setAsideRetry")->click();
    // The cycle may begin some time after the click, so it is waited for; the gate set above keeps
    // it from ending unseen.
    ASSERT_TRUE(waitUntil([&] { return f.controller->running(); }));
    f.endTheCycle();
    // The stored contents are still "{not json", so trying again can't succeed and the row has to
    // stay.
    EXPECT_NE(buttonOf(QStringLiteral("Document"), "sync.setAsideRetry"), nullptr);

    // Discard: the row goes and this computer's version is queued.
    buttonOf(QStringLiteral("Document"), "sync.setAsideDiscard")->click();
    ASSERT_TRUE(waitUntil(
        [&] { return buttonOf(QStringLiteral("Document"), "sync.setAsideRetry") == nullptr; }));
    EXPECT_NE(buttonOf(odd, "sync.setAsideRetry"), nullptr) << "the other row stays";
    // One pending entry under the plan's name shows that the local version will be sent in place
    // of the discarded one.
    EXPECT_TRUE(f.open.store()
                    .query(QStringLiteral("SELECT id FROM sync_pending WHERE id=?"), {planName})
                    .size()
        == 1);
    // The row's buttons are disabled during a cycle, so the next click must wait for an idle
    // controller. No gate is set any more, so cycles end by themselves.
    ASSERT_TRUE(waitUntil([&] { return !f.controller->running(); }));
    buttonOf(odd, "sync.setAsideDiscard")->click();
    // With the last row gone the whole section is hidden, not left empty.
    ASSERT_TRUE(waitUntil([&] { return !shown(*panel, "sync.setAside"); }));
}

} // namespace
} // namespace vantrel::test
