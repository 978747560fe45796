#pragma once

#include "searchmodel/LiveSearchView.h"

#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vantrel {

class DocumentRegistry;
class RecoveryStore;
class WorkPools;

// Operations on saved Views that change what the registry publishes (its
// Views, window records and session library). Main thread; the store work
// runs in background tasks they await. Each publishes what it computed from
// the state it read before its first wait, except the deletion, whose
// removal is applied to the library current when its commit's turn comes.

// Stores one View, on the user-initiated pool of `pools`.
QCoro::Task<void> writeSearchView(
    WorkPools &pools, std::shared_ptr<RecoveryStore> store, LiveSearchView view);
// Reads the stored Views again and publishes them as the registry's list
// (when the registry is still there).
QCoro::Task<void> publishStoredViews(
    QPointer<DocumentRegistry> registry, std::shared_ptr<RecoveryStore> store);

// Inverts the View's `pinned` flag, stores it and publishes the reloaded
// list. Nothing happens without a store or for an unknown id.
QCoro::Task<void> toggleViewPinned(DocumentRegistry &registry, QUuid viewID);

// Stores every buffer, then deletes the View together with every window that
// shows it (in open and closed sessions), its workspace links, the recently
// closed items that showed it and the focus on those windows, all in one
// store transaction; then publishes the reloaded list. Nothing happens
// without a store. A failed deletion takes back only its own removal.
QCoro::Task<void> deleteView(DocumentRegistry &registry, QUuid viewID);

// The id of the window that shows the View: the existing one, or a new
// window record in the active session, saved with the windows. Throws
// TextSearchError::invalid ("This View no longer exists.") for an id that is
// not among the saved Views, or the save's error, after removing the new
// record again.
QCoro::Task<QUuid> attachSearchView(DocumentRegistry &registry, QUuid viewID);

} // namespace vantrel
