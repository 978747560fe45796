#pragma once

#include "searchwindow/model/OpenDestinations.h"

#include "records/RecoveryDocument.h"
#include "searchmodel/TextSearchHit.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

// What a search window asks of the application around it: opening a hit
// where the user chose, restoring a retained revision, and showing a saved
// View in its own window. The shell implements it; tests use a fake.
class SearchWindowApplication
{
public:
    virtual ~SearchWindowApplication() = default;

    // Opens the hit at the destination (none for a historical hit, which
    // opens read-only). Does nothing while the library is closed or busy;
    // a failure calls `failure` once with its user-facing sentence.
    virtual QCoro::Task<void> openSearchHit(TextSearchHit hit,
        std::optional<SearchOpenDestination> destination, std::function<void(QString)> failure)
        = 0;
    // Stores the revision the record names as a new document and opens it.
    virtual QCoro::Task<void> restoreRevisionAsNewDocument(RecoveryDocument record) = 0;
    // Shows the saved View in a window of its own, the one that already shows
    // it when there is one. Does nothing while the library is closed or busy;
    // its failures are reported by the application, not to the caller.
    virtual QCoro::Task<void> openSearchViewWindow(QUuid viewID) = 0;
    // Ends a workspace focus: every visible window shows again (the
    // workspace focus bar's "Show all").
    virtual void showAllWorkspaces() { }
};

} // namespace vantrel
