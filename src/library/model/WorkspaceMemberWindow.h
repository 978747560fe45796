#pragma once

#include "library/model/SessionLibrary.h"
#include "library/model/VantrelWorkspace.h"
#include "records/RecoveryDocument.h"
#include "searchmodel/LiveSearchView.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vantrel {

// One linkable tab of a member window.
struct WorkspaceMemberTab
{
    // The tab id from the window's tabIDs map.
    QUuid id;
    QUuid documentID;
    // The document's title.
    QString title;
    // The document's file path: its external path, else its origin path.
    std::optional<QString> path;
    // The workspace links this tab on its own.
    bool linked = false;

    friend bool operator==(const WorkspaceMemberTab &, const WorkspaceMemberTab &) = default;
};

// One row of the sheet in which the user manages a workspace's members: a
// window of any session, with its tabs, each marked as linked or not.
struct WorkspaceMemberWindow
{
    using Tab = WorkspaceMemberTab;

    RecoveryWindow window;
    // The display title of the window's session.
    QString sessionName;
    bool sessionOpen = false;
    // The window's title for the sheet.
    QString title;
    // The workspace links this window as a whole.
    bool linked = false;
    QList<Tab> tabs;

    // One row per window of every session, open and closed alike, in library
    // order. `headers` are the document records of the library (a document without
    // one counts as gone) and `views` the saved Views; for each the first of an
    // id wins.
    static QList<WorkspaceMemberWindow> rows(const VantrelWorkspace &workspace,
        const SessionLibrary &library, const QList<RecoveryDocument> &headers,
        const QList<LiveSearchView> &views, const QLocale &locale = QLocale(),
        const QTimeZone &timeZone = QTimeZone::systemTimeZone());

    // The row reduced to the tabs that match the query, or nothing when the
    // row does not match. A tab matches by its title, path and session name,
    // or when the row's own title and session name match. With `linkedOnly`
    // only linked tabs, or every tab of a linked window, can stay.
    std::optional<WorkspaceMemberWindow> filter(
        const QString &query, bool linkedOnly, const QLocale &locale = QLocale()) const;

    // The tabs that count as members: all of them when the window itself is
    // linked, otherwise the ones linked on their own.
    QList<Tab> includedTabs() const;
};

} // namespace vantrel
