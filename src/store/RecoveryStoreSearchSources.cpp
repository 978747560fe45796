// Turning a search rule's scope into the stored texts to search.
//
// The whole resolution holds the store's lock: the document list (or the
// checkpoint) and the revision rows read after it belong to one state of the
// library. Read statement by statement, a commit on another thread could land
// between them and pair a document record with revisions newer than it.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "searchmodel/ResolvedSearchTarget.h"
#include "searchmodel/TextSearchError.h"

#include <algorithm>

namespace vantrel {

namespace {

const QString kChooseCheckpoint = QStringLiteral("Choose a checkpoint.");
const QString kChooseDocument = QStringLiteral("Choose a document or activate an editor.");
const QString kChooseSession = QStringLiteral("Choose a session.");
const QString kChooseWorkspace
    = QStringLiteral("Choose a workspace. Current workspace follows the last workspace you "
                     "activated.");

} // namespace

QList<TextSearchSource> RecoveryStore::searchSources(
    const TextSearchRule &rule, const TextSearchContext &context, const SessionLibrary &library)
{
    const TextScopeKind kind = rule.scope.kind;
    // Project folders are scanned by the search engine, not read from here.
    if (kind == TextScopeKind::project)
        return {};
    const std::optional<QUuid> itemID = ResolvedSearchTarget::chosenID(rule, context);

    // Every scope error is raised before the library is read.
    std::optional<QSet<QUuid>> sessionTree;
    switch (kind) {
    case TextScopeKind::checkpoint:
        if (!itemID)
            throw TextSearchError::invalid(kChooseCheckpoint);
        break;
    case TextScopeKind::currentFile:
    case TextScopeKind::document:
        if (!itemID)
            throw TextSearchError::invalid(kChooseDocument);
        break;
    case TextScopeKind::currentSession:
    case TextScopeKind::session:
        if (!itemID || !library.session(*itemID))
            throw TextSearchError::invalid(kChooseSession);
        sessionTree = library.sessionTreeIDs(*itemID);
        break;
    case TextScopeKind::currentWorkspace:
    case TextScopeKind::workspace:
        if (!itemID || !library.workspace(*itemID))
            throw TextSearchError::invalid(kChooseWorkspace);
        break;
    default:
        break;
    }

    const Lock locked = lock();

    // The documents considered.
    QList<RecoveryDocument> considered;
    if (kind == TextScopeKind::checkpoint) {
        considered = checkpoint(*itemID).documents;
    } else {
        std::optional<QSet<QUuid>> wanted;
        switch (kind) {
        case TextScopeKind::currentFile:
        case TextScopeKind::document:
            wanted = QSet<QUuid> {*itemID};
            break;
        case TextScopeKind::currentSession:
        case TextScopeKind::session:
            wanted = syncedScopeDocuments(sessionTree, std::nullopt);
            for (const VantrelSession &session : library.sessions) {
                if (sessionTree->contains(session.id))
                    wanted->unite(session.documentIDs());
            }
            break;
        case TextScopeKind::currentWorkspace:
        case TextScopeKind::workspace:
            wanted = library.documentIDs(*itemID);
            wanted->unite(syncedScopeDocuments(std::nullopt, *itemID));
            break;
        default:
            break;
        }
        for (RecoveryDocument &document : documents(kind == TextScopeKind::history)) {
            if (!wanted || wanted->contains(document.id))
                considered.append(std::move(document));
        }
    }

    const bool everyRevision = kind == TextScopeKind::history;
    const bool historical = everyRevision || kind == TextScopeKind::checkpoint;
    // Document and content: of several revisions of one document with the
    // same text only the first (by ascending revision id) is searched.
    QSet<QString> seen;
    QList<TextSearchSource> sources;
    for (const RecoveryDocument &document : std::as_const(considered)) {
        QList<QByteArray> rows;
        if (everyRevision) {
            rows = query(
                QStringLiteral("SELECT json FROM revisions WHERE document_id=? ORDER BY id"),
                {uuidString(document.id)});
        } else if (document.head) {
            rows = query(QStringLiteral("SELECT json FROM revisions WHERE id=?"),
                {uuidString(*document.head)});
        }
        for (const QByteArray &row : std::as_const(rows)) {
            const RecoveryRevision revision = decodeJsonDocument<RecoveryRevision>(row);
            const QString key = uuidString(document.id) + revision.contentHash;
            if (seen.contains(key))
                continue;
            seen.insert(key);

            TextSearchSource source;
            source.kind
                = historical ? TextSearchSourceKind::historical : TextSearchSourceKind::document;
            source.record = document;
            source.record->head = revision.id;
            source.record->updatedAt = revision.createdAt;
            source.revisionID = revision.id;
            source.fingerprint = revision.contentHash;
            sources.append(std::move(source));
        }
    }
    std::stable_sort(sources.begin(), sources.end(), &TextSearchSource::orderedBefore);
    return sources;
}

} // namespace vantrel
