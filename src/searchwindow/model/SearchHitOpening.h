#pragma once

#include "searchwindow/model/OpenDestinations.h"

#include "registry/FileImport.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace vantrel {

class DocumentRegistry;
class RecoveryBuffer;
class RecoveryStore;

// Checks that the destination still fits the hit and the library now; fails
// with TextSearchError::unavailable and the sentence that says what to do.
// Main thread.
void validateSearchDestination(const DocumentRegistry &registry,
    const SearchOpenDestination &destination, const TextSearchHit &hit);

// A window of `sessionID` that shows the buffer's document and no saved View.
bool isSearchTargetWindow(
    const RecoveryWindow &window, const QUuid &sessionID, const RecoveryBuffer &buffer);
// Most recently focused first; windows missing from the order come last.
bool windowOrderPrecedes(
    const SessionLibrary &library, const RecoveryWindow &a, const RecoveryWindow &b);

// Fails with TextSearchError::changed when the file's bytes no longer have
// the searched fingerprint; the reader's own errors otherwise. Off the main thread.
void verifySearchedFile(const QString &path, const QString &fingerprint);
// Brings the one file, of at most `fileSizeLimit` bytes, into the library (or
// finds it there). Off the main thread.
ImportedDocumentBatch importSearchedFile(
    RecoveryStore &store, const QString &path, qint64 fileSizeLimit);

// Opens the hit's document at the destination and returns the window that
// shows it; a match in the contents is left on the buffer as the selection
// that window's editor reveals. Every check comes before the step it guards
// and is made again after each wait; only an edit made while the document
// was being placed leaves it placed, failing without a selection. A
// historical hit is not opened here (missingContent). Main thread; the
// registry must outlive the call.
QCoro::Task<QUuid> openSearchResult(
    DocumentRegistry &registry, TextSearchHit hit, SearchOpenDestination destination);

} // namespace vantrel
