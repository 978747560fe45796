/*
 * Supplies the sentence a user reads for a sync failure: fixed text per kind, except for the two
 * kinds that return the text they were created with.
 */
#include "syncmodel/SyncFailure.h"

namespace vantrel {

QString SyncFailure::errorDescription() const
{
    switch (m_kind) {
    case Kind::invalid:
    case Kind::retry:
        return m_text;
    case Kind::accountUnavailable:
        return QStringLiteral("The sync server is unavailable. Check this computer’s sync "
                              "connection (\"vantrel-sync\") to sync. Local editing is still "
                              "available.");
    case Kind::accountChanged:
        return QStringLiteral("The sync account changed. Sync is paused so this library is not "
                              "uploaded to a different account.");
    case Kind::zoneReset:
        return QStringLiteral("Vantrel’s copy on the sync server was removed or reset. The local "
                              "library has not been erased. Review and rebuild the copy on the "
                              "sync server to continue.");
    case Kind::busy:
        return QStringLiteral("Sync is busy. Vantrel will retry shortly.");
    case Kind::tokenExpired:
        return QStringLiteral(
            "Refreshing the sync server’s change history. Local changes are preserved.");
    case Kind::conflict:
        return QStringLiteral("The sync server changed during this transfer. Local changes are "
                              "queued for retry.");
    case Kind::offline:
        return QStringLiteral("Offline — Sync will retry when the connection returns.");
    case Kind::quota:
        return QStringLiteral("The sync server’s storage is full. Local saving still works. Free "
                              "space on the sync server, then retry.");
    }
    // Each kind returns above. Leaving out a default label lets compilers warn when a new kind has
    // no sentence, which matters because getting here is undefined behaviour in a release build. A
    // value outside the enum would do that too.
    Q_UNREACHABLE();
    return QString();
}

} // namespace vantrel
