/*
 * Exercises the registry's project list and its list of recently closed items against a temporary
 * store and real folders on disk. Each test builds an open registry, changes it through
 * DocumentRegistry calls run with runFallible, then compares the library in memory and often the
 * one read back from the store. The project tests follow a folder from the path given, through its
 * canonical form, to the project record and the sessions that link it. The closed item tests close
 * a tab or window first, since that is what creates the item, then disturb windows, sessions or
 * documents before reopening it by its id.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Turns the outcome of an operation into one string a test can compare. When no RecoveryError
// comes out it gives "<no error>", so a comparison fails with readable text instead of reading an
// empty optional.
QString storageMessage(const std::function<void()> &operation)
{
    const std::optional<RecoveryError> failure = recoveryErrorOf(operation);
    return failure ? failure->message() : QStringLiteral("<no error>");
}

// A folder "Notes" with a subfolder and a file, and a link "Linked" to it.
struct ProjectFolders
{
    // Has to stay the first member: the paths below are built from base.path(), and members are
    // initialised in the order they are declared. Its destruction also removes the folders made in
    // it.
    QTemporaryDir base;
    QString folder = base.path() + QStringLiteral("/Notes");
    QString link = base.path() + QStringLiteral("/Linked");
    QString file = folder + QStringLiteral("/todo.txt");
    QString other = base.path() + QStringLiteral("/Elsewhere");

    ProjectFolders()
    {
        // Creates "Notes" on the way to "Notes/sub", so the folder exists before the file is
        // opened in it and before the link is made to it.
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
        EXPECT_TRUE(QDir().mkpath(other));
        QFile todo(file);
        EXPECT_TRUE(todo.open(QIODevice::WriteOnly));
        EXPECT_TRUE(QFile::link(folder, link));
    }
    // The temporary directory may itself be reached through a link on some systems, so expected
    // project paths are compared in canonical form and not with the folder member as spelled.
    QString canonical() const { return QFileInfo(folder).canonicalFilePath(); }
};

// An open registry with the two folders registered as projects.
struct TwoProjects
{
    OpenRegistry open;
    // Refers to the registry that open owns, so open must be declared before it and must live as
    // long as this struct.
    DocumentRegistry &registry = *open.registry;
    ProjectFolders folders;

    TwoProjects()
    {
        runFallible(registry.addProject(folders.folder));
        runFallible(registry.addProject(folders.other));
    }
};

TEST(Projects, OneFolderIsOneProjectHoweverItIsReached)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    ProjectFolders folders;
    // Five spellings of one folder: plain, with a trailing slash, through the link, by way of
    // "sub/..", and through the link with "/./" added. The count is checked after each one, so the
    // trace names the spelling that made a second project.
    const QStringList ways {folders.folder, folders.folder + u'/', folders.link,
        folders.folder + QStringLiteral("/sub/.."), folders.link + QStringLiteral("/./")};
    for (const QString &way : ways) {
        SCOPED_TRACE(way.toStdString());
        runFallible(registry.addProject(way));
        ASSERT_EQ(registry.library().projects.size(), 1);
    }
    const VantrelProject project = registry.library().projects.first();
    EXPECT_EQ(project.path, folders.canonical());
    EXPECT_EQ(project.name, "Notes");
    EXPECT_TRUE(project.bookmark);
    // addProject was given no session here, and the project ends up linked to the active session.
    // That id is read after the additions, when the test expects one to be set.
    const QUuid active = *registry.library().activeSessionID;
    EXPECT_TRUE(registry.library().session(active)->projectIDs.contains(project.id));
    EXPECT_EQ(loadStoredLibrary(open.store()).projects, registry.library().projects);

    // Another session links the same project; a session id that names no
    // session registers nothing new and links nothing.
    runFallible(registry.addProject(folders.link, QUuid::createUuid()));
    // Compares whole records, so adding the folder again through the link must also leave the id,
    // name, path and bookmark of the existing project as they were.
    EXPECT_EQ(registry.library().projects, QList<VantrelProject> {project});
    runFallible(registry.addProject(folders.other, QUuid::createUuid()));
    ASSERT_EQ(registry.library().projects.size(), 2);
    // The second folder did join the project list, but its id must be in no session: an unknown
    // session id does not fall back to the active one.
    for (const VantrelSession &session : registry.library().sessions)
        EXPECT_FALSE(session.projectIDs.contains(registry.library().projects.last().id));
}

TEST(Projects, WhatIsNotAFolderIsRefusedBeforeAnythingChanges)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    ProjectFolders folders;
    // A copy by value, not a reference to the live library, so that the later comparison can
    // reveal any change, including a session or project added before the refusal.
    const SessionLibrary before = registry.library();
    EXPECT_EQ(storageMessage([&] { runFallible(registry.addProject(folders.file)); }),
        "Choose a project folder.");
    // A missing path is reported as a FileError and not as the RecoveryError that storageMessage
    // looks for, hence the separate try block. ADD_FAILURE covers the case where the call returns
    // normally.
    try {
        runFallible(registry.addProject(folders.base.path() + QStringLiteral("/missing")));
        ADD_FAILURE() << "a missing folder was added";
    } catch (const FileError &error) {
        EXPECT_TRUE(error.isNotFound());
    }
    EXPECT_EQ(registry.library(), before) << "no session was made for a refused folder";

    runFallible(registry.addProject(folders.folder));
    const SessionLibrary added = registry.library();
    // Relocating a project applies the same folder check as adding one. The project is valid at
    // this point, so only the new path can be the reason for the refusal.
    const QUuid id = added.projects.first().id;
    EXPECT_EQ(storageMessage([&] { runFallible(registry.locateProject(id, folders.file)); }),
        "Choose a project folder.");
    EXPECT_EQ(registry.library(), added);
}

TEST(Projects, LocatingChangesOnlyThePathAndBookmark)
{
    TwoProjects f;
    DocumentRegistry &registry = f.registry;
    const ProjectFolders &folders = f.folders;
    // Copied before the projects are moved, because the ids and names of the live list are
    // compared with it below.
    const QList<VantrelProject> before = registry.library().projects;

    QStringList bookmarked;
    // Installed only after both projects were added, so it sees just the relocations. Returning
    // nullopt must clear the bookmark rather than keep the one for the earlier folder.
    registry.makeBookmark = [&](const QString &path) -> std::optional<QByteArray> {
        bookmarked.append(path);
        return std::nullopt; // the platform refuses
    };
    // Both projects move to the linked folder, spelled with and without a trailing slash. The
    // third call uses an id that no project has; it must neither fail nor ask for a bookmark, so
    // the list below holds two entries, not three.
    runFallible(registry.locateProject(before[0].id, folders.link + u'/'));
    runFallible(registry.locateProject(before[1].id, folders.link));
    runFallible(registry.locateProject(QUuid::createUuid(), folders.other));

    const QList<VantrelProject> &after = registry.library().projects;
    ASSERT_EQ(after.size(), 2);
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].path, folders.canonical()) << "two projects may share a folder";
        EXPECT_FALSE(after[i].bookmark);
    }
    EXPECT_EQ(bookmarked, (QStringList {folders.link + u'/', folders.link}))
        << "the bookmark is made from the folder as chosen";
    EXPECT_EQ(loadStoredLibrary(f.open.store()).projects, after);

    // A refused bookmark does not stop an addition either. The base folder is not yet a project,
    // so it becomes the last entry, without a bookmark.
    registry.makeBookmark = [](const QString &) { return std::optional<QByteArray>(); };
    runFallible(registry.addProject(folders.base.path()));
    EXPECT_FALSE(registry.library().projects.last().bookmark);
}

TEST(Projects, RemovingUnlinksEverySessionOpenOrClosed)
{
    TwoProjects f;
    DocumentRegistry &registry = f.registry;
    const QUuid removed = registry.library().projects.first().id;
    const QUuid kept = registry.library().projects.last().id;
    // Put into the library directly, since the fixture links its projects only through addProject.
    // A closed session still holds project ids, and removal has to clean those as well.
    VantrelSession closed;
    closed.isOpen = false;
    closed.projectIDs = {removed, kept};
    registry.modifyLibrary([&](SessionLibrary &library) { library.sessions.append(closed); });

    runFallible(registry.removeProject(removed));
    const SessionLibrary afterRemoval = registry.library();
    ASSERT_EQ(afterRemoval.projects.size(), 1);
    EXPECT_EQ(afterRemoval.projects.first().id, kept);
    // Goes through the appended closed session and those the fixture left behind. Checking the
    // kept id too shows that one link is taken out, not the whole set emptied.
    for (const VantrelSession &session : afterRemoval.sessions) {
        EXPECT_FALSE(session.projectIDs.contains(removed));
        EXPECT_TRUE(session.projectIDs.contains(kept));
    }
    EXPECT_EQ(loadStoredLibrary(f.open.store()).sessions, afterRemoval.sessions);

    runFallible(registry.removeProject(QUuid::createUuid()));
    EXPECT_EQ(registry.library(), afterRemoval);
}

// ---- Recently closed windows.

TEST(RecentlyClosed, AClosedTabReturnsToItsOpenWindowWithItsOwnTab)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 3);
    // The middle one of three tabs, so that its place after reopening tells whether it went back
    // to its old position or to the end.
    const QUuid closing = window.documents[1];
    // The editor state has to be recorded before the tab is closed; reopening must then bring back
    // this same state.
    registry.recordEditorState(editorStateAt(5), closing, window.id);
    runFallible(registry.closeTab(closing, window.id));
    ASSERT_EQ(registry.library().recentlyClosed.size(), 1);
    const QUuid itemID = registry.library().recentlyClosed.first().id;

    EXPECT_EQ(runFallible(registry.reopenClosedItem(itemID)), window.id);

    ASSERT_EQ(registry.windows().size(), 1);
    const RecoveryWindow &live = registry.windows().first();
    // The reopened tab is appended: the order of documents 0, 1, 2 becomes 0, 2, 1. Its tab id is
    // the old one, so links made by tab id still hold.
    EXPECT_EQ(live.documents, (QList<QUuid> {window.documents[0], window.documents[2], closing}));
    EXPECT_EQ(live.tabIDs->value(closing), window.tabIDs->value(closing));
    EXPECT_EQ(live.selected, closing);
    EXPECT_EQ(registry.editorState(closing, window.id), editorStateAt(5));
    EXPECT_TRUE(registry.library().recentlyClosed.isEmpty());
    EXPECT_TRUE(loadStoredLibrary(open.store()).recentlyClosed.isEmpty());
    EXPECT_EQ(open.store().windows().first().documents, live.documents);

    // Once reopened, the item is gone: nothing changes and nothing is saved.
    const SessionLibrary library = registry.library();
    // Starts logging after the successful reopen, so any entry could come only from the two calls
    // below. Both return an empty optional instead of throwing.
    WriteLog log(open.store());
    EXPECT_FALSE(runFallible(registry.reopenClosedItem(itemID)));
    EXPECT_FALSE(runFallible(registry.reopenClosedItem(QUuid::createUuid())));
    EXPECT_EQ(registry.library(), library);
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST(RecentlyClosed, AReopenThatCannotBeStoredKeepsTheItem)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    runFallible(registry.closeWindow(window.id));
    const SessionLibrary library = registry.library();
    CommitFailure failure(open.store());
    // Turned on only after the window was closed, so the close is stored and the reopen is the
    // first change that cannot be committed.
    failure.set(true);

    EXPECT_THROW(
        runFallible(registry.reopenClosedItem(library.recentlyClosed.first().id)), RecoveryError);

    // A failed commit must leave memory and store in step: no window appears, and the item remains
    // in both lists for another attempt.
    EXPECT_TRUE(registry.windows().isEmpty());
    EXPECT_EQ(registry.library().recentlyClosed, library.recentlyClosed);
    EXPECT_EQ(loadStoredLibrary(open.store()).recentlyClosed, library.recentlyClosed);
}

TEST(RecentlyClosed, ATabOpenedAgainKeepsItsTabAndTakesOverTheLinks)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    const QUuid document = window.documents[0];
    const QUuid oldTab = window.tabIDs->value(document);
    // Links the document by its tab id, not by document id, so the link would point nowhere once
    // the document lives under a new tab.
    VantrelWorkspace linking;
    linking.isOpen = true;
    linking.tabIDs = {oldTab};
    registry.modifyLibrary([&](SessionLibrary &library) { library.workspaces = {linking}; });
    registry.recordEditorState(editorStateAt(7), document, window.id);
    runFallible(registry.closeTab(document, window.id));
    const QUuid itemID = registry.library().recentlyClosed.first().id;

    // The document comes back in the same window under a new tab, and the
    // workspace is closed meanwhile.
    const QUuid newTab = QUuid::createUuid();
    // Puts the document back without going through reopenClosedItem, which leaves the closed item
    // in the list although its document is already shown.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        windows[0].documents.append(document);
        windows[0].tabIDs->insert(document, newTab);
    });
    registry.recordEditorState(editorStateAt(1), document, window.id);
    registry.modifyLibrary([](SessionLibrary &library) { library.workspaces[0].isOpen = false; });

    EXPECT_EQ(runFallible(registry.reopenClosedItem(itemID)), window.id);

    const RecoveryWindow &live = *liveWindow(registry, window.id);
    EXPECT_EQ(live.documents, (QList<QUuid> {window.documents[1], document})) << "no second tab";
    EXPECT_EQ(live.tabIDs->value(document), newTab);
    EXPECT_EQ(live.selected, document) << "the reopened tab is shown, not hidden";
    // State 7 belongs to the closed item and state 1 was recorded later for the new tab. Reopening
    // the item restores its own state over the newer one.
    EXPECT_EQ(registry.editorState(document, window.id), editorStateAt(7));
    const VantrelWorkspace &workspace = registry.library().workspaces.first();
    // The old tab id is replaced, not joined, by the new one, and the workspace closed meanwhile
    // is opened again because it links the tab.
    EXPECT_EQ(workspace.tabIDs, QSet<QUuid> {newTab});
    EXPECT_TRUE(workspace.isOpen);
}

TEST(RecentlyClosed, AClosedWindowComesBackWithoutDeletedDocuments)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 3);
    registry.recordEditorState(editorStateAt(3), window.documents[2], window.id);
    runFallible(registry.closeWindow(window.id));
    ASSERT_TRUE(registry.windows().isEmpty());
    const QUuid itemID = registry.library().recentlyClosed.first().id;

    // Works on a copy of the header and hands it back, so the registry learns of the deletion
    // while the closed window still lists the document.
    RecoveryDocument deleted = *registry.header(window.documents[2]); // the selected one
    deleted.deleted = true;
    registry.updateHeader(deleted);
    VantrelWorkspace linkingWindow;
    linkingWindow.windowIDs = {window.id};
    VantrelWorkspace unrelated;
    unrelated.windowIDs = {QUuid::createUuid()};
    registry.modifyLibrary([&](SessionLibrary &library) {
        library.workspaces = {linkingWindow, unrelated};
    });

    EXPECT_EQ(runFallible(registry.reopenClosedItem(itemID)), window.id);

    ASSERT_EQ(registry.windows().size(), 1);
    const RecoveryWindow &live = registry.windows().first();
    // Two of the three documents remain. The selected one was deleted, so the selection moves to
    // the first that is left.
    EXPECT_EQ(live.documents, window.documents.mid(0, 2));
    EXPECT_EQ(live.selected, window.documents[0]);
    EXPECT_EQ(live.sessionID, window.sessionID);
    EXPECT_EQ(registry.editorState(window.documents[2], window.id), editorStateAt(3))
        << "the record keeps what it had";
    // Only the workspace that names this window is opened along with it; the one holding a random
    // window id stays closed.
    EXPECT_TRUE(registry.library().workspaces[0].isOpen);
    EXPECT_FALSE(registry.library().workspaces[1].isOpen);
    EXPECT_EQ(open.store().windows().size(), 1);
}

TEST(RecentlyClosed, TheWindowReturnsToItsSessionOrTheActiveOne)
{
    // Two ways for the window's session to be unavailable when its item is reopened. Both also
    // clear the active session, so the registry has no current session to put the window in.
    struct Case
    {
        const char *name;
        bool removeSession; // else the session is closed
    };
    for (const Case c : {Case {"session removed", true}, Case {"session closed", false}}) {
        SCOPED_TRACE(c.name);
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        const RecoveryWindow window = windowWithDocuments(open, 1);
        runFallible(registry.closeWindow(window.id));
        const QUuid itemID = registry.library().recentlyClosed.first().id;
        const QUuid session = *window.sessionID;
        registry.modifyLibrary([&](SessionLibrary &library) {
            if (c.removeSession)
                library.sessions.removeIf([&](const VantrelSession &s) { return s.id == session; });
            else
                library.sessions.first().isOpen = false;
            library.activeSessionID.reset();
        });

        EXPECT_EQ(runFallible(registry.reopenClosedItem(itemID)), window.id);

        const SessionLibrary &library = registry.library();
        ASSERT_EQ(registry.windows().size(), 1);
        const QUuid target = *registry.windows().first().sessionID;
        // Whichever session receives the window must also become the active one and be open, or
        // the returned window would belong to a session that is not showing.
        EXPECT_EQ(library.activeSessionID, target);
        ASSERT_TRUE(library.session(target));
        EXPECT_TRUE(library.session(target)->isOpen);
        if (c.removeSession) {
            EXPECT_NE(target, session) << "a new untitled session receives the window";
            EXPECT_FALSE(library.session(target)->name);
        } else {
            EXPECT_EQ(target, session);
            // Reopening the closed session also puts it at the front of the recent sessions.
            EXPECT_EQ(library.recentSessionIDs->first(), session);
        }
        // Read back from the store: the window is saved within its session, exactly once.
        EXPECT_EQ(loadStoredLibrary(open.store()).session(target)->windows.size(), 1);
    }
}

} // namespace
} // namespace vantrel
