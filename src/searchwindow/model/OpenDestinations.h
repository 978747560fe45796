#pragma once

#include "library/model/SessionLibrary.h"
#include "records/RecoveryDocument.h"
#include "searchmodel/TextSearchHit.h"
#include "searchmodel/TextSearchSource.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace vantrel {

class DocumentRegistry;

// One session that holds a hit's document.
struct SearchSessionDestination
{
    QUuid id;
    // The display titles of the session's ancestors and its own, joined with " › ".
    QString name;
    bool isOpen = false;
    // The session's editor windows that show the document, in the session's
    // window order; empty when only the return note links it.
    QList<QUuid> windows;

    friend bool operator==(const SearchSessionDestination &, const SearchSessionDestination &)
        = default;
};

// Where a hit opens: resume a session and show the document in its window
// that holds it; add it as a tab of an editor window of an open session; or
// a new window in a session, or in a new session created first.
struct SearchOpenDestination
{
    enum class Kind { resume, here, newWindow };

    Kind kind = Kind::newWindow;
    std::optional<QUuid> session;
    std::optional<QUuid> window; // `here` only

    static SearchOpenDestination resume(const QUuid &session)
    {
        return {Kind::resume, session, std::nullopt};
    }
    static SearchOpenDestination here(const QUuid &window, const QUuid &session)
    {
        return {Kind::here, session, window};
    }
    static SearchOpenDestination newWindow(const std::optional<QUuid> &session)
    {
        return {Kind::newWindow, session, std::nullopt};
    }

    friend bool operator==(const SearchOpenDestination &, const SearchOpenDestination &) = default;
};

// Who holds which live document, rebuilt on every use.
struct SearchDestinationIndex
{
    QHash<QUuid, QList<SearchSessionDestination>> sessionsByDocument;
    // A project file's path to the live document that stands for it: the
    // first in header order (newest first), the one opening a hit loads.
    QHash<QString, QUuid> documentsByPath;
};

// The here proposal: where a hit opens when the user picks no session.
struct SearchHereProposal
{
    SearchOpenDestination here;
    QString hereTitle;
    QString hereDetail;
};

// The choice the destination picker shows when several sessions hold a hit.
struct SearchOpeningChoice
{
    QUuid id; // new for every choice
    TextSearchHit hit;
    QList<SearchSessionDestination> sessions;
    SearchOpenDestination here;
    QString hereTitle;
    QString hereDetail;
};

// The index over `library` as given (its open sessions' windows already the
// live ones) and the headers. Live documents are the headers not deleted;
// editor windows are those that show no saved View.
SearchDestinationIndex makeSearchDestinationIndex(
    const SessionLibrary &library, const QList<RecoveryDocument> &headers);
// The index for the registry's current state: its library with the live
// window records in place of the open sessions' saved ones.
SearchDestinationIndex searchDestinationIndex(const DocumentRegistry &registry);

// The library document a hit's source stands for: its record's, else the
// live document of its path.
std::optional<QUuid> searchDocumentID(
    const TextSearchSource &source, const QHash<QString, QUuid> &documentsByPath);
// The sessions holding the source's document, by name in the file manager's
// order, then by id; none for a historical source.
QList<SearchSessionDestination> searchDestinations(
    const TextSearchSource &source, const SearchDestinationIndex &index);
// The line the results list shows under a result: where its document lives.
QString searchMembershipSummary(
    const TextSearchSource &source, const SearchDestinationIndex &index);

SearchHereProposal searchHereDestination(const DocumentRegistry &registry);

// What activating a hit does: open it at once at a destination (none for a
// historical hit, which opens read-only), or ask with a choice.
using SearchOpening = std::variant<std::optional<SearchOpenDestination>, SearchOpeningChoice>;
SearchOpening searchOpening(const DocumentRegistry &registry, const TextSearchHit &hit);

} // namespace vantrel
