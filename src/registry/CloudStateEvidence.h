#pragma once

#include "records/RecoveryDocument.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace vantrel {

class RecoveryStore;

// Whether a document is safe on the sync server. The raw value of each state is its
// title as the user sees it.
enum class DocumentCloudState { off, excluded, pending, synced, conflict, paused, failed };

QString rawValue(DocumentCloudState state);
// Exactly the seven titles; none for any other text.
std::optional<DocumentCloudState> documentCloudStateFromRawValue(QStringView text);

inline size_t qHash(DocumentCloudState state, size_t seed = 0) noexcept
{
    return ::qHash(int(state), seed);
}

// A document's state together with the stored record, in portable form, it
// was decided for.
struct DocumentCloudEvidence
{
    RecoveryDocument record;
    DocumentCloudState state = DocumentCloudState::off;

    friend bool operator==(const DocumentCloudEvidence &, const DocumentCloudEvidence &) = default;
};

// What the library database knows about the sync of each document: the
// settings, the scope, its sync object, its pending push, the server's copy
// and the replicated revisions. Ids without a stored document get no entry.
// Reads only; runs on the caller's thread, which holds the store's lock for
// the whole call. Any failure to read or decode fails the whole call, save a
// revision value that does not decode, which is passed over.
QHash<QUuid, DocumentCloudEvidence> documentCloudEvidence(
    RecoveryStore &store, const QSet<QUuid> &documentIDs);

} // namespace vantrel
