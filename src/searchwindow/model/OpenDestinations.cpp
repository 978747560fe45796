/*
 * Works out which sessions hold the document behind a search hit and, from that, where the hit
 * should open. An index is built from the session library and the document headers;
 * searchDestinations() reads a source's sessions from it, and searchMembershipSummary() turns them
 * into a line of text. searchOpening() combines the same list with the proposal from
 * searchHereDestination(): no session means the proposal, one means resuming it, several mean
 * asking the user. Nothing here changes the registry, so a result describes only the moment it was
 * computed and has to be validated again before use.
 */
#include "searchwindow/model/OpenDestinations.h"

#include "registry/DocumentRegistry.h"

#include "platform/LocalizedOrder.h"
#include "platform/Uuid.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

bool isEditorWindow(const RecoveryWindow &window)
{
    return !window.searchViewID;
}

// Returns a pointer into library.sessions, valid only while that list is neither changed nor
// destroyed, or null for an unknown id.
const VantrelSession *findSession(const SessionLibrary &library, const QUuid &id)
{
    for (const VantrelSession &session : library.sessions) {
        if (session.id == id)
            return &session;
    }
    return nullptr;
}

// The display titles from the top ancestor down to the session, joined; a
// parent chain that loops stops before repeating a session.
QString sessionPathName(const SessionLibrary &library, const VantrelSession &session)
{
    // For a session C under B under A this gives "A › B › C". If A and B name each other as
    // parent, starting at A gives "B › A", because the walk stops on meeting A again.
    QStringList titles {session.sessionDisplayTitle()};
    QSet<QUuid> visited {session.id};
    std::optional<QUuid> parentID = session.parentID;
    while (parentID && !visited.contains(*parentID)) {
        const VantrelSession *parent = findSession(library, *parentID);
        // A parent id with no session ends the path at the last ancestor found.
        if (!parent)
            break;
        visited.insert(parent->id);
        titles.prepend(parent->sessionDisplayTitle());
        parentID = parent->parentID;
    }
    return titles.join(QStringLiteral(" › "));
}

qsizetype windowOrderPosition(const SessionLibrary &library, const QUuid &windowID)
{
    const qsizetype position = library.windowOrder ? library.windowOrder->indexOf(windowID) : -1;
    // Windows missing from the order, or all of them when there is no order, share the largest
    // position. They sort last and, with a stable sort, keep their given order among themselves.
    return position < 0 ? std::numeric_limits<qsizetype>::max() : position;
}

} // namespace

SearchDestinationIndex makeSearchDestinationIndex(
    const SessionLibrary &library, const QList<RecoveryDocument> &headers)
{
    SearchDestinationIndex index;
    // Sessions can still name deleted documents, so ids are checked against this set before they
    // enter the index.
    QSet<QUuid> live;
    for (const RecoveryDocument &header : headers) {
        if (header.deleted)
            continue;
        live.insert(header.id);
        // Headers come newest first; the first live document of a path is
        // the one opening the hit would load.
        if (header.externalPath && !index.documentsByPath.contains(*header.externalPath))
            index.documentsByPath.insert(*header.externalPath, header.id);
    }
    for (const VantrelSession &session : library.sessions) {
        // The list keeps the documents in first-seen order and without repeats, which the hash
        // cannot do; the hash collects the windows for each of them.
        QList<QUuid> documents;
        QHash<QUuid, QList<QUuid>> windowsByDocument;
        if (session.returnNoteID && live.contains(*session.returnNoteID)) {
            documents.append(*session.returnNoteID);
            // The empty window list marks the return note as already listed. If an editor window
            // shows it too, the loop below adds that window without listing the document again.
            windowsByDocument.insert(*session.returnNoteID, {});
        }
        for (const RecoveryWindow &window : session.windows) {
            if (!isEditorWindow(window))
                continue;
            for (const QUuid &documentID : window.documents) {
                if (!live.contains(documentID))
                    continue;
                // This test must come before the lookup below, because operator[] inserts a
                // missing key and would make every document look listed.
                if (!windowsByDocument.contains(documentID))
                    documents.append(documentID);
                QList<QUuid> &windows = windowsByDocument[documentID];
                // A window that lists the same document twice is counted once.
                if (!windows.contains(window.id))
                    windows.append(window.id);
            }
        }
        if (documents.isEmpty())
            continue;
        const QString name = sessionPathName(library, session);
        for (const QUuid &documentID : documents) {
            index.sessionsByDocument[documentID].append(SearchSessionDestination {
                session.id, name, session.isOpen, windowsByDocument.value(documentID)});
        }
    }
    return index;
}

SearchDestinationIndex searchDestinationIndex(const DocumentRegistry &registry)
{
    // This is a copy, so putting the live windows into it leaves the registry's own library
    // untouched.
    SessionLibrary library = registry.library();
    library.updateOpenSessions(registry.windows());
    return makeSearchDestinationIndex(library, registry.headers());
}

std::optional<QUuid> searchDocumentID(
    const TextSearchSource &source, const QHash<QString, QUuid> &documentsByPath)
{
    // A record takes precedence over a path. A file with no live document yields no id, which
    // callers treat as belonging to no session.
    if (source.record)
        return source.record->id;
    if (source.path) {
        const auto found = documentsByPath.constFind(*source.path);
        if (found != documentsByPath.cend())
            return *found;
    }
    return std::nullopt;
}

QList<SearchSessionDestination> searchDestinations(
    const TextSearchSource &source, const SearchDestinationIndex &index)
{
    if (source.kind == TextSearchSourceKind::historical)
        return {};
    const std::optional<QUuid> documentID = searchDocumentID(source, index.documentsByPath);
    if (!documentID)
        return {};
    // value() returns a copy, empty for an unknown document, so sorting it leaves the index as it
    // was.
    QList<SearchSessionDestination> destinations = index.sessionsByDocument.value(*documentID);
    std::stable_sort(destinations.begin(), destinations.end(),
        [](const SearchSessionDestination &a, const SearchSessionDestination &b) {
            // Path names need not be unique: two sessions both called "Drafts" are ordered by the
            // text of their ids, so the result does not depend on library order.
            if (const int byName = localizedStandardCompare(a.name, b.name))
                return byName < 0;
            return uuidString(a.id) < uuidString(b.id);
        });
    return destinations;
}

// An open session "Work › Notes" and a closed one "Old" give "Work › Notes · Old (closed)".
QString searchMembershipSummary(const TextSearchSource &source, const SearchDestinationIndex &index)
{
    if (source.kind == TextSearchSourceKind::historical)
        return QStringLiteral("Historical revision · read-only");
    const QList<SearchSessionDestination> destinations = searchDestinations(source, index);
    if (destinations.isEmpty()) {
        return source.kind == TextSearchSourceKind::file
            ? QStringLiteral("Project file · no session membership")
            : QStringLiteral("Retained document · no session membership");
    }
    QStringList names;
    for (const SearchSessionDestination &destination : destinations)
        names.append(
            destination.isOpen ? destination.name : destination.name + QStringLiteral(" (closed)"));
    return names.join(QStringLiteral(" · "));
}

// Tries three places in turn: the first visible editor window in window order, a new window in the
// active session, and a new window in a new session. The last has no precondition, so there is
// always a proposal.
SearchHereProposal searchHereDestination(const DocumentRegistry &registry)
{
    const SessionLibrary &library = registry.library();
    QList<RecoveryWindow> candidates;
    for (const RecoveryWindow &window : registry.visibleWindows()) {
        if (isEditorWindow(window))
            candidates.append(window);
    }
    if (const std::optional<QUuid> &focused = registry.focusedWorkspaceID()) {
        const auto workspace = std::find_if(library.workspaces.cbegin(), library.workspaces.cend(),
            [&](const VantrelWorkspace &w) { return w.id == *focused; });
        // The candidates are narrowed only when the focused workspace exists and is open;
        // otherwise all visible editor windows stay in the running.
        if (workspace != library.workspaces.cend() && workspace->isOpen) {
            candidates.removeIf([&](const RecoveryWindow &window) {
                // A window belongs to the workspace if it is listed itself or if one of its tabs
                // is.
                if (workspace->windowIDs.contains(window.id))
                    return false;
                if (window.tabIDs) {
                    for (const QUuid &tabID : *window.tabIDs) {
                        if (workspace->tabIDs.contains(tabID))
                            return false;
                    }
                }
                return true;
            });
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
        [&](const RecoveryWindow &a, const RecoveryWindow &b) {
            return windowOrderPosition(library, a.id) < windowOrderPosition(library, b.id);
        });

    // Only the first candidate counts. If it has no session, or its session is missing or closed,
    // the proposal moves on to a new window without trying the next candidate.
    if (!candidates.isEmpty() && candidates.first().sessionID) {
        const RecoveryWindow &window = candidates.first();
        const VantrelSession *session = findSession(library, *window.sessionID);
        if (session && session->isOpen) {
            // This title also stands when a document is selected but the registry has no header
            // for it.
            QString selectedTitle = QStringLiteral("Empty window");
            if (window.selected) {
                if (const std::optional<RecoveryDocument> header
                    = registry.header(*window.selected))
                    selectedTitle = header->title;
            }
            return SearchHereProposal {SearchOpenDestination::here(window.id, session->id),
                QStringLiteral("Open here — ") + session->sessionDisplayTitle(),
                QStringLiteral("Window: ") + selectedTitle
                    + QStringLiteral(". Adds a view of the same document here; edits are shared. "
                                     "Other memberships stay in place.")};
        }
    }
    const QString newWindowDetail
        = QStringLiteral("Opens the same document in a new window. Existing memberships are kept.");
    if (library.activeSessionID) {
        const VantrelSession *active = findSession(library, *library.activeSessionID);
        if (active && active->isOpen) {
            return SearchHereProposal {SearchOpenDestination::newWindow(active->id),
                QStringLiteral("Open in New Window — ") + active->sessionDisplayTitle(),
                newWindowDetail};
        }
    }
    // Without a session id, openSearchResult() creates the session before it opens the window.
    return SearchHereProposal {SearchOpenDestination::newWindow(std::nullopt),
        QStringLiteral("Open in New Session"), newWindowDetail};
}

SearchOpening searchOpening(const DocumentRegistry &registry, const TextSearchHit &hit)
{
    // The empty optional is an answer of its own, distinct from a choice: there is no destination,
    // so the caller has nothing to place.
    if (hit.source->kind == TextSearchSourceKind::historical)
        return std::optional<SearchOpenDestination>();
    const QList<SearchSessionDestination> destinations
        = searchDestinations(hit.source, searchDestinationIndex(registry));
    SearchHereProposal proposal = searchHereDestination(registry);
    if (destinations.isEmpty())
        return std::optional<SearchOpenDestination>(proposal.here);
    // A single session is resumed without asking, even if it is closed.
    if (destinations.size() == 1)
        return std::optional<SearchOpenDestination>(
            SearchOpenDestination::resume(destinations.first().id));
    return SearchOpeningChoice {QUuid::createUuid(), hit, destinations, proposal.here,
        std::move(proposal.hereTitle), std::move(proposal.hereDetail)};
}

} // namespace vantrel
