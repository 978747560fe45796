/*
 * Tests how the shell's delegate handles windows other than its document windows: giving focus
 * back to the window an auxiliary one was opened from, showing a historical revision, restoring
 * one as a new document, and building the organizer and settings windows. The focus tests share a
 * fixture in which order matters: the origin is remembered while it is still active, and only then
 * does the auxiliary window become key. A close merely schedules the return, so outcomes are
 * awaited through the event loop. The revision tests work on the shell's registry and store,
 * except one that uses a bare store.
 */
#include "AppTestSupport.h"

#include "app/HistoricalRevisionWindow.h"
#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "records/RecoveryError.h"

#include <QAction>

#include <QDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// An auxiliary window the way the shell's own are made: top-level, not a
// UUID identifier, the delegate as its delegate.
std::unique_ptr<QWidget> makeAuxiliary(RecoveryApplicationDelegate &delegate, const QString &name)
{
    // The delegate is given a raw pointer while the returned unique_ptr keeps ownership, so the
    // window lives exactly as long as the test holds on to it.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setObjectName(name);
    window->setGeometry(300, 300, 300, 200);
    delegate.adoptAuxiliaryWindow(window.get());
    return window;
}

// Two document windows; the first one is where the auxiliary window opens.
struct AuxiliaryFixture
{
    // Members are destroyed in reverse order: the auxiliary window first, then the shell, and the
    // data folder last, when nothing uses it any more. The two DocumentWindow pointers own
    // nothing.
    TemporaryDataRoot root;
    Shell shell {root.path()};
    DocumentWindow *origin = nullptr;
    DocumentWindow *other = nullptr;
    std::unique_ptr<QWidget> auxiliary;

    AuxiliaryFixture()
    {
        // Adds one window to the one the shell already has, which gives the two expected below.
        runTask(shell.delegate->presentNewWindow());
        shell.settle();
        const QList<DocumentWindow *> windows = shell.windows();
        // The fatal ASSERT macros cannot be used in a constructor, so the count is checked with
        // EXPECT.
        EXPECT_EQ(windows.size(), 2);
        origin = windows.at(0);
        other = windows.at(1);
        auxiliary = makeAuxiliary(*shell.delegate, QStringLiteral("vantrel.organizer"));
        // The origin has to be key first, because the next line passes whatever window is active
        // as the origin. The auxiliary window becomes key only afterwards, so each test starts
        // with it in front.
        makeKey(origin);
        shell.delegate->rememberAuxiliaryOrigin(auxiliary.get(), QApplication::activeWindow());
        makeKey(auxiliary.get());
    }
};

TEST(ShellAuxiliaryReturn, ClosingTheKeyAuxiliaryWindowReturnsToItsOriginOnlyWhenAllowed)
{
    // Each row changes the situation after the fixture has made the auxiliary window key, and says
    // whether closing that window should bring the origin back.
    const struct
    {
        const char *name;
        std::function<void(AuxiliaryFixture &)> before;
        bool returns;
    } cases[] = {
        {"plain close", [](AuxiliaryFixture &) {}, true},
        {"closed while another window is key", [](AuxiliaryFixture &f) { makeKey(f.other); },
            false},
        {"origin minimized", [](AuxiliaryFixture &f) { f.origin->showMinimized(); }, false},
        {"origin shows a sheet",
            [](AuxiliaryFixture &f) {
                // The sheet is a child of the origin, which therefore deletes it. Showing it can
                // take the focus, so the auxiliary window is made key again; otherwise this row
                // would only repeat the one about another key window.
                auto *sheet = new QDialog(f.origin);
                sheet->setWindowModality(Qt::WindowModal);
                sheet->show();
                makeKey(f.auxiliary.get());
            },
            false},
        {"application inactive when the return runs",
            [](AuxiliaryFixture &f) {
                // Only the delegate's answer about activity is replaced. The windows keep their
                // real state, so this row tests that one condition by itself.
                f.shell.delegate->applicationIsActive = [] { return false; };
            },
            false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // A new fixture for each row, since a row may leave the origin minimized, covered by a
        // sheet, or the delegate with a replaced hook.
        AuxiliaryFixture f;
        each.before(f);
        // Has to be read before the close, which changes the active window.
        const bool key = QApplication::activeWindow() == f.auxiliary.get();
        f.auxiliary->close();
        // The entry goes with the window whatever follows.
        EXPECT_EQ(f.shell.delegate->auxiliaryOrigin(f.auxiliary.get()), nullptr);
        if (each.returns) {
            // The close has only scheduled the return: the pending value is there at once, while
            // the origin becomes active later, when events run.
            EXPECT_TRUE(f.shell.delegate->pendingAuxiliaryReturn().has_value());
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.origin; }));
        } else {
            // Nothing announces that a return did not happen, so events get 50 ms before the
            // active window is looked at.
            spinFor(std::chrono::milliseconds(50));
            // The row that makes the other document window key skips this comparison; it applies
            // where the auxiliary window was in front when it closed.
            if (key) {
                EXPECT_NE(QApplication::activeWindow(), f.origin);
            }
        }
        // Whether the return was carried out or given up, nothing may stay pending, or it could
        // still move the focus later.
        EXPECT_TRUE(waitUntil([&] { return !f.shell.delegate->pendingAuxiliaryReturn(); }));
    }
}

TEST(ShellAuxiliaryReturn, OriginsChainThroughAuxiliaryWindowsButNotFromUnrememberedOnes)
{
    AuxiliaryFixture f;
    auto starter = makeAuxiliary(*f.shell.delegate, QStringLiteral("vantrel.sessionStarter"));
    // Opened from the organizer, which was opened from the document window.
    f.shell.delegate->rememberAuxiliaryOrigin(starter.get(), f.auxiliary.get());
    // An auxiliary window is accepted as an origin because it has a remembered origin itself. The
    // chain is now starter, organizer, document window.
    EXPECT_EQ(f.shell.delegate->auxiliaryOrigin(starter.get()), f.auxiliary.get());

    // A window with no remembered origin (the settings window) is no origin;
    // an earlier entry stays.
    auto settings = makeAuxiliary(*f.shell.delegate, QStringLiteral("vantrel.settings"));
    // The settings window was adopted but never given an origin, so this call is refused and must
    // not replace the entry made above.
    f.shell.delegate->rememberAuxiliaryOrigin(starter.get(), settings.get());
    EXPECT_EQ(f.shell.delegate->auxiliaryOrigin(starter.get()), f.auxiliary.get());
    auto support = makeAuxiliary(*f.shell.delegate, QStringLiteral("support"));
    // Here there is no earlier entry to keep, so the refusal leaves the support window without an
    // origin.
    f.shell.delegate->rememberAuxiliaryOrigin(support.get(), settings.get());
    EXPECT_EQ(f.shell.delegate->auxiliaryOrigin(support.get()), nullptr);
    // A window offered as its own origin is refused as well; its close would otherwise lead back
    // to the window just closed.
    f.shell.delegate->rememberAuxiliaryOrigin(support.get(), support.get());
    EXPECT_EQ(f.shell.delegate->auxiliaryOrigin(support.get()), nullptr);

    // The starter closes back to the organizer, the organizer to the document.
    makeKey(starter.get());
    // The two closes walk the chain backwards. The wait between them is needed because a window
    // that is not key when it closes starts no return.
    starter->close();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.auxiliary.get(); }));
    f.auxiliary->close();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.origin; }));
}

TEST(ShellAuxiliaryReturn, ShowingAnotherAuxiliaryWindowOrASecondCloseCancelsAWaitingReturn)
{
    AuxiliaryFixture f;
    auto search = makeAuxiliary(*f.shell.delegate, QStringLiteral("vantrel.search"));
    // The search window gets the other document window as its origin, so the window active at the
    // end tells which of the two returns ran.
    makeKey(f.other);
    f.shell.delegate->rememberAuxiliaryOrigin(search.get(), f.other);
    makeKey(f.auxiliary.get());
    f.auxiliary->close();
    // Taken straight after the close, before any events run, so the return is still waiting when
    // the next showing cancels it.
    const std::optional<QUuid> first = f.shell.delegate->pendingAuxiliaryReturn();
    ASSERT_TRUE(first);
    // Showing any auxiliary window before the return runs cancels it.
    f.shell.delegate->rememberAuxiliaryOrigin(search.get(), f.other);
    // Remembering an origin is enough to drop the waiting return; the search window has not been
    // made key yet.
    EXPECT_FALSE(f.shell.delegate->pendingAuxiliaryReturn());
    makeKey(search.get());
    search->close();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.other; }));
    // Keeps running events after the right window is active, in case the cancelled return to the
    // first document window still fires and takes the focus.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(QApplication::activeWindow(), f.other);
}

TEST(ShellAuxiliaryReturn, MinimizingIsNoCloseAndADocumentWindowOnlyCountsWhileVisible)
{
    AuxiliaryFixture f;
    f.auxiliary->showMinimized();
    spinFor(std::chrono::milliseconds(50));
    // The entry must survive minimizing, or a real close later on would have no window to return
    // to.
    EXPECT_EQ(f.shell.delegate->auxiliaryOrigin(f.auxiliary.get()), f.origin);
    f.auxiliary->showNormal();

    // Both kinds qualify: a visible document window, and an auxiliary window that has a remembered
    // origin.
    EXPECT_TRUE(f.shell.delegate->isAuxiliaryReturnTarget(f.origin));
    EXPECT_TRUE(f.shell.delegate->isAuxiliaryReturnTarget(f.auxiliary.get()));
    // A window with a UUID identifier that is no document window (the
    // revision window) never is one.
    QWidget stranger(nullptr, Qt::Window);
    // The fresh UUID is well formed but belongs to no document window, so a check that merely
    // parsed the identifier would accept this widget by mistake.
    stranger.setProperty("windowIdentifier", QUuid::createUuid().toString(QUuid::WithoutBraces));
    stranger.show();
    EXPECT_FALSE(f.shell.delegate->isAuxiliaryReturnTarget(&stranger));
    // The same window passed the check above; hiding it is the only difference.
    f.origin->hide();
    EXPECT_FALSE(f.shell.delegate->isAuxiliaryReturnTarget(f.origin));
}

// ---- The read-only revision window and the restore.

TextSearchHit historicalHit(const RecoveryDocument &record, TextRange range, bool isPath)
{
    // Builds a hit without running a search. When isPath is true the range refers to the title and
    // not to the text, so it must not turn into a selection in the editor.
    TextSearchHit hit;
    hit.source.edit().kind = TextSearchSource::Kind::historical;
    hit.source.edit().record = record;
    hit.range = range;
    hit.isPath = isPath;
    return hit;
}

TEST(ShellRevisionWindow, OneReadOnlyWindowShowsEachHitWithItsSelection)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    // The test does not store these records. The revision's text is handed to
    // showHistoricalRevision next to the hit, so only the titles matter here.
    RecoveryDocument first;
    first.title = QStringLiteral("Notes");
    RecoveryDocument second;
    second.title = QStringLiteral("Plans");

    // Raised by hand, so that the check after the call shows that showHistoricalRevision lowers
    // the flag itself.
    shell.registry().setTransitioning(true);
    shell.delegate->showHistoricalRevision(
        historicalHit(first, TextRange {6, 5}, false), QStringLiteral("Older draft text"));
    EXPECT_FALSE(shell.registry().transitioning());
    // A QPointer becomes null when its window is deleted, which lets the last check tell deletion
    // from mere hiding.
    QPointer<HistoricalRevisionWindow> window = shell.delegate->historicalPreview();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Read-only revision — Notes"));
    EXPECT_TRUE(parseUuid(RecoveryApplicationDelegate::windowIdentifierString(window)));
    // The pane restores its state while events run; the selection is meaningful only after that.
    ASSERT_TRUE(waitUntil([&] { return window->pane()->isRestored(); }));
    VantrelTextView *text = window->pane()->editor();
    EXPECT_FALSE(text->isEditable());
    // The range starts at position 6 and is five characters long, which in "Older draft text"
    // covers the word "draft".
    EXPECT_EQ(text->selections(), QList<TextRange> {(TextRange {6, 5})});
    EXPECT_EQ(window->buffer()->notice(), QStringLiteral("Historical revision · read-only"));
    // The buffer is the window's own: the registry never stores it.
    EXPECT_TRUE(shell.registry().buffers().isEmpty()
        || !shell.registry().buffers().values().contains(window->buffer()));

    // Gives the window a geometry of the test's choosing, so that the second showing can be seen
    // to leave it alone.
    window->setGeometry(240, 220, 700, 500);
    const QRect frame = window->geometry();
    // Copied now because the next showing gives the same widget a new identifier.
    const QString firstIdentifier = RecoveryApplicationDelegate::windowIdentifierString(window);
    shell.registry().setTransitioning(true);
    shell.delegate->showHistoricalRevision(
        historicalHit(second, TextRange {0, 5}, true), QStringLiteral("Plans for spring"));
    EXPECT_EQ(shell.delegate->historicalPreview(), window.data());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Read-only revision — Plans"));
    EXPECT_NE(RecoveryApplicationDelegate::windowIdentifierString(window), firstIdentifier);
    EXPECT_EQ(window->geometry(), frame);
    ASSERT_TRUE(waitUntil([&] { return window->pane()->isRestored(); }));
    // The reused editor must be attached to the second revision's document and no longer to the
    // first one's.
    EXPECT_EQ(window->pane()->editor()->document(), window->buffer().get());
    // A match in the title selects nothing in the text.
    EXPECT_FALSE(window->buffer()->pendingSearchSelection);
    // The range {0, 5} would cover "Plans" in the text too, so a title match treated as a text
    // match would show up here. The expected selection is empty, at the start.
    EXPECT_EQ(window->pane()->editor()->selections(), QList<TextRange> {(TextRange {0, 0})});

    // The delegate forgets the window at once, but the widget is deleted later, so only the second
    // check has to wait.
    window->close();
    EXPECT_FALSE(shell.delegate->historicalPreview());
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
}

// The head texts of the live documents, read through the shell's own store.
QStringList liveTexts(Shell &shell)
{
    // The store must be open, as it is dereferenced without a check. The lock is held across the
    // listing and the reads, so all the texts belong to one state of the library.
    RecoveryStore &store = *shell.registry().store();
    const auto lock = store.lock();
    QStringList texts;
    for (const RecoveryDocument &document : store.documents(false))
        texts.append(store.revisionContent(document));
    return texts;
}

// A document stored with two versions; the record of the first one.
struct RetainedRevision
{
    TemporaryDataRoot root;
    Shell shell {root.path()};
    QUuid documentID;
    RecoveryDocument older;

    RetainedRevision()
    {
        const QUuid windowID = shell.windows().first()->id();
        auto buffer = shell.selectedBuffer(windowID);
        documentID = buffer->record().id;
        typeAtEnd(*buffer, QStringLiteral("Chapter one\nThe first draft."));
        // Storing between the two edits is what creates two versions. With a single store at the
        // end, the first draft would not be kept as a version of its own.
        runFallible(shell.registry().storeBuffer(buffer));
        // A copy of the header taken now keeps pointing at the first version, whatever the second
        // store does to the registry's own header.
        older = *shell.registry().header(documentID);
        typeAtEnd(*buffer, QStringLiteral("\nA later line."));
        runFallible(shell.registry().storeBuffer(buffer));
    }
};

TEST(ShellRevisionRestore, ARetainedRevisionBecomesANewRecoveredDocumentInAWindow)
{
    RetainedRevision fixture;
    Shell &shell = fixture.shell;
    runTask(shell.delegate->restoreRevisionAsNewDocument(fixture.older));
    shell.settle();
    EXPECT_FALSE(shell.registry().transitioning());
    EXPECT_FALSE(shell.registry().error());

    std::optional<RecoveryDocument> copy;
    // The new document's id is not known here, so it is found by its display title: the source's
    // first line, "Chapter one", with the suffix added.
    for (const RecoveryDocument &header : shell.registry().headers()) {
        if (header.displayTitle == QStringLiteral("Chapter one — recovered"))
            copy = header;
    }
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->encoding, fixture.older.encoding);
    // The encoding is carried over, but the copy starts without a file of its own.
    EXPECT_FALSE(copy->externalPath);
    EXPECT_TRUE(copy->head);
    {
        // The lock is confined to this block and released before liveTexts takes it again.
        const auto lock = shell.registry().store()->lock();
        EXPECT_EQ(shell.registry().store()->revisionContent(*copy),
            QStringLiteral("Chapter one\nThe first draft."));
    }
    // The source keeps its text; the copy's window is shown and key.
    EXPECT_TRUE(
        liveTexts(shell).contains(QStringLiteral("Chapter one\nThe first draft.\nA later line.")));
    // A window's record names its selected document. That leads from the copy to its window, whose
    // id then finds the controller expected to be active.
    const auto shownWindow
        = std::find_if(shell.registry().windows().begin(), shell.registry().windows().end(),
            [&](const RecoveryWindow &record) { return record.selected == copy->id; });
    ASSERT_NE(shownWindow, shell.registry().windows().end());
    EXPECT_TRUE(waitUntil([&] {
        return QApplication::activeWindow() == shell.delegate->controllers().value(shownWindow->id);
    }));
}

TEST(ShellRevisionRestore, FailuresLeaveNoDocumentAndBusyRegistriesAreLeftAlone)
{
    RetainedRevision fixture;
    Shell &shell = fixture.shell;
    // Counted before any attempt, so that each failure can be shown to leave no extra document
    // behind.
    const qsizetype documents = liveTexts(shell).size();

    // Busy: nothing happens, nothing is shown.
    shell.registry().setTransitioning(true);
    runTask(shell.delegate->restoreRevisionAsNewDocument(fixture.older));
    EXPECT_TRUE(shell.delegate->openActionAlerts().isEmpty());
    shell.registry().setTransitioning(false);

    // A failing commit rolls back; a missing revision cannot be read.
    RecoveryDocument missing = fixture.older;
    // A random head names no stored revision, while the rest of the record stays real.
    missing.head = QUuid::createUuid();
    const struct
    {
        const char *name;
        RecoveryDocument record;
        bool failCommit;
    } cases[] = {{"commit fails", fixture.older, true}, {"missing content", missing, false}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The second row sets the failure to false, so it can fail only for want of its content.
        // The failure is switched off again before the results are read from the same store.
        CommitFailure failure(*shell.registry().store());
        failure.set(each.failCommit);
        runTask(shell.delegate->restoreRevisionAsNewDocument(each.record));
        failure.set(false);
        ASSERT_EQ(shell.delegate->openActionAlerts().size(), 1);
        EXPECT_EQ(shell.delegate->openActionAlerts().first()->text(),
            QStringLiteral("Vantrel could not finish this action"));
        EXPECT_TRUE(shell.registry().error());
        EXPECT_FALSE(shell.registry().transitioning());
        EXPECT_EQ(liveTexts(shell).size(), documents);
        // Each row expects exactly one open alert, so this one has to go before the next row runs.
        shell.delegate->openActionAlerts().first()->close();
        shell.settle();
    }
}

TEST(ShellRevisionRestore, TheCopyRemembersTheFileItCameFromAndItsLanguage)
{
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    // The copy's origin is the source's external path if it has one, otherwise its origin path:
    // the first row has both and expects /notes/plan.md. A language is expected when the source
    // has one stored or has a path.
    const struct
    {
        const char *name;
        std::optional<QString> externalPath;
        std::optional<QString> originPath;
        std::optional<QString> languageName;
        std::optional<QString> expectedOrigin;
        bool expectsLanguage;
    } cases[] = {
        {"bound file", QStringLiteral("/notes/plan.md"), QStringLiteral("/old/plan.txt"),
            std::nullopt, QStringLiteral("/notes/plan.md"), true},
        {"origin only", std::nullopt, QStringLiteral("/old/script.py"), std::nullopt,
            QStringLiteral("/old/script.py"), true},
        {"no path", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"kept language", std::nullopt, std::nullopt, QStringLiteral("swift"), std::nullopt, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        RecoveryDocument source;
        source.id = QUuid::createUuid();
        source.title = QStringLiteral("Source");
        source.externalPath = each.externalPath;
        source.originPath = each.originPath;
        source.languageName = each.languageName;
        {
            // The lock covers only the commit and is released before storeRecoveredCopy is called.
            // The source is replaced by the record that commitRevision returns, which is what the
            // final comparison needs.
            const auto lock = store.lock();
            source = store.transaction([&] {
                return store.commitRevision(
                    source, QStringLiteral("kept text"), QDateTime::currentDateTimeUtc());
            });
        }
        const RecoveryDocument copy
            = RecoveryApplicationDelegate::storeRecoveredCopy(store, source);
        EXPECT_NE(copy.id, source.id);
        EXPECT_EQ(copy.title, QStringLiteral("Source — recovered"));
        EXPECT_FALSE(copy.externalPath);
        EXPECT_EQ(copy.displayTitle, copy.title);
        EXPECT_EQ(copy.originPath, each.expectedOrigin);
        EXPECT_EQ(copy.languageName.has_value(), each.expectsLanguage);
        // Only a stored language has a known value to compare; one that comes from a path is
        // checked for presence alone.
        if (each.languageName) {
            EXPECT_EQ(copy.languageName, each.languageName);
        }
        const auto lock = store.lock();
        EXPECT_EQ(store.revisionContent(copy), QStringLiteral("kept text"));
        // The whole record is compared, so any change that copying made to the source would be
        // noticed.
        EXPECT_EQ(store.document(source.id), source);
    }
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

// ---- The organizer and settings windows.

TEST(ShellOrganizerWindows, EachIsBuiltOnceOverItsOwnNavigationAndOnlyTheOrganizerReturns)
{
    // The fixture's auxiliary window bears the organizer's object name but is a separate widget;
    // the delegate has no organizer of its own yet.
    AuxiliaryFixture f;
    RecoveryApplicationDelegate &delegate = *f.shell.delegate;
    QAction *organizerItem = delegate.mainMenu().item("showOrganizer:");
    // Without the organizer's content neither window opens.
    EXPECT_FALSE(delegate.validateMenuItem(organizerItem));
    delegate.showOrganizer();
    delegate.showSettings();
    EXPECT_FALSE(delegate.organizer());
    EXPECT_FALSE(delegate.settingsWindow());

    // Notes each call of the content factory, to show which navigation object each window received
    // and that no window is built twice.
    QList<std::pair<OrganizerNavigation *, bool>> built;
    delegate.organizerContent = [&](OrganizerNavigation &navigation, bool settings) {
        built.append({&navigation, settings});
        return new QWidget;
    };
    EXPECT_TRUE(delegate.validateMenuItem(organizerItem));
    // The organizer takes its origin from the active window, so a document window must be in front
    // before it is shown.
    makeKey(f.origin);
    const QUuid workspaceID = QUuid::createUuid();
    // Set beforehand so that showing the members can be seen to clear it. The presentation id is
    // kept for the same purpose, as it must change.
    delegate.organizerNavigation.setRevealedWorkspaceID(workspaceID);
    const QUuid firstPresentation = delegate.organizerNavigation.presentationID();
    delegate.showWorkspaceMembers(workspaceID);
    QPointer<QWidget> organizer = delegate.organizer();
    ASSERT_TRUE(organizer);
    EXPECT_EQ(organizer->windowTitle(), QStringLiteral("Vantrel — Sessions & History"));
    EXPECT_EQ(organizer->objectName(), QStringLiteral("vantrel.organizer"));
    EXPECT_EQ(organizer->minimumSize(), QSize(740, 480));
    EXPECT_EQ(delegate.organizerNavigation.section(), QStringLiteral("Workspaces"));
    EXPECT_EQ(delegate.organizerNavigation.membershipID(), workspaceID);
    EXPECT_FALSE(delegate.organizerNavigation.revealedWorkspaceID());
    EXPECT_NE(delegate.organizerNavigation.presentationID(), firstPresentation);
    EXPECT_EQ(delegate.auxiliaryOrigin(organizer), f.origin);

    delegate.showSettings();
    QPointer<QWidget> settings = delegate.settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Vantrel Settings"));
    EXPECT_EQ(delegate.settingsNavigation.section(), QStringLiteral("Editor"));
    // Without a remembered origin the settings window brings no other window back when it closes.
    EXPECT_EQ(delegate.auxiliaryOrigin(settings), nullptr);
    ASSERT_EQ(built.size(), 2);
    EXPECT_EQ(built[0], std::make_pair(&delegate.organizerNavigation, false));
    EXPECT_EQ(built[1], std::make_pair(&delegate.settingsNavigation, true));

    // Closing only hides; the next showing reuses the window.
    makeKey(organizer);
    organizer->close();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.origin; }));
    delegate.showOrganizer();
    EXPECT_EQ(delegate.organizer(), organizer.data());
    EXPECT_TRUE(organizer->isVisible());
    EXPECT_EQ(built.size(), 2);
}

} // namespace
} // namespace vantrel
