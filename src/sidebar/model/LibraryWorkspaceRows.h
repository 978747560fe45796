#pragma once

#include "library/model/SessionLibrary.h"
#include "library/model/WorkspaceMembershipSummary.h"
#include "records/RecoveryWindow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The line a Workspaces group without workspaces shows.
inline const QString kNoWorkspacesText
    = QStringLiteral("Link windows or tabs using Library actions above.");
inline const QString kWorkspaceRowHelp = QStringLiteral("Show linked windows and tabs");
inline const QString kUnavailableLinksHelp
    = QStringLiteral("Stored links without a matching member on this computer. Manage Members "
                     "explains availability.");
inline const QString kTabInLinkedWindowHelp = QStringLiteral("Included with the linked window");
inline const QString kLinkTabHelp = QStringLiteral("Link this tab without moving it");

// One row of the Workspaces group, as seen from one document window.
struct LibraryWorkspaceRow
{
    QUuid id;
    QString name;
    bool isOpen = false;
    bool focused = false;
    // "1 window link · 0 tab links", then " · Closed" for a closed workspace.
    QString linkSummary;
    // "Unavailable here: …" while some stored links lead nowhere here.
    std::optional<QString> unavailableCaption;
    // The workspace links this window as a whole.
    bool windowLinked = false;
    // This window's selected document, and whether the workspace links its
    // tab on its own.
    std::optional<QUuid> currentDocument;
    bool tabLinked = false;

    // The context menu's changing items.
    QString windowItemTitle() const;
    // None without a current document.
    std::optional<QString> tabItemTitle() const;
    bool tabItemEnabled() const { return !windowLinked; }
    QString tabItemHelp() const;
    QString openItemTitle() const;

    friend bool operator==(const LibraryWorkspaceRow &, const LibraryWorkspaceRow &) = default;
};

QString workspaceLinkSummary(const WorkspaceMembershipSummary &summary, bool isOpen);

// Every workspace of the library in its order, closed and empty ones too;
// the sidebar's filter does not apply. `summaries` misses no workspace that
// counts: one without an entry reads as having no links.
QList<LibraryWorkspaceRow> buildLibraryWorkspaceRows(const SessionLibrary &library,
    const QHash<QUuid, WorkspaceMembershipSummary> &summaries,
    const std::optional<QUuid> &focusedWorkspaceID, const QList<RecoveryWindow> &windows,
    const QUuid &windowID);

} // namespace vantrel
