/*
 * Checks the sidebar's workspace rows: their link counts, the caption for links that cannot be
 * resolved here, the focus mark, and the menu items for linking the current window or tab.
 * WorkspaceLibrary builds a library with one session, one window and two documents; a test adds
 * workspaces, puts window or tab ids into them and calls rows(), which runs membershipSummaries
 * and then buildLibraryWorkspaceRows. The window exists twice, as a copy stored in the library and
 * as the fixture's own member, and changes made to the member after construction reach only the
 * list of windows passed to the row builder.
 */
#include "sidebar/model/LibraryWorkspaceRows.h"

#include "library/model/WorkspaceMembershipSummary.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A library with one open session holding `window` and the given workspaces.
struct WorkspaceLibrary
{
    SessionLibrary library;
    QList<RecoveryDocument> headers;
    RecoveryWindow window;

    WorkspaceLibrary()
    {
        VantrelSession session;
        for (int i = 0; i < 2; ++i) {
            RecoveryDocument header;
            header.title = QStringLiteral("doc %1").arg(i);
            headers.append(header);
            window.documents.append(header.id);
        }
        window.sessionID = session.id;
        // Must come after both documents are added, so that each has a tab id, and before the
        // window is copied into the session, so that the stored copy carries the same ids that
        // tabOf() returns.
        window.normalizeTabIDs();
        session.windows.append(window);
        library.sessions.append(session);
    }
    // Returns a reference into the list of workspaces. Another add() may move the list's storage,
    // so finish with the reference, or copy what is needed from it, before adding the next one.
    VantrelWorkspace &add(const QString &name, bool open = true)
    {
        VantrelWorkspace workspace;
        workspace.name = name;
        workspace.isOpen = open;
        library.workspaces.append(workspace);
        return library.workspaces.last();
    }
    // Dereferences the lookup without a check, so it may be used only while the window still has
    // its tab ids.
    QUuid tabOf(int document) const { return *windowTabID(window, window.documents.at(document)); }
    // The summaries are counted from the stored library, while the menu state comes from the
    // fixture's window as it is at the time of the call.
    QList<LibraryWorkspaceRow> rows(const std::optional<QUuid> &focused = std::nullopt) const
    {
        return buildLibraryWorkspaceRows(
            library, membershipSummaries(library, headers), focused, {window}, window.id);
    }
};

TEST(LibraryWorkspaceRows, SummariesCountLinksAndMarkClosedWorkspaces)
{
    WorkspaceLibrary f;
    f.add(QStringLiteral("One window")).windowIDs.insert(f.window.id);
    f.add(QStringLiteral("Closed"), false).windowIDs.insert(f.window.id);
    // A window stored nowhere: counted, and named unavailable.
    f.add(QStringLiteral("Gone")).windowIDs.insert(QUuid::createUuid());
    VantrelWorkspace &tabs = f.add(QStringLiteral("Tabs"));
    // Two of the three tabs exist and one id is made up; both window ids on the next line are made
    // up as well. The summary thus counts 2 window and 3 tab links, and the caption reports 2
    // windows and 1 tab as unavailable.
    tabs.tabIDs = {f.tabOf(0), f.tabOf(1), QUuid::createUuid()};
    tabs.windowIDs = {QUuid::createUuid(), QUuid::createUuid()};
    f.add(QStringLiteral("Empty"), false);

    struct Expected
    {
        QString name;
        QString summary;
        std::optional<QString> caption;
        QString openItem;
    };
    // The summary counts every link, resolved or not, and spells out zeros, while the caption
    // names only the kinds that have something missing: "Gone" does not mention tabs. A closed
    // workspace is counted like an open one and gets a suffix.
    const QList<Expected> expected {
        {QStringLiteral("One window"), QStringLiteral("1 window link \u00B7 0 tab links"),
            std::nullopt, QStringLiteral("Close Workspace")},
        {QStringLiteral("Closed"), QStringLiteral("1 window link \u00B7 0 tab links \u00B7 Closed"),
            std::nullopt, QStringLiteral("Reopen Workspace")},
        {QStringLiteral("Gone"), QStringLiteral("1 window link \u00B7 0 tab links"),
            QStringLiteral("Unavailable here: 1 window link"), QStringLiteral("Close Workspace")},
        {QStringLiteral("Tabs"), QStringLiteral("2 window links \u00B7 3 tab links"),
            QStringLiteral("Unavailable here: 2 window links \u00B7 1 tab link"),
            QStringLiteral("Close Workspace")},
        {QStringLiteral("Empty"), QStringLiteral("0 window links \u00B7 0 tab links \u00B7 Closed"),
            std::nullopt, QStringLiteral("Reopen Workspace")},
    };
    const QList<LibraryWorkspaceRow> rows = f.rows();
    ASSERT_EQ(rows.size(), expected.size()) << "every workspace is listed, in library order";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].linkSummary, expected[i].summary);
        EXPECT_EQ(rows[i].unavailableCaption, expected[i].caption);
        EXPECT_EQ(rows[i].openItemTitle(), expected[i].openItem);
    }
    EXPECT_TRUE(buildLibraryWorkspaceRows({}, {}, std::nullopt, {}, QUuid::createUuid()).isEmpty());
}

TEST(LibraryWorkspaceRows, OnlyTheFocusedWorkspaceIsMarkedFocused)
{
    WorkspaceLibrary f;
    // The id is copied out at once, because the next add() may invalidate the returned reference.
    const QUuid first = f.add(QStringLiteral("A")).id;
    f.add(QStringLiteral("B"));
    const QList<LibraryWorkspaceRow> rows = f.rows(first);
    EXPECT_TRUE(rows[0].focused);
    EXPECT_FALSE(rows[1].focused);
}

TEST(LibraryWorkspaceRows, MenuItemsFollowThisWindowAndItsCurrentTab)
{
    struct Case
    {
        const char *what;
        bool windowLinked;
        bool tabLinked;
        bool selected;
        QString windowItem;
        std::optional<QString> tabItem;
        bool tabEnabled;
        QString tabHelp;
    };
    // The title of the tab item follows the tab's own link, but whether it is enabled follows the
    // window's: in a linked window the item is disabled and its help text says why. With nothing
    // selected there is no tab title at all.
    const Case cases[] = {
        {"nothing linked", false, false, true, QStringLiteral("Link This Window"),
            QStringLiteral("Link Current Tab"), true, kLinkTabHelp},
        {"the tab linked", false, true, true, QStringLiteral("Link This Window"),
            QStringLiteral("Unlink Current Tab"), true, kLinkTabHelp},
        {"the window linked", true, false, true, QStringLiteral("Unlink This Window"),
            QStringLiteral("Link Current Tab"), false, kTabInLinkedWindowHelp},
        {"both linked", true, true, true, QStringLiteral("Unlink This Window"),
            QStringLiteral("Unlink Current Tab"), false, kTabInLinkedWindowHelp},
        {"nothing selected", true, false, false, QStringLiteral("Unlink This Window"), std::nullopt,
            false, kTabInLinkedWindowHelp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkspaceLibrary f;
        // The current tab is the second document, so the link to the first tab, added below in
        // each case, must make no difference.
        f.window.selected = c.selected ? std::optional(f.window.documents.at(1)) : std::nullopt;
        VantrelWorkspace &workspace = f.add(QStringLiteral("W"));
        if (c.windowLinked)
            workspace.windowIDs.insert(f.window.id);
        // The other tab's link never counts for the current one.
        workspace.tabIDs.insert(f.tabOf(0));
        if (c.tabLinked)
            workspace.tabIDs.insert(f.tabOf(1));
        const LibraryWorkspaceRow row = f.rows().first();
        EXPECT_EQ(row.windowItemTitle(), c.windowItem);
        EXPECT_EQ(row.tabItemTitle(), c.tabItem);
        EXPECT_EQ(row.tabItemEnabled(), c.tabEnabled);
        EXPECT_EQ(row.tabItemHelp(), c.tabHelp);
    }
}

TEST(LibraryWorkspaceRows, AWindowWithoutARecordOrTabIDsHasNoLinkedTab)
{
    WorkspaceLibrary f;
    f.window.selected = f.window.documents.at(0);
    VantrelWorkspace &workspace = f.add(QStringLiteral("W"));
    workspace.tabIDs.insert(f.tabOf(0));
    // Has to follow the tabOf() call above, which needs the ids. The workspace still holds the
    // tab's id, but the window can no longer supply one to compare, so the tab counts as not
    // linked.
    f.window.tabIDs.reset();
    LibraryWorkspaceRow row = f.rows().first();
    EXPECT_EQ(row.tabItemTitle(), QStringLiteral("Link Current Tab"));
    // Another window's sidebar: no record of it among the windows.
    row = buildLibraryWorkspaceRows(f.library, {}, std::nullopt, {f.window}, QUuid::createUuid())
              .first();
    // With no record there is no selected tab to offer, yet the workspace still gets its row and
    // the window can still be linked. No summaries were passed either, and the row does not depend
    // on them.
    EXPECT_EQ(row.tabItemTitle(), std::nullopt);
    EXPECT_EQ(row.windowItemTitle(), QStringLiteral("Link This Window"));
}

} // namespace
} // namespace vantrel
