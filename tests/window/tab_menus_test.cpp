/*
 * Covers what can be done with a tab through its menus and by dragging. The payload tests fix the
 * text form of a dragged tab and who may read it; the menu tests trigger entries and look at the
 * requests recorded by the fake application or at the changed library; the drop tests feed drag
 * data to the tab bar. Menus reflect the state at the time they are requested or about to show, so
 * tests fetch or refresh them after a change. Failed commits are checked in memory and in some
 * cases in the store.
 */
#include "WindowViewFixture.h"
#include "support/QtPrinting.h"

#include "platform/Uuid.h"
#include "window/RecoveryTabCommands.h"
#include "window/TabDragPayload.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>

namespace vantrel::test {
namespace {

// Fixed ids rather than random ones, so the payload can be compared with a literal. Both contain
// letters, which gives the lower-case reading something to change.
const QUuid kWindow = QUuid(QStringLiteral("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"));
const QUuid kDocument = QUuid(QStringLiteral("0A1B2C3D-4E5F-4061-8273-948596A7B8C9"));

// The titles a menu shows, submenus as their own title, separators as "—".
QStringList menuTitles(const QMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

// Returns the first entry with exactly this text, or null. Titles can repeat, as "Empty window"
// does below, and such entries have to be picked by position instead.
QAction *menuEntry(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Leaves out separators and disabled entries, so comparing with menuTitles shows which titles are
// only labels.
QStringList enabledEntries(const QMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled())
            titles.append(action->text());
    }
    return titles;
}

// Takes just the named window out of its session. A menu that was built earlier has to be fetched
// or refreshed before it can show the difference.
void leaveSession(DocumentRegistry &registry, const QUuid &windowID)
{
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == windowID)
                window.sessionID.reset();
        }
    });
}

TEST(TabDragPayload, IsTwoCanonicalUuidsAroundASlash)
{
    const QByteArray payload = tabDragPayload(kWindow, kDocument);
    // Two ids of 36 characters and the slash: 36 + 1 + 36 = 73.
    EXPECT_EQ(payload.size(), 73);
    EXPECT_EQ(payload,
        QByteArray("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D/0A1B2C3D-4E5F-4061-8273-948596A7B8C9"));
    EXPECT_EQ(parseTabDragPayload(payload), (TabDragItem {kWindow, kDocument}));
}

// Letter case and surplus slashes are forgiven, but exactly two ids must remain once empty parts
// are dropped. For example "/A/B/" reads as A and B, while "A/B/A" is refused.
TEST(TabDragPayload, ReadsLenientlyAndRefusesEverythingElse)
{
    const QByteArray window = uuidString(kWindow).toUtf8();
    const QByteArray document = uuidString(kDocument).toUtf8();
    const std::optional<TabDragItem> moves = TabDragItem {kWindow, kDocument};
    const struct
    {
        const char *what;
        // Absent bytes and an empty array are separate cases, and both must yield nothing.
        std::optional<QByteArray> bytes;
        std::optional<TabDragItem> expected;
    } cases[] = {
        {"lower case", window.toLower() + "/" + document.toLower(), moves},
        {"two slashes", window + "//" + document, moves},
        {"leading and trailing slashes", "/" + window + "/" + document + "/", moves},
        {"no bytes", std::nullopt, std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"one part", window, std::nullopt},
        {"three parts", window + "/" + document + "/" + window, std::nullopt},
        {"not a UUID", window + "/not-a-document", std::nullopt},
        {"braces", "{" + window + "}/" + document, std::nullopt},
        {"spaces", window + " / " + document, std::nullopt},
        {"invalid UTF-8", window + "/" + document.left(35) + "\xff", std::nullopt},
        {"a byte-order mark", "\xef\xbb\xbf" + window + "/" + document, std::nullopt},
    };
    // The invalid UTF-8 case replaces the document's last character with one bad byte, 35 + 1 =
    // 36, so the length alone would not give it away.
    for (const auto &c : cases)
        EXPECT_EQ(parseTabDragPayload(c.bytes), c.expected) << c.what;
}

TEST(TabDragPayload, TheDragDataHandsThePayloadOnlyToThisProcess)
{
    TabDragMimeData data(tabDragPayload(kWindow, kDocument));
    // The type is announced even though the generic read below yields no bytes. A drop target can
    // therefore recognise a tab, but gets the contents only through TabDragMimeData::payload.
    EXPECT_TRUE(data.hasFormat(tabDragType));
    EXPECT_EQ(TabDragMimeData::payload(&data), tabDragPayload(kWindow, kDocument));
    // What another application would read through the generic interface.
    EXPECT_TRUE(data.data(tabDragType).isEmpty());
    QMimeData foreign;
    // Same type and same bytes, so the refusal can only come from the object not being a
    // TabDragMimeData.
    foreign.setData(tabDragType, tabDragPayload(kWindow, kDocument));
    EXPECT_EQ(TabDragMimeData::payload(&foreign), std::nullopt);
}

TEST(TabMenus, MoveToWindowListsOtherDocumentWindowsOnly)
{
    WindowFixture f(2);
    RecoveryTabCommands &commands = f.view->tabBar()->commands();
    EXPECT_TRUE(commands.moveToWindowChoices().isEmpty()) << "only this window";

    // Four further windows stand for the possible kinds: one with a document, one empty, one
    // holding a document the registry does not know, and one that is a search view.
    RecoveryWindow other = windowWithDocuments(f.open, 1);
    RecoveryWindow empty;
    RecoveryWindow unknown;
    unknown.documents = {newUuid()};
    unknown.selected = unknown.documents.first();
    RecoveryWindow view;
    view.searchViewID = newUuid();
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        windows.append(empty);
        windows.append(view);
        windows.append(unknown);
    });
    const QString otherTitle = f.registry.header(other.documents.first())->title;
    // Follows the order of the registry's windows, leaving out this window and the search view. A
    // window whose document has no known header is titled like an empty one.
    const QList<RecoveryTabCommands::WindowChoice> expected {
        {other.id, otherTitle},
        {empty.id, QStringLiteral("Empty window")},
        {unknown.id, QStringLiteral("Empty window")},
    };
    EXPECT_EQ(commands.moveToWindowChoices(), expected);

    // Choosing one moves the tab from this window into that one.
    QMenu *menu = f.view->tabBar()->tabContextMenu(f.record.documents.first());
    QMenu *moveTo = menuEntry(menu, QStringLiteral("Move to Window"))->menu();
    ASSERT_EQ(menuTitles(moveTo), (QStringList {otherTitle, "Empty window", "Empty window"}));
    // Index 1 is the really empty window. Two entries share the title, so only the position, and
    // the id in the request, tells them apart.
    moveTo->actions().at(1)->trigger();
    ASSERT_EQ(f.application.moveRequests.size(), 1);
    EXPECT_EQ(f.application.moveRequests.first(),
        (FakeWindowApplication::MoveRequest {f.record.documents.first(), f.record.id, empty.id}));
}

TEST(TabMenus, TheContextMenuActsOnItsOwnTabAndOffersTheReturnNoteOnlyInASession)
{
    WindowFixture f(2);
    const QUuid first = f.record.documents.first();
    // The menu is asked for the first tab, and the requests below must name that document
    // whichever tab is selected.
    QMenu *menu = f.view->tabBar()->tabContextMenu(first);
    const QStringList inSession {"Display Title…", "Document History…", "Keep Current Version…",
        "Use as Session Return Note", "Move to New Window", "Move to Window",
        "Link Tab to Workspace", "Close Tab"};
    EXPECT_EQ(menuTitles(menu), inSession);
    EXPECT_EQ(menuEntry(menu, "Close Tab")->toolTip(), RecoveryTabCommands::closeTabHelp);
    EXPECT_TRUE(menuEntry(menu, "Use as Session Return Note")->isEnabled());

    menuEntry(menu, "Display Title…")->trigger();
    menuEntry(menu, "Document History…")->trigger();
    menuEntry(menu, "Keep Current Version…")->trigger();
    menuEntry(menu, "Move to New Window")->trigger();
    // Renaming and keeping a version both take the document with its window; the history request
    // takes the document alone.
    const std::pair<QUuid, QUuid> onThisWindow {first, f.record.id};
    EXPECT_EQ(f.application.renameRequests, QList {onThisWindow});
    EXPECT_EQ(f.application.historyRequests, QList {first});
    EXPECT_EQ(f.application.keepVersionRequests, QList {onThisWindow});
    // A move without a target window means a new window.
    EXPECT_EQ(f.application.moveRequests,
        (QList {FakeWindowApplication::MoveRequest {first, f.record.id, std::nullopt}}));

    leaveSession(f.registry, f.record.id);
    // Fetched again, because the earlier menu was built while the window still had a session.
    menu = f.view->tabBar()->tabContextMenu(first);
    // Derived from the session's list, so the test says that this one entry is the whole
    // difference.
    QStringList outside = inSession;
    outside.removeAll("Use as Session Return Note");
    EXPECT_EQ(menuTitles(menu), outside);

    menuEntry(menu, "Close Tab")->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.live()->documents.size() == 1; }));
    EXPECT_EQ(f.live()->documents, QList {f.record.documents.last()});
}

TEST(TabMenus, TheDocumentActionsMenuNamesTheDocumentAndTogglesThePreviewOncePerChoice)
{
    WindowFixture f(1);
    const QString title = f.registry.header(f.record.documents.first())->title;
    QMenu *menu = f.view->tabBar()->documentActionsMenu();
    // Stands in for opening the menu, which is when its entries are brought up to date. The same
    // menu object is reused afterwards, so the signal is needed again after each change.
    emit menu->aboutToShow();
    EXPECT_EQ(menuTitles(menu),
        (QStringList {title, "Display Title…", "Document History…", "Keep Current Version…",
            "Use as Session Return Note", "Create Return Note", "—", "Show Markdown Preview"}));
    // The document's title is missing here although it is among the titles above: it is a disabled
    // label.
    EXPECT_EQ(enabledEntries(menu),
        (QStringList {"Display Title…", "Document History…", "Keep Current Version…",
            "Use as Session Return Note", "Create Return Note", "Show Markdown Preview"}));

    menuEntry(menu, "Show Markdown Preview")->trigger();
    ASSERT_EQ(f.reported.size(), 1);
    EXPECT_EQ(f.reported.last().markdownPreviewVisible, true);
    // The entry's title flips with the preview, so without this refresh there would be no "Hide"
    // entry to find.
    emit menu->aboutToShow();
    menuEntry(menu, "Hide Markdown Preview")->trigger();
    ASSERT_EQ(f.reported.size(), 2) << "one write per change";
    EXPECT_EQ(f.reported.last().markdownPreviewVisible, false) << "false, not absent";

    // Outside a session: the title, three commands, the divider, the preview.
    leaveSession(f.registry, f.record.id);
    emit menu->aboutToShow();
    // The 8 entries from before, less the 2 about the return note.
    EXPECT_EQ(menuTitles(menu).size(), 6);
    EXPECT_EQ(menuTitles(menu).first(), title);
}

// The title depends only on whether a link exists, not on whether its note can be found: a link to
// an unknown document still reads "Open".
TEST(TabMenus, TheReturnNoteEntryFollowsTheLinkAndAlwaysOpensOrCreates)
{
    WindowFixture f(2);
    const QUuid sessionID = *f.live()->sessionID;
    QMenu *menu = f.view->tabBar()->documentActionsMenu();
    const struct
    {
        const char *what;
        std::function<void()> stage;
        const char *entry;
    } cases[] = {
        {"no link", [&] { f.linkReturnNote(std::nullopt); }, "Create Return Note"},
        {"a live note", [&] { f.linkReturnNote(f.record.documents.first()); }, "Open Return Note"},
        {"a note not available here", [&] { f.linkReturnNote(newUuid()); }, "Open Return Note"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.stage();
        emit menu->aboutToShow();
        QAction *entry = menuEntry(menu, c.entry);
        ASSERT_NE(entry, nullptr) << menuTitles(menu).join(", ").toStdString();
        EXPECT_TRUE(entry->isEnabled());
        // Requests add up over the cases, so each one is measured against the count before its own
        // trigger.
        const qsizetype before = f.application.returnNoteRequests.size();
        entry->trigger();
        ASSERT_EQ(f.application.returnNoteRequests.size(), before + 1);
        EXPECT_EQ(f.application.returnNoteRequests.last(), (std::pair {sessionID, true}))
            << "both titles open the note, creating it when missing";
    }
}

TEST(TabMenus, UseAsSessionReturnNotePinsTheTabsDocumentOnlyWhenIdleAndKeepsTheLinkOnFailure)
{
    WindowFixture f(2);
    const QUuid first = f.record.documents.first();
    const QUuid second = f.record.documents.last();
    // Builds a new menu for the given tab at each call, so the entry belongs to that document and
    // to the current state.
    const auto pinFromContextMenu = [&](const QUuid &documentID) {
        menuEntry(f.view->tabBar()->tabContextMenu(documentID), "Use as Session Return Note")
            ->trigger();
    };
    // This menu has no tab of its own and pins the window's selected document, which is the second
    // one here.
    const auto pinFromActions = [&] {
        QMenu *menu = f.view->tabBar()->documentActionsMenu();
        emit menu->aboutToShow();
        menuEntry(menu, "Use as Session Return Note")->trigger();
    };

    // Nothing while another library change runs.
    f.registry.setTransitioning(true);
    pinFromContextMenu(first);
    pinFromActions();
    f.registry.setTransitioning(false);
    EXPECT_EQ(f.returnNote(), std::nullopt);
    // An attempt during a transition must stop before editors are committed, not merely leave the
    // link alone.
    EXPECT_EQ(f.application.committedEditors, 0);

    pinFromContextMenu(first);
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.returnNote() == first; }));
    // Read back from the store, since a change in memory alone would not survive a restart.
    EXPECT_EQ(loadStoredLibrary(f.open.store()).session(*f.live()->sessionID)->returnNoteID, first);
    // The selected document, from the actions menu.
    pinFromActions();
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.returnNote() == second; }));

    CommitFailure failure(f.open.store());
    failure.set(true);
    // The first document is tried while the second is linked, so a pin that wrongly went through
    // would be visible.
    pinFromContextMenu(first);
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.application.actionErrors.isEmpty(); }));
    EXPECT_EQ(f.returnNote(), second) << "the link as it was";
    EXPECT_EQ(
        loadStoredLibrary(f.open.store()).session(*f.live()->sessionID)->returnNoteID, second);
    ASSERT_EQ(f.application.actionErrors.size(), 1);
    EXPECT_TRUE(f.application.actionErrors.first().contains("disk full"));
    EXPECT_EQ(f.registry.error(), f.application.actionErrors.first());
}

// Follows one tab through linking and unlinking by the same menu entry, which toggles. The menu is
// fetched again before each look, as the mark is part of the entry's title.
TEST(TabMenus, LinkingMarksTheWorkspaceAndUnlinkingClearsIt)
{
    WindowFixture f(2);
    const QUuid tab = f.record.documents.first();
    QMenu *menu = f.view->tabBar()->tabContextMenu(tab);
    QMenu *link = menuEntry(menu, "Link Tab to Workspace")->menu();
    EXPECT_EQ(menuTitles(link), QStringList {"New Workspace…"});
    EXPECT_FALSE(link->actions().first()->isEnabled()) << "waits for the organizer";

    // Qt takes a single "&" in an action's text as a shortcut marker, so the menu must double it;
    // the expected title is "Plans && notes".
    const QUuid plans = runFallible(f.registry.createWorkspace(QStringLiteral("Plans & notes")));
    const QUuid other = runFallible(f.registry.createWorkspace(QStringLiteral("Other")));
    // A record without tab identities shows no mark and still links.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == f.record.id)
                window.tabIDs.reset();
        }
    });
    link = menuEntry(f.view->tabBar()->tabContextMenu(tab), "Link Tab to Workspace")->menu();
    EXPECT_EQ(menuTitles(link), (QStringList {"Plans && notes", "Other", "New Workspace…"}));
    // Made just before the trigger, so that it counts the link's own commits and not those for
    // creating the workspaces.
    CommitClock commits(f.open.store());
    link->actions().first()->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    // The window had no tab ids, so linking changes both the window and the workspace; one commit
    // has to carry both.
    EXPECT_EQ(commits.times().size(), 1) << "the link is stored once";

    const QString marked = QString(RecoveryTabCommands::linkedMark) + QStringLiteral(" ");
    link = menuEntry(f.view->tabBar()->tabContextMenu(tab), "Link Tab to Workspace")->menu();
    EXPECT_EQ(
        menuTitles(link), (QStringList {marked + "Plans && notes", "Other", "New Workspace…"}));
    // Linking must have given the window its tab ids again, or this would dereference an empty
    // optional. The map is keyed by document, and the workspace stores the tab's id, not the
    // document's.
    const QUuid tabID = f.live()->tabIDs->value(tab);
    EXPECT_TRUE(loadStoredLibrary(f.open.store()).workspace(plans)->tabIDs.contains(tabID));
    EXPECT_TRUE(f.registry.library().workspace(other)->tabIDs.isEmpty());
    // The other tab is not linked.
    EXPECT_FALSE(f.view->tabBar()->commands().linkTabChoices(f.record.documents.last())[0].linked);

    link->actions().first()->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    link = menuEntry(f.view->tabBar()->tabContextMenu(tab), "Link Tab to Workspace")->menu();
    EXPECT_EQ(menuTitles(link), (QStringList {"Plans && notes", "Other", "New Workspace…"}));
    EXPECT_TRUE(loadStoredLibrary(f.open.store()).workspace(plans)->tabIDs.isEmpty());
    EXPECT_TRUE(f.application.actionErrors.isEmpty());
}

// Linking without existing tab ids touches the window and the workspace together, so a failed
// commit has two things to undo. If only the workspace were restored, the window would keep ids
// that were not stored.
TEST(TabMenus, AFailedLinkPutsBothTabSetsBackAndReportsOnce)
{
    WindowFixture f(1);
    const QUuid tab = f.record.documents.first();
    const QUuid plans = runFallible(f.registry.createWorkspace(QStringLiteral("Plans")));
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == f.record.id)
                window.tabIDs.reset();
        }
    });
    // Copies are taken after the ids are cleared and before the failing link, so they hold exactly
    // the state that must come back.
    const SessionLibrary library = f.registry.library();
    const QList<RecoveryWindow> windows = f.registry.windows();
    CommitFailure failure(f.open.store());
    failure.set(true);

    // Calls the command directly; the menu entry's toggling is covered by the test above.
    f.view->tabBar()->commands().setTabLinked(plans, tab, true);
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_EQ(f.registry.library().workspace(plans)->tabIDs, library.workspace(plans)->tabIDs);
    EXPECT_EQ(f.live()->tabIDs, std::nullopt) << "the window's tab ids as they were";
    EXPECT_EQ(f.registry.windows(), windows);
    // Exactly one report, although two sets are rolled back.
    ASSERT_EQ(f.application.actionErrors.size(), 1);
    EXPECT_TRUE(f.application.actionErrors.first().contains("disk full"));
    EXPECT_EQ(f.registry.error(), f.application.actionErrors.first());
    EXPECT_FALSE(f.view->tabBar()->commands().linkTabChoices(tab).first().linked);
}

TEST(TabDrop, ADraggedTabCarriesItsWindowAndDocument)
{
    WindowFixture f(2);
    RecoveryTabItem *second = f.tabs().at(1);
    ASSERT_TRUE(second->dragData);
    // The caller owns the data returned here, so the test frees it through the pointer.
    const std::unique_ptr<QMimeData> data(second->dragData());
    EXPECT_EQ(parseTabDragPayload(TabDragMimeData::payload(data.get())),
        (TabDragItem {f.record.id, f.record.documents.at(1)}));
}

TEST(TabDrop, OnlyATabDraggedInThisProgramMovesIntoTheWindow)
{
    WindowFixture f(1);
    RecoveryTabBar *bar = f.view->tabBar();
    // Neither id is known to the registry. The drop forwards what the payload names, and the check
    // is on the request, not on a moved tab.
    const QUuid source = newUuid();
    const QUuid document = newUuid();
    TabDragMimeData tab(tabDragPayload(source, document));
    QMimeData foreign;
    foreign.setData(tabDragType, tabDragPayload(source, document));
    // Any tab of this window serves as the drag's source object; null below means there was no
    // such source.
    QObject *here = f.tabs().first();

    // A drop the window system delivers without a drag of this program.
    QDropEvent outside(QPointF(10, 10), Qt::MoveAction, &tab, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &outside);
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_FALSE(bar->dropTab(&foreign, nullptr));
    // The reverse of the drop before: the source is right and the data is not. Both conditions are
    // needed for a drop to be taken.
    EXPECT_FALSE(bar->dropTab(&foreign, here)) << "tab data written by another application";
    // A move may be requested only after the drop returns, so a short spin gives a wrong one time
    // to appear before the list is checked.
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(f.application.moveRequests.isEmpty());

    EXPECT_TRUE(bar->dropTab(&tab, here));
    ASSERT_TRUE(waitUntil([&] { return !f.application.moveRequests.isEmpty(); }));
    EXPECT_EQ(f.application.moveRequests,
        (QList {FakeWindowApplication::MoveRequest {document, source, f.record.id}}));

    // Taken but without effect: the data names no tab.
    TabDragMimeData broken("not a payload");
    // The result says that the drop was taken, not that something moved: the payload cannot be
    // parsed, so the count below stays at 1.
    EXPECT_TRUE(bar->dropTab(&broken, here));
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(f.application.moveRequests.size(), 1);
}

} // namespace
} // namespace vantrel::test
