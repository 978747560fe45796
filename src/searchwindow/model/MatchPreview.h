#pragma once

#include "searchwindow/model/SearchMatchPreview.h"

#include "searchmodel/TextSearchHit.h"

#include <qcoro/qcorotask.h>

namespace vantrel {

class DocumentRegistry;
class RecoveryStore;

// The preview of the search window's selected hit: from the open buffer's
// live text on the main thread when the document is loaded, otherwise from
// the file on disk or the store on a user-initiated thread. Fails with
// TextSearchError::changed when the text is no longer the one searched,
// with "The library is not open." without a store, with
// RecoveryError::missingContent when the stored text is gone, and with the reader's or store's own
// error otherwise. Changes nothing. Main thread; the registry must outlive the call.
QCoro::Task<SearchMatchPreview> matchPreview(DocumentRegistry &registry, TextSearchHit hit);

// The preview built from the project file or the stored revision; any thread
// but the main one. Each store call holds the store's lock for itself alone.
SearchMatchPreview storedMatchPreview(const TextSearchHit &hit, RecoveryStore &store);

} // namespace vantrel
