// Sync staging: the points where a change is handed to sync inside the
// transaction that makes it. Sync keeps its journal in its own tables and
// fills these in; until it exists no account is ever bound to a library, and
// without an account there is nothing to stage.

#include "store/RecoveryStore.h"

namespace vantrel {

void RecoveryStore::stageDocumentRevision(
    const RecoveryDocument &, const std::optional<RecoveryDocument> &)
{ }

void RecoveryStore::stageLibraryChanges(
    const std::optional<SessionLibrary> &, const SessionLibrary &)
{ }

void RecoveryStore::stageCheckpoint(const SessionCheckpoint &)
{ }

void RecoveryStore::stageSyncDeletion(const QString &, const QUuid &)
{ }

} // namespace vantrel

// Only sync's pull fills `sync_inbox`; until sync exists it stays empty, so
// nothing waiting there needs a revision or content kept.
namespace vantrel {

QSet<QUuid> RecoveryStore::inboxRevisions()
{
    return {};
}

QSet<QString> RecoveryStore::syncRetainedContent()
{
    return {};
}

} // namespace vantrel
