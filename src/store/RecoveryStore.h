#pragma once

#include "library/model/SessionLibrary.h"
#include "library/model/VantrelSession.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryError.h"
#include "records/RecoveryWindow.h"
#include "searchmodel/TextSearchSource.h"
#include "store/HistoryStorageUsage.h"
#include "store/RecoveryRevision.h"
#include "store/RecoveryStatement.h"
#include "store/SyncApplyResult.h"
#include "store/SyncSettings.h"

#include "library/model/SessionCheckpoint.h"
#include "platform/Json.h"
#include "searchmodel/LiveSearchView.h"
#include "searchmodel/TextSearchContext.h"
#include "syncmodel/SyncManifest.h"
#include "syncmodel/SyncObject.h"
#include "syncmodel/SyncPage.h"
#include "syncmodel/SyncSummary.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

struct sqlite3;

namespace vantrel {

struct RestoredBackup;
struct SyncDocumentVersion;
class TextContentImage;

// One row of `RecoveryStore::textRows`: every column as text, NULL as none.
using TextRow = QList<std::optional<QString>>;

// Field values of a sync object: name to the canonical JSON of the value.
using SyncFieldValues = QMap<QString, QByteArray>;

// The content hashes a sync object refers to: a document's versions' texts
// or a checkpoint's snapshots; none for any other kind or once it no longer
// exists. A value that does not decode throws the decoder's error.
QSet<QString> syncContentReferences(const SyncObject &object);

// What one library entity's sync object should hold.
struct SyncProjectionEntry
{
    QString kind;
    QUuid id;
    SyncFieldValues fields;

    friend bool operator==(const SyncProjectionEntry &, const SyncProjectionEntry &) = default;
};

// The fields of a saved View's object: "name", "rule", "pinned", "created".
SyncFieldValues searchViewSyncFields(const LiveSearchView &view);
// Whether an entry keyed by document (document, value) survives the
// exclusions: true unless the document is excluded.
bool keepsIncludedDocument(
    const std::pair<QUuid, QUuid> &entry, const QSet<QUuid> &excludedDocuments);
// The sessions that hold each document (its windows' tabs and return
// notes), over every session whatever the sync scope; empty for none.
QHash<QUuid, QSet<QUuid>> documentSessionMembership(const std::optional<SessionLibrary> &library);

// The open library of one data root: "recovery.sqlite", guarded by an
// exclusive flock on "writer.lock" so that one process at a time writes it.
// Shared by reference (hold it in a std::shared_ptr); released when the last
// holder lets it go. There is no early close.
//
// Locking: one connection serves every thread, and `lock()` (a recursive
// mutex) serializes its use. The statement layer, the metadata readers and
// `transaction` take it themselves; a caller whose unit of work spans several
// calls (a read followed by a write) holds it around the whole unit.
//
// The database file is never opened through a second descriptor of this
// process (to hash, copy or size it): closing any descriptor of a file drops
// the process's POSIX locks on it, on which SQLite relies. Sizes and copies go
// through SQLite (page counts, the online backup).
//
// The commit path keeps these invariants:
//  1. Every statement binds its values; no SQL text is built from input.
//  2. A transaction runs from "BEGIN IMMEDIATE" to "COMMIT" or "ROLLBACK"
//     under the lock; `transactionDepth` is 0 outside one and 1 inside.
//  3. A transaction begun inside another only runs its body: the outermost
//     owner commits everything or rolls everything back.
//  4. A failure of the body, the `beforeCommit` hook or "COMMIT" rolls back
//     and is raised unchanged; a failing "ROLLBACK" never hides it.
//  5. A commit returns only after SQLite has fsynced the database, the
//     rollback journal and the folder the journal was deleted from.
class RecoveryStore
{
public:
    using Lock = std::unique_lock<std::recursive_mutex>;
    class Transaction;
    struct Catalog;
    struct PinChange;
    struct Tombstone;

    // Texts are stored as UTF-8 cut into slices of this many bytes.
    static constexpr qsizetype contentChunkSize = 65536;

    // Opens (creating when absent) the library in `root`. Throws
    // RecoveryError (locked, newerSchema, storage), the JSON decoder's error
    // for a damaged device identity, or FileError when the folder cannot be
    // created. A failed opening leaves nothing open. `vfsName` selects an
    // SQLite VFS other than the default (a seam for fault injection).
    // Opening the live library also removes what interrupted operations left
    // behind; a private copy (a backup being restored) touches nothing
    // outside its own database, since its records are outside input.
    enum class Opening { library, privateCopy };
    explicit RecoveryStore(
        const QString &root, const QString &vfsName = {}, Opening opening = Opening::library);
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore &) = delete;
    RecoveryStore &operator=(const RecoveryStore &) = delete;

    // The data root folder, as given.
    const QString &root() const { return m_root; }
    // This library's device identity (metadata "deviceID").
    const QUuid &deviceID() const { return m_deviceID; }

    // Set by sync while it applies received changes; its staging operations
    // do nothing while it is set. The store itself never reads it.
    bool applyingSync() const { return m_applyingSync.load(); }
    void setApplyingSync(bool applying) { m_applyingSync.store(applying); }

    // Raised after every completed `execute` of an INSERT, UPDATE or DELETE
    // that names documents or revisions. Readers only compare it for change.
    quint64 searchVersion() const { return m_searchVersion.load(); }

    // Runs just before every outermost "COMMIT"; a failure rolls back.
    void setBeforeCommit(std::function<void()> hook);
    // Number of store transactions open on the connection (0 or 1 outside
    // the store's own code, since inner transactions join the outer one).
    qint64 transactionDepth() const;

    // The store's recursive lock; hold the result for the unit of work.
    [[nodiscard]] Lock lock() const { return Lock(m_mutex); }
    std::recursive_mutex &mutex() const { return m_mutex; }

    // The raw connection, for the few operations SQLite offers no statement
    // for (the online backup). Use it only while holding the lock.
    sqlite3 *connection() const { return m_db; }

    // ---- Statement layer. Every value is bound: `texts` to parameters 1, 2,
    // … as UTF-8 text, then `blob` (when given) to the next one; an empty blob
    // is stored as a zero-length blob, never NULL. Numbers are bound as their
    // decimal text. Failures are RecoveryError::storage with SQLite's message.

    RecoveryStatement prepare(const QString &sql, const QStringList &texts = {},
        const std::optional<QByteArray> &blob = std::nullopt);
    // Runs the statement to its end, discarding rows.
    void execute(const QString &sql, const QStringList &texts = {},
        const std::optional<QByteArray> &blob = std::nullopt);
    // Column 0 of every row as bytes (NULL and empty give empty bytes).
    QList<QByteArray> query(const QString &sql, const QStringList &texts = {});
    // Every column of every row as text.
    QList<TextRow> textRows(const QString &sql, const QStringList &texts = {});
    // True when "PRAGMA integrity_check" reports "ok".
    bool integrityCheck();

    // Runs `body` as one store transaction, or inside the one already open.
    // Returns what the body returns; raises what the body, the hook or SQLite
    // raised, after rolling back.
    template <typename F> decltype(auto) transaction(F &&body);

    // ---- Metadata: one row per key in the `metadata` table.

    // The raw bytes stored under `key`; none when the key has no row.
    std::optional<QByteArray> metadataData(const QString &key);
    // The value stored under `key` decoded from its JSON form as T (QUuid,
    // quint64, bool, QString, QDateTime, QByteArray as base64, or a record);
    // none when the key has no row. A row that does not decode as T throws
    // the decoder's error; it is never taken as absent.
    template <typename T> std::optional<T> metadataValue(const QString &key);
    // Stores the JSON form of `value` under `key`, replacing any earlier
    // value. Takes no lock: callers run it inside their own transaction.
    template <typename T> void setMetadataValue(const QString &key, const T &value);
    // Stores bytes as they are under `key` (values their owners encode
    // themselves, such as the portable catalog).
    void setMetadataData(const QString &key, const QByteArray &bytes);

    // RecoveryError::storage carrying the connection's last message, or
    // "SQLite unavailable" without a connection.
    static RecoveryError storageError(sqlite3 *db);

    // ---- Documents, content and revisions. Callers hold the lock around
    // each unit of work; `commitRevision` must run inside their transaction.

    // Every document record, newest `updatedAt` first (equal times in row
    // order); deleted ones only when asked for.
    QList<RecoveryDocument> documents(bool includeDeleted);
    // The stored record, or none.
    std::optional<RecoveryDocument> document(const QUuid &id);
    // The text of the record's head revision, proven by its digests; empty
    // without a head. A missing or damaged step throws missingContent.
    QString revisionContent(const RecoveryDocument &document);
    // Stores the record with its title refreshed from `text`, only when the
    // title changed and the stored record still equals `document`. Returns
    // the record as written, or `document` when nothing was written.
    RecoveryDocument updateDocument(const RecoveryDocument &document, const QString &text);
    // Stores `text` as a new revision whose parent is `document.head`, with
    // the record changes the caller's copy carries. Unchanged text and record
    // write nothing; a changed record alone is written without a revision.
    // Throws revisionConflict when `document.head` is not the stored head.
    // Runs in the caller's transaction and opens none.
    RecoveryDocument commitRevision(
        const RecoveryDocument &document, const QString &text, const QDateTime &date);
    // The same for a text already encoded with QString::toUtf8(): a caller
    // holding a large text can let it go before the commit starts.
    RecoveryDocument commitRevisionUtf8(
        const RecoveryDocument &document, const QByteArray &utf8, const QDateTime &date);
    // The same for a text whose bytes and hashes an image already holds.
    RecoveryDocument commitRevision(
        const RecoveryDocument &document, const TextContentImage &text, const QDateTime &date);
    // The saved windows in row order.
    QList<RecoveryWindow> windows();
    // Replaces every saved window, keeping the list's order.
    void replaceWindows(const QList<RecoveryWindow> &windows);

    // The pieces of the read and commit paths, for the other writers and
    // readers of stored texts (history, retention, backup, sync).

    // The revision row, or none.
    std::optional<RecoveryRevision> revision(const QUuid &id);
    // The revision row; missingContent when there is none (history clean-up
    // may have removed it).
    RecoveryRevision revisionRecord(const QUuid &id);
    // The revision's text read chunk by chunk up to `byteLimit` bytes, each
    // chunk proven by its digest and, when read whole, the text by the
    // revision's content hash. `truncated` tells that the limit cut the text;
    // a cut inside a multi-byte sequence ends it with U+FFFD. missingContent
    // when the stored revision differs from `revision` or a piece is missing
    // or damaged. The caller holds the lock.
    struct HistoricalText
    {
        QString text;
        bool truncated = false;
    };
    HistoricalText historicalText(const RecoveryRevision &revision, qint64 byteLimit);
    // The bytes stored under a content hash, each chunk and the whole proven
    // by its digest; missingContent when anything is missing or damaged.
    QByteArray contentBytes(const QString &contentHash);
    // The first `byteLimit` bytes stored under a content hash, each chunk read
    // proven by its digest, and the whole too when the limit did not cut it.
    // A damaged chunk is remembered for repair; missing or damaged pieces
    // throw missingContent.
    struct ContentPrefix
    {
        QByteArray bytes;
        bool truncated = false;
    };
    ContentPrefix contentPrefix(const QString &contentHash, qint64 byteLimit);
    // The same bytes as strict UTF-8 text; missingContent when they are not.
    QString contentText(const QString &contentHash);
    // Stores bytes as content and chunks (each chunk once) and returns their
    // content hash. Runs in the caller's transaction.
    QString writeContent(QByteArrayView bytes);
    // Adds a notice to the outbox; a notice keyed by a derived id
    // ("pin-…", "catalog-…") replaces the pending one. Neither writes while
    // an apply of received changes runs: that apply empties the outbox.
    void insertOutboxEntry(const QString &id, const QString &entity, const QByteArray &payload);
    void replaceOutboxEntry(const QString &id, const QString &entity, const QByteArray &payload);
    // The stored sync settings, or none; a value that does not decode throws.
    std::optional<SyncSettings> syncSettings();
    // Empties the outbox when the stored sync settings name an account.
    void clearOutboxIfSyncBound();

    // ---- Session library.

    // The stored library, or none when no library was ever saved. The caller
    // holds the lock. A row that does not decode fails the whole load.
    std::optional<SessionLibrary> loadLibrary();
    // Saves the library, and the checkpoints that come with it, as one
    // transaction (joining an open one): only items that changed are
    // written. A library with a session nested in itself or under a missing
    // parent, or with repeated session or window ids, writes nothing and
    // throws RecoveryError::storage.
    void saveLibraryTransaction(
        const SessionLibrary &library, const QList<SessionCheckpoint> &checkpoints = {});

    // ---- Checkpoints.

    // Stores a checkpoint with links to its documents' head revisions and a
    // notice for other devices; one already stored is left as it is. Runs in
    // the caller's transaction. A document without a stored head revision of
    // its own throws missingContent.
    void saveCheckpoint(const SessionCheckpoint &checkpoint);
    // Every stored checkpoint's header, newest first.
    QList<CheckpointHeader> checkpointHeaders();
    // The stored checkpoint; missingContent when there is none.
    SessionCheckpoint checkpoint(const QUuid &id);
    void setCheckpointPinned(const QUuid &id, bool pinned);
    // Trimmed, at most 200 characters; an empty name removes the name.
    void renameCheckpoint(const QUuid &id, const QString &name);
    // Removes a checkpoint, its links and its unsent notices, marks the days
    // of `library` that named it expired and counts it in `removed`. Runs in
    // the caller's (history clean-up's) transaction.
    void deleteCheckpoint(const QUuid &id, SessionLibrary &library, qint64 &removed);
    // Captures the chosen sessions (the open ones when `sessionIDs` is none)
    // with their workspaces, projects, the stored record of every document
    // they show, and every saved View. Writes nothing; missingContent when a
    // shown document has no stored head.
    SessionCheckpoint makeCheckpoint(const SessionLibrary &library, const QDateTime &createdAt,
        const std::optional<QString> &name, bool pinned,
        const std::optional<QSet<QUuid>> &sessionIDs = std::nullopt);
    // The name a checkpoint is given for `name`: trimmed, cut to 200
    // user-perceived characters, none when empty.
    static std::optional<QString> checkpointName(const QString &name);

    // ---- Restoring history as copies. Both run inside the caller's
    // transaction, with the lock held, and open none.

    // Writes a new document with its first revision, whose content is already
    // stored, and the revision's notice. An existing document or revision id,
    // or content that is not stored, throws RecoveryError::storage.
    void insertRevision(const RecoveryDocument &document, const RecoveryRevision &revision);
    // Adds copies of a stored checkpoint's documents, Views, sessions with
    // their windows, and workspaces, all under new ids, to `library` and
    // saves it; the checkpoint and what it names stay as they are. Returns
    // the library with the copies. missingContent when the checkpoint, a
    // document's head or the head's revision is missing.
    SessionLibrary restoreCheckpointAsCopy(
        const QUuid &checkpointID, const QDateTime &now, SessionLibrary library);

    // ---- History retention and storage usage. Called with the lock held.

    // The counted figures; the clean-up's own fields stay 0 or absent.
    HistoryStorageUsage historyStorageUsage();
    // Removes history the stored policy no longer keeps, in one transaction,
    // then compacts the file. Returns the library as saved and the figures
    // after the clean-up. missingContent when no library is stored.
    std::pair<SessionLibrary, HistoryStorageUsage> cleanUpHistory(const QDateTime &now);
    // Whether clean-up drops a run: not the current one, not running, ended
    // (or started, without an end) before `cutoff`, and naming no checkpoint.
    static bool shouldExpireRun(
        const SessionRun &run, const std::optional<QUuid> &currentRunID, const QDateTime &cutoff);

    // ---- Saved Views.

    // Every saved View: pinned first, then by name, then by id. A row that
    // does not decode fails the whole listing.
    QList<LiveSearchView> searchViews();
    // Stores the View (replacing the one with its id), its pending notice
    // "view-<id>" and its sync staging, as one transaction (joining an open
    // one).
    void saveSearchView(const LiveSearchView &view);
    // Saves `library`, from which the caller removed every reference to the
    // View, removes the View and replaces its pending notice with a
    // tombstone, as one transaction. An id without a row is no error.
    void deleteSearchView(const QUuid &id, const SessionLibrary &library);
    // Imports the alpha library's Views once ("searchViewsMigrated"); a
    // views file that does not decode throws and leaves the import to the
    // next start.
    void migrateLegacySearchViews();
    // The stored texts a search with `rule` covers, in the order of search
    // sources: head revisions, or every distinct content of each document
    // under "All retained history", or the heads a checkpoint recorded.
    // Throws TextSearchError::invalid when the scope lacks the item it
    // needs; missingContent for an unknown checkpoint.
    QList<TextSearchSource> searchSources(const TextSearchRule &rule,
        const TextSearchContext &context, const SessionLibrary &library);

    // ---- Backup and restore (RecoveryBackup.h).

    // Writes a verified copy of the library, with the editor tools catalog,
    // to `destination`, which must lie outside the data root and not be a
    // folder. An existing file there is replaced only by a complete backup.
    void createBackup(const QString &destination);
    // Adds copies of everything a backup holds under new identifiers, in one
    // transaction, with its sessions under a new open "Backup · …" session.
    // The library is unchanged when it throws. Takes the lock only to write.
    RestoredBackup restoreBackup(
        const QString &url, const SessionLibrary &library, const QDateTime &now);

    // ---- Sync staging (RecoveryStoreSyncStaging.cpp and its neighbours),
    // inside the transaction of the change: an error rolls the change back.
    // Each entry point reads the stored settings afresh and writes nothing
    // while `applyingSync` is set or while the settings name no account
    // (whether sync is enabled does not matter).

    // Records the document's current version in its "revision" field,
    // stamped over the version it descends from; `previous` is the record
    // the change replaced.
    void stageDocumentRevision(
        const RecoveryDocument &document, const std::optional<RecoveryDocument> &previous);
    // Stages the differences between two libraries and the "scope" of every
    // document whose sessions changed; without `stored`, only what the
    // journal lacks.
    void stageLibraryChanges(
        const std::optional<SessionLibrary> &stored, const SessionLibrary &library);
    // Stages a checkpoint with its reduced snapshot stored as content the
    // first time, and only its name and pinned flag afterwards.
    void stageCheckpoint(const SessionCheckpoint &checkpoint);
    // `kind` is "view" or "checkpoint". Marks a staged object deleted.
    void stageSyncDeletion(const QString &kind, const QUuid &id);
    void stageSearchView(const LiveSearchView &view, const std::optional<LiveSearchView> &previous);
    // The generic field write: every field whose value differs between the
    // two maps gets one new atom (none when `values` lacks it), all of one
    // call at one clock over the object's, plus "exists" for every kind but
    // "document". Nothing changed writes nothing, unless `ensureExists`
    // meets a deleted object.
    void stageSyncFields(const QString &kind, const QUuid &id, const SyncFieldValues &previous,
        const SyncFieldValues &values, bool deleted, bool ensureExists);
    // What the session, window, workspace and project objects of the
    // library in scope should hold, by object id.
    QMap<QString, SyncProjectionEntry> syncLibraryProjection(const SessionLibrary &library);
    // Stores new sync settings as one transaction (joining an open one):
    // `reset` forgets what the server sent; a changed scope drops the change
    // token; settings naming an account restage everything.
    void configureSyncTransport(const SyncSettings &settings, bool reset);
    // Stages every document in scope, the library, every View and, with
    // history, every checkpoint, each without a previous state; then empties
    // the outbox. A library never saved stages nothing.
    void restageAll();
    // The documents of the synced window objects of those sessions or of
    // that workspace (exactly one is given).
    QSet<QUuid> syncedScopeDocuments(
        const std::optional<QSet<QUuid>> &sessionIDs, const std::optional<QUuid> &workspaceID);
    // The revisions that document objects of the journal or the inbox name
    // (deleted ones too), and the content hashes existing objects reach
    // through manifest references (SyncFailure::invalid from 1,000,000 on);
    // retention keeps both.
    QSet<QUuid> inboxRevisions();
    QSet<QString> syncRetainedContent();
    // Every stored object in id order, then every inbox entry.
    QList<SyncObject> journalAndInboxObjects();

    // ---- Sync journal (RecoveryStoreSyncJournal.cpp). Reads run under the
    // lock; writes run in the caller's transaction. A stored row that does
    // not decode fails the call.

    // The stored object of the id ("document:<UUID>" …), or none.
    std::optional<SyncObject> syncObject(const QString &objectID);
    // Every stored object in id order.
    QList<SyncObject> allSyncObjects();
    // Stores the object's canonical JSON; `pending` queues it for upload
    // with the digest of that payload, otherwise it leaves the queue.
    // `mayBeQueued` false: the caller knows no row of it is queued, so there
    // is none to clear.
    void writeSyncObject(const SyncObject &object, bool pending, bool mayBeQueued = true);
    // `clock` with this device's counter set above every counter in it and
    // every earlier tick of this library ("syncCounter", which it advances).
    // Throws SyncFailure::invalid when no counter above them is left.
    SyncClock tickSyncClock(SyncClock clock);

    // ---- Sync content (RecoveryStoreSyncContent.cpp). Each writes in the
    // caller's transaction, except `storeSyncPage`, which opens its own (or
    // joins the caller's). Missing or damaged content and malformed received
    // records throw missingContent.

    // The manifest of a content: the one sync stored, else the content row's
    // chunk list without references.
    SyncManifest syncManifest(const QString &contentHash);
    // The bytes of a content, every chunk and the whole proven by digest; at
    // most 256 MiB (SyncFailure::invalid beyond).
    QByteArray syncContentData(const QString &contentHash);
    // Stores local bytes as content with a manifest naming `references`;
    // returns the content hash.
    QString storeSyncContent(QByteArrayView bytes, const QStringList &references);
    // Checks and stores one received "chunk" or "manifest" record;
    // SyncFailure::invalid for any other kind.
    void storeSyncContentRecord(const SyncRecord &record);
    // The record the server last sent under the name, or none.
    std::optional<SyncRecord> remoteRecord(const QString &recordName);
    // Stores one fetched page, records and change token, as one transaction.
    // A deleted object record throws SyncFailure::zoneReset.
    void storeSyncPage(const SyncPage &page);

    // ---- Sync scope (RecoveryStoreSyncScope.cpp). Each runs under the lock
    // and changes nothing. Values other computers wrote never make them
    // fail; this library's own rows that do not decode do.

    // The session, window and project objects of the journal, merged with the
    // copies still waiting in the inbox.
    QList<SyncObject> syncLibraryObjects();
    // The selected sessions with every session nested in them, locally or in
    // synced objects; none when every session is in scope.
    std::optional<QSet<QUuid>> selectedSessionScope(const SessionLibrary &library);
    // Whether the document lies in the sync scope. `object` is its sync
    // object when the caller holds it; otherwise the stored one is read.
    bool syncIncludesDocument(const QUuid &documentID, const SessionLibrary &library,
        const std::optional<SyncObject> &object = std::nullopt);
    // Whether a stored object lies in the user's sync scope.
    bool syncObjectInScope(const SyncObject &object);
    // `syncObjectInScope` for many objects of one call: the settings, the
    // library and the synced library objects are read at the first decision
    // that needs them, once. Used only while none of them changes.
    std::function<bool(const SyncObject &)> syncObjectScope();
    // `syncIncludesDocument` for many documents of one call: the settings,
    // the scope and the synced library objects are read once, when it is
    // made. Used only while none of them changes.
    std::function<bool(const QUuid &)> syncDocumentScope(const SessionLibrary &library);
    // Objects in scope still queued, their conflicts, whether received
    // objects wait, and the last success.
    SyncSummary syncSummary();

    // ---- Applying received sync objects (RecoveryStoreSyncApply*.cpp). Each
    // takes the lock for its whole run; `applyingSync` is set from the first
    // step of an apply to its last, so the library writers it reuses stage
    // nothing, and the outbox rows they write are removed before it ends.

    // Merges the inbox (with `drainInbox`; checkpoint rows only with
    // `includeCheckpoints`, the others stay untouched) into the journal and
    // applies every merged object and every id of `touched` to the library,
    // as one transaction (joining an open one): any failure rolls back every
    // merge, inbox deletion and library change. Returns the documents whose
    // stored record was rewritten. A received object of another version
    // fails with SyncFailure::invalid. `onlyRow` drains that inbox row alone.
    QSet<QUuid> applyReceivedSync(const QSet<QString> &touched, bool includeCheckpoints,
        bool drainInbox, const std::optional<QString> &onlyRow = std::nullopt);
    // The apply of the whole inbox, in which a received object that does not
    // decode, merge or fit is set aside (see setAsideInboxRow) rather than
    // failing the rest: when the whole fails on what it received, each row is
    // applied in a transaction of its own. Outside any transaction.
    QSet<QUuid> applyReceivedSyncSettingAside(bool includeCheckpoints);

    // ---- Received records set aside (RecoveryStoreSyncSetAside.cpp): each
    // kept in `sync_setaside` with its reason until a newer version of it
    // arrives, it is tried again, or discarded. Writes run in the caller's
    // transaction unless said otherwise.

    // Stores one received record of a page: an object into the inbox, a
    // manifest as content, any other kind only as what the zone holds. One
    // that does not decode or fit is set aside instead.
    void storeReceivedRecord(const SyncRecord &record);
    // Sets a received record aside, replacing an earlier one of its id; the
    // zone's tag of it is kept so this computer can still replace it.
    void setAsideReceived(const SyncSetAside &entry);
    // Moves an inbox row to the records set aside.
    void setAsideInboxRow(const QString &rowID, const QString &reason);
    // The records set aside in id order, without their payloads.
    QList<SyncSetAside> syncSetAside();
    // Whether a received record of the object is set aside: its local
    // changes then wait, so nothing unread is overwritten.
    bool syncObjectSetAside(const QString &objectID);
    // Takes a record set aside in again as if just received (its own
    // transaction); it is set aside again if it still cannot be taken.
    void retrySetAside(const QString &id);
    // Forgets a record set aside (its own transaction); this computer's
    // object of that id is queued, so its version replaces the unread one.
    void discardSetAside(const QString &id);
    // Replaces the atoms of the conflict's field with one atom carrying the
    // kept atom's value, stamped after everything the object holds and
    // queued for upload, then applies that object. SyncFailure::conflict when
    // the field no longer holds exactly the atoms the user was shown. The
    // kept version stays written when its apply fails.
    QSet<QUuid> keepSyncVersion(const SyncConflict &conflict, const QUuid &atomID);
    // ---- Versions of a conflict (RecoveryStoreSyncVersions.cpp).
    // A short text of a document version: its first chunk's first
    // `versionPreviewBytes` bytes (a cut sequence becomes U+FFFD), with a
    // note when the version is longer. Only that chunk is read and it is not
    // proven; missingContent when it is not stored.
    static constexpr qsizetype versionPreviewBytes = 16384;
    QString versionPreview(const SyncDocumentVersion &version);
    // A new document holding the version's whole text (proven by its
    // digests), titled as a recovered version, committed as its first
    // revision in one transaction (joining an open one). missingContent when
    // the content is missing, damaged or not UTF-8; nothing is written then.
    RecoveryDocument recoverDocumentVersion(const SyncDocumentVersion &version);
    // The per-kind steps of an apply; each runs inside its transaction with
    // `applyingSync` set. A document's stored record is rewritten when its
    // chosen version differs; returns its id then.
    std::optional<QUuid> applySyncedDocument(const SyncObject &object);
    // Re-derives sessions, workspaces, projects and the windows of closed
    // sessions from every stored library object; writes only a changed
    // library. Does nothing without a stored library. `merged`: objects the
    // caller has just written to the journal, by id, taken as they are
    // instead of decoding their rows again.
    void applySyncedLibrary(const QHash<QString, SyncObject> &merged = {});
    void applySyncedView(const SyncObject &object);
    void applySyncedCheckpoint(const SyncObject &object);
    // The record of a window of a closed session rebuilt from its object
    // (keyed by object id), keeping this computer's frame, presentation,
    // editor states and open state from `windows`; none when the object is
    // missing or deleted. `excluded`: the documents left out of sync, when
    // the caller has read them; otherwise the stored settings are read.
    std::optional<RecoveryWindow> syncedWindow(const QUuid &windowID,
        const QHash<QString, SyncObject> &objects, const QHash<QUuid, RecoveryWindow> &windows,
        const std::optional<QSet<QUuid>> &excluded = std::nullopt);
    // Revives (in `objects` and in the journal, queued) each window deleted
    // on one computer while its session's link to it was made after
    // everything known about the window.
    // `inScope` decides which sessions count (`syncObjectInScope` when none).
    void repairSyncedWindows(
        QList<SyncObject> &objects, const std::function<bool(const SyncObject &)> &inScope = {});
    // Applies the library objects to the stored library in a transaction of
    // its own (or the open one), then reads the library; an empty library
    // when none is stored.
    SessionLibrary loadMergedLibrary();

    // ---- The library after received objects (RecoveryStoreSyncApplyResult.cpp).
    // Applies the waiting received objects (the inbox drained; checkpoints
    // only with `checkpoints`), or keeps the resolution's version, then reads
    // back what the registry publishes: the library, the live documents, the
    // Views, the checkpoints and, of the `loaded` documents the apply
    // changed, record and text. Each step takes the lock for itself.
    SyncApplyResult syncApplyResult(const std::optional<SyncResolution> &resolution,
        bool checkpoints, const QSet<QUuid> &loaded);

private:
    // The settings when staging may write: no inbound apply running and an
    // account stored.
    std::optional<SyncSettings> stagingSettings();
    // `stageSyncFields` past the gate, on the stored object as read.
    void writeSyncFields(const QString &kind, const QUuid &id, const SyncFieldValues &previous,
        const SyncFieldValues &values, bool deleted, bool ensureExists,
        std::optional<SyncObject> stored);
    // `stageDocumentRevision` for a document already found in scope.
    void stageDocumentVersion(
        const RecoveryDocument &document, const std::optional<RecoveryDocument> &previous);
    void stageLibrary(const SyncSettings &settings, const std::optional<SessionLibrary> &stored,
        const SessionLibrary &library);
    void stageCheckpointWith(const SyncSettings &settings, const SessionCheckpoint &checkpoint);
    void compactHistory(const QDateTime &cutoff, SessionLibrary &library,
        qint64 &removedCheckpoints, qint64 budget, qint64 &removedRevisions, const QDateTime &now);
    void sweepUnreferencedContent(bool aggressive, const QSet<QUuid> &protectedRevisions,
        const QList<RecoveryRevision> &revisions, QSet<QUuid> &removed, const QDateTime &cutoff);
    void saveLibrary(const SessionLibrary &library, const QList<SessionCheckpoint> &checkpoints);
    static void validateLibrary(const SessionLibrary &library);
    template <typename T> QList<T> loadLibraryItems(const QString &kind);
    // Writes the items that are new or differ from the stored ones and
    // deletes the stored ones the library no longer has. Without a stored
    // library every item is written and rows left from earlier saves that
    // the library does not hold are deleted.
    template <typename T>
    void writeLibraryItems(
        const QString &kind, const QList<T> &items, const std::optional<QList<T>> &storedItems);
    // The portable catalog's bytes when they differ from the stored ones.
    std::optional<QByteArray> changedPortableCatalog(const SessionLibrary &library);
    // `chunkHashes`, when given, are those of the bytes' slices. Returns the
    // chunk hashes the bytes were cut into.
    QStringList writeContent(
        QByteArrayView bytes, const QString &contentHash, const QStringList *chunkHashes = nullptr);
    RecoveryDocument commitContent(const RecoveryDocument &document, QByteArrayView bytes,
        const QString &contentHash, const QDateTime &date, const QStringList *chunkHashes);

    void open(const QString &vfsName, Opening opening);
    void createRoot();
    void readDeviceID();
    void releaseResources();
    void beginOutermost();
    void commitOutermost();
    void rollbackOutermost() noexcept;

    QString m_root;
    QUuid m_deviceID;
    sqlite3 *m_db = nullptr;
    std::atomic<bool> m_applyingSync {false};
    // Set, under the lock, for the body of applyReceivedSync, which ends by
    // emptying the outbox: the notices its writers would add are dropped.
    bool m_discardingOutbox = false;
    mutable std::recursive_mutex m_mutex;
    // Statements kept compiled between calls; emptied before the close.
    RecoveryStatementCache m_statements {m_mutex};
    int m_lockFD = -1;
    std::atomic<quint64> m_searchVersion {0};
    std::function<void()> m_beforeCommit;
    // Digests of chunk rows a read found damaged; the next write of such a
    // slice replaces the row. Under the store's lock.
    QSet<QString> m_damagedChunks;
    qint64 m_transactionDepth = 0;
};

// The device-independent reduction of the library's sessions, workspaces
// and projects: no open flags, window frames, selections, editor states,
// presentations, project folders or bookmarks. Stored under
// "portableCatalog" with sorted keys and announced in the outbox whenever
// it changes.
struct RecoveryStore::Catalog
{
    QList<VantrelSession> sessions;
    QList<VantrelWorkspace> workspaces;
    QList<VantrelProject> projects;

    static Catalog of(const SessionLibrary &library);

    friend bool operator==(const Catalog &, const Catalog &) = default;
};

JsonValue toJson(const RecoveryStore::Catalog &catalog);
RecoveryStore::Catalog fromJson(const JsonValue &value, JsonTag<RecoveryStore::Catalog>);

// The outbox notice of a checkpoint's pin change: {"id", "pinned"}.
struct RecoveryStore::PinChange
{
    QUuid id;
    bool pinned = false;

    friend bool operator==(const PinChange &, const PinChange &) = default;
};

JsonValue toJson(const RecoveryStore::PinChange &change);
RecoveryStore::PinChange fromJson(const JsonValue &value, JsonTag<RecoveryStore::PinChange>);

// The outbox notice of a deleted View: {"id", "deletedAt"}.
struct RecoveryStore::Tombstone
{
    QUuid id;
    QDateTime deletedAt;

    friend bool operator==(const Tombstone &, const Tombstone &) = default;
};

JsonValue toJson(const RecoveryStore::Tombstone &tombstone);
RecoveryStore::Tombstone fromJson(const JsonValue &value, JsonTag<RecoveryStore::Tombstone>);

// A store transaction as a scope: the outermost one begins with
// "BEGIN IMMEDIATE" and, unless `commit()` succeeded, rolls back when the
// scope ends; one begun inside another joins it and commits nothing. Holds
// the store's lock for its whole life.
class RecoveryStore::Transaction
{
public:
    explicit Transaction(RecoveryStore &store);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Outermost: runs the hook and "COMMIT"; on failure rolls back and raises.
    // Inner: does nothing.
    void commit();
    bool isOutermost() const { return m_outermost; }

private:
    RecoveryStore &m_store;
    Lock m_lock;
    bool m_outermost = false;
    bool m_finished = false;
};

template <typename F> decltype(auto) RecoveryStore::transaction(F &&body)
{
    Transaction transaction(*this);
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        std::forward<F>(body)();
        transaction.commit();
    } else {
        auto result = std::forward<F>(body)();
        transaction.commit();
        return result;
    }
}

template <typename T> std::optional<T> RecoveryStore::metadataValue(const QString &key)
{
    const std::optional<QByteArray> bytes = metadataData(key);
    if (!bytes)
        return std::nullopt;
    return decodeJsonDocument<T>(*bytes);
}

template <typename T> void RecoveryStore::setMetadataValue(const QString &key, const T &value)
{
    // Encoded first: a value that cannot be encoded writes nothing.
    setMetadataData(key, encodeJsonDocument(value));
}

} // namespace vantrel
