/*
 * Runs the sync cycle against a CloudDatabase. State holds the steps as plain blocking calls, and
 * the CloudTransport coroutines queue them on a pool of one thread, so State needs no lock.
 * prepare fixes the account and takes the lease; the steps after it compare the account again
 * through guardCycle, and save also needs the stored lease. Records are converted by
 * makeSyncRecord and makeCloudRecord, which carry the server's change tag along in an archive. A
 * CloudError leaves State as a SyncFailure by way of rethrowTranslated.
 */
#include "sync/transport/CloudTransport.h"

#include "platform/Async.h"
#include "platform/Json.h"
#include "platform/JsonCoding.h"
#include "platform/OperationCancelled.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "records/RecoveryError.h"

#include <QStringDecoder>

namespace vantrel {

namespace {

const QString kLeaseName = QStringLiteral("lease");
const QString kLibraryName = QStringLiteral("library");
// The end is counted from the clock at prepare and again at each save: taken at 12:00:00 a lease
// ends at 12:03:00, and a save at 12:02:00 moves that to 12:05:00.
constexpr qint64 kLeaseSeconds = 180;
constexpr int kPageLimit = 100;
// Counts saves and deletions together. The lease record that save adds comes on top, so one call
// carries up to 101 entries.
constexpr qsizetype kMaxBatchEntries = 100;
constexpr double kDefaultRetrySeconds = 30;

struct Lease
{
    QString owner;
    QDateTime until;
};

JsonValue toJson(const Lease &lease)
{
    JsonObjectWriter writer;
    writer.set("owner", lease.owner).set("until", lease.until);
    return writer.take();
}

// The tag argument picks this overload by type, which a return type alone cannot do. mayTake
// counts a payload that raises a JsonError as held by nobody.
Lease fromJson(const JsonValue &value, JsonTag<Lease>)
{
    const JsonObjectReader reader(value, "Lease");
    return Lease {reader.required<QString>("owner"), reader.required<QDateTime>("until")};
}

// The platform's earliest date: a released lease has ended for everyone.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// The answer of a call, or the internal error a call without one stands for.
template <typename T> T answered(std::optional<T> reply)
{
    // An empty optional becomes a CloudError here, so it takes the same way out as the server's
    // own errors; translated turns it into SyncFailure::invalid in its default case.
    if (!reply)
        throw CloudError(CloudError::internalError,
            QStringLiteral("The sync server answered with neither a result nor an error."));
    return std::move(*reply);
}

CloudError itemError(const CloudItemError &item)
{
    return CloudError(item.code, item.description);
}

// After an atomic call: the first failed item that is not a mere "batch
// failed", or else the first failed item, is the call's failure.
void throwFirstItemFailure(const QList<const CloudItemError *> &failed)
{
    if (failed.isEmpty())
        return;
    // In an all-or-nothing call one bad item makes its neighbours report batchRequestFailed, so
    // another code points to the cause: of batchRequestFailed, serverRecordChanged and
    // quotaExceeded, the second is thrown.
    for (const CloudItemError *item : failed) {
        if (item->code != CloudError::batchRequestFailed)
            throw itemError(*item);
    }
    throw itemError(*failed.first());
}

SyncFailure translated(const CloudError &error)
{
    // The text is checked before the code, because this refusal can arrive under a general code
    // such as invalidArguments, which would end in the default case below.
    if (error.description().contains(u"Cannot create new type"))
        return SyncFailure::invalid(QStringLiteral("The sync server is not yet ready for this "
                                                   "Vantrel version. Your work remains saved "
                                                   "locally."));
    // A partial failure says little by itself, so the first item with a code of its own is
    // translated in its place: batchRequestFailed followed by zoneBusy gives a retry.
    if (error.code() == CloudError::partialFailure) {
        for (const CloudItemError &item : error.itemErrors()) {
            if (item.code != CloudError::batchRequestFailed)
                return translated(itemError(item));
        }
    }
    switch (error.code()) {
    case CloudError::networkUnavailable:
    case CloudError::networkFailure:
        return SyncFailure::offline();
    case CloudError::serviceUnavailable:
    case CloudError::requestRateLimited:
    case CloudError::zoneBusy:
        // In seconds. A wait named by the server wins over the default of 30.
        return SyncFailure::retry(
            QStringLiteral("The sync server is temporarily busy. Changes remain queued locally."),
            error.retryAfter().value_or(kDefaultRetrySeconds));
    case CloudError::notAuthenticated:
        return SyncFailure::accountUnavailable();
    case CloudError::serverRecordChanged:
    case CloudError::batchRequestFailed:
        return SyncFailure::conflict();
    case CloudError::changeTokenExpired:
        return SyncFailure::tokenExpired();
    case CloudError::quotaExceeded:
        return SyncFailure::quota();
    case CloudError::zoneNotFound:
    case CloudError::userDeletedZone:
        return SyncFailure::zoneReset();
    default:
        return SyncFailure::invalid(QStringLiteral("Sync server: ") + error.description());
    }
}

SyncFailure invalidRecord()
{
    return SyncFailure::invalid(
        QStringLiteral("Unrecognized or oversized sync record. No local work was replaced."));
}

} // namespace

// Rethrowing is how the type inside an exception_ptr is found out, so `error` must not be null.
// The diagnostic gets the server's own code and text, which translated may replace by a fixed
// message.
std::exception_ptr syncErrorMessage(
    std::exception_ptr error, const std::function<void(const QString &)> &diagnostic)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &cloud) {
        if (diagnostic)
            diagnostic(QStringLiteral("Sync server error %1: %2")
                           .arg(cloud.code())
                           .arg(cloud.description()));
        return std::make_exception_ptr(translated(cloud));
    } catch (...) {
        return error;
    }
}

std::optional<QString> syncRecordFault(const CloudRecord &record)
{
    // Past this test kind and payload both hold a value, which makeSyncRecord relies on when it
    // dereferences them.
    if (record.type != kSyncRecordType || !record.kind || !record.payload)
        return QStringLiteral("It is not a record this version of Vantrel writes.");
    if (record.payload->size() > kMaxSyncPayloadBytes)
        return QStringLiteral("It is larger than a sync record may be.");
    return std::nullopt;
}

SyncRecord makeSyncRecord(const CloudRecord &record)
{
    if (syncRecordFault(record))
        throw invalidRecord();
    // The archived system fields become the record's tag. makeCloudRecord reads them back, so a
    // later save tells the server which state it was based on.
    return SyncRecord {record.name, *record.kind, *record.payload, archiveSystemFields(record)};
}

CloudRecord makeCloudRecord(const SyncRecord &record, const QString &zone)
{
    if (record.payload.size() > kMaxSyncPayloadBytes)
        throw SyncFailure::invalid(QStringLiteral("Sync record exceeds its transfer limit."));
    CloudRecord cloud;
    // With a tag the record starts out as the one last read. Its name and zone come from the
    // archive, so they are compared first; otherwise the payload could end up in another record.
    if (record.tag && !record.tag->isEmpty()) {
        cloud = unarchiveSystemFields(*record.tag);
        if (cloud.name != record.id || cloud.zone != zone)
            throw SyncFailure::invalid(QStringLiteral("Invalid saved sync record identity."));
    } else {
        // Without a change tag the save counts as a creation and is refused when the name is
        // already in use.
        cloud.zone = zone;
        cloud.name = record.id;
    }
    cloud.type = kSyncRecordType.toString();
    cloud.kind = record.kind;
    cloud.payload = record.payload;
    return cloud;
}

QByteArray CloudTransport::leasePayload(const QString &owner, const QDateTime &until)
{
    return encodeCanonicalJSON(Lease {owner, until});
}

// Everything here runs on the transport's pool thread, one call at a time.
struct CloudTransport::State
{
    std::shared_ptr<CloudDatabase> database;
    QString zone;
    QString owner;
    std::function<QDateTime()> clock;
    std::function<void(const QString &)> diagnostic;
    // The lease as the server last returned it, change tag included. While it is empty, save ends
    // in a conflict.
    std::optional<CloudRecord> lease;
    std::optional<QString> cycleAccount;

    // Call this inside a catch block, as it takes the exception being handled. Being noreturn, it
    // lets the catch branch of a function with a result end without a return.
    [[noreturn]] void rethrowTranslated() const
    {
        std::rethrow_exception(syncErrorMessage(std::current_exception(), diagnostic));
    }

    QString currentAccount() const
    {
        // The status is asked first, so a signed-out user ends as accountUnavailable before the
        // name is needed. The result is the SHA-256 of the user record name in hex; guardCycle
        // needs no more than equality.
        if (answered(database->accountStatus()) != kCloudAccountAvailable)
            throw SyncFailure::accountUnavailable();
        return sha256Hex(QByteArrayView(answered(database->userRecordName()).toUtf8()));
    }

    QString account() const
    {
        try {
            return currentAccount();
        } catch (...) {
            rethrowTranslated();
        }
    }

    static void stopIfCancelled(const CancellationFlag &cancellation)
    {
        if (cancellation.isCancelled())
            throw OperationCancelled();
    }

    // Every call of a cycle first makes sure it was not given up and is
    // still the same account.
    void guardCycle(const CancellationFlag &cancellation) const
    {
        // Cancellation comes first, before two requests are spent on the account's status and
        // name.
        stopIfCancelled(cancellation);
        if (!cycleAccount)
            throw SyncFailure::accountChanged();
        if (account() != *cycleAccount)
            throw SyncFailure::accountChanged();
    }

    std::optional<CloudRecord> record(const QString &name) const
    {
        try {
            return answered(database->record(zone, name));
        } catch (const CloudError &error) {
            if (error.code() == CloudError::unknownItem)
                return std::nullopt;
            throw;
        }
    }

    CloudRecord newRecord(const QString &name, const QString &kind) const
    {
        // The change tag stays empty, so when two computers create the same record at once, the
        // later save is refused.
        CloudRecord record;
        record.zone = zone;
        record.name = name;
        record.type = kSyncRecordType.toString();
        record.kind = kind;
        return record;
    }

    void renew(CloudRecord &leaseRecord, const QDateTime &until) const
    {
        // Only the content changes. The record keeps its change tag, so the save is refused if
        // another computer wrote the lease after it was read.
        leaseRecord.kind = kLeaseName;
        leaseRecord.payload = leasePayload(owner, until);
    }

    // Whether this transport may take the lease record as read.
    bool mayTake(const CloudRecord &leaseRecord) const
    {
        if (!leaseRecord.payload)
            return true;
        Lease lease;
        try {
            lease = decodeJsonDocument<Lease>(*leaseRecord.payload);
        } catch (const JsonError &) {
            // Bytes that are no lease name no holder. Refusing them would stop
            // sync on every computer for good, since only a lease holder ever
            // rewrites the record; the save-if-unchanged below still loses to
            // any computer that writes it first.
            return true;
        }
        // This owner's lease may be taken again at any time, as after a cycle that broke off.
        // Another owner's is free from its end on: with until 12:03:00 it is refused at 12:02:59
        // and taken at 12:03:00.
        return lease.owner == owner || !(lease.until > clock());
    }

    // Goes through account, zone, lease check and library, then writes in one atomic save. The
    // lease is stored here from that save's answer, so a failure on the way takes no new lease.
    Preparation prepare(bool createIfMissing, const CancellationFlag &cancellation)
    {
        stopIfCancelled(cancellation);
        cycleAccount = account();
        try {
            try {
                answered(database->fetchZone(zone));
            } catch (const CloudError &error) {
                // These two codes mean that the zone is not there. Another error must not lead to
                // a zone being created.
                if (error.code() != CloudError::zoneNotFound
                    && error.code() != CloudError::unknownItem)
                    throw;
                if (!createIfMissing)
                    throw SyncFailure::zoneReset();
                answered(database->saveZone(zone));
            }

            std::optional<CloudRecord> leaseRecord = record(kLeaseName);
            // Reading and saving are separate calls, so two computers may both pass this check.
            // The change tag kept in `taken` then lets one of the saves through.
            if (leaseRecord && !mayTake(*leaseRecord))
                throw SyncFailure::busy();
            CloudRecord taken = leaseRecord ? *leaseRecord : newRecord(kLeaseName, kLeaseName);
            renew(taken, clock().addSecs(kLeaseSeconds));

            QList<CloudRecord> saves {taken};
            std::optional<CloudRecord> library = record(kLibraryName);
            if (!library) {
                if (!createIfMissing)
                    throw SyncFailure::zoneReset();
                library = newRecord(kLibraryName, kLibraryName);
                // The generation is a fresh UUID, so a caller that kept the value of an earlier
                // library can tell that this is a new one.
                library->payload = uuidString(newUuid()).toUtf8();
                saves.append(*library);
            }
            // The library is checked before the save, so a zone refused here does not get its
            // lease renewed.
            if (!library->payload)
                throw SyncFailure::zoneReset();
            // The decoding runs on conversion to QString, so `generation` must not become auto, or
            // hasError would be asked too early. Stateless makes a sequence cut off at the end an
            // error instead of waiting for more bytes.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString generation = decoder.decode(*library->payload);
            if (decoder.hasError())
                throw SyncFailure::zoneReset();

            const CloudModifyResult result = answered(database->modify(zone, saves, {}));
            throwSaveFailures(result);
            // The returned record is needed for its new change tag. With the old one, the next
            // save would be refused because of this very write.
            const auto saved = std::find_if(result.saved.cbegin(), result.saved.cend(),
                [](const CloudRecordResult &item) { return item.name == kLeaseName; });
            if (saved == result.saved.cend() || !saved->record)
                throw SyncFailure::conflict();
            lease = *saved->record;
            return Preparation {*cycleAccount, generation};
        } catch (...) {
            rethrowTranslated();
        }
    }

    static void throwSaveFailures(const CloudModifyResult &result)
    {
        QList<const CloudItemError *> failed;
        for (const CloudRecordResult &item : result.saved) {
            if (item.error)
                failed.append(&*item.error);
        }
        for (const CloudDeleteResult &item : result.deleted) {
            if (item.error)
                failed.append(&*item.error);
        }
        throwFirstItemFailure(failed);
    }

    SyncPage fetchChanges(
        const std::optional<QByteArray> &token, const CancellationFlag &cancellation)
    {
        guardCycle(cancellation);
        try {
            // An empty token reads the zone from its start. With full pages, 250 changes take
            // three calls of 100, 100 and 50.
            const CloudChanges changes = answered(database->changes(zone, token, kPageLimit));
            SyncPage page;
            for (const CloudRecordResult &item : changes.modified) {
                // One failed item gives up the whole page. The page's token is dropped with it, so
                // the caller's next read starts from its old token and meets this change again.
                if (item.error || !item.record)
                    throw itemError(item.error.value_or(CloudItemError {item.name,
                        CloudError::internalError, QStringLiteral("A change without a record.")}));
                // A faulty record is handed over beside the others and not thrown, since throwing
                // would stop later reads at the same place.
                if (const std::optional<QString> fault = syncRecordFault(*item.record)) {
                    // Set aside, with its tag so this computer may still
                    // replace it; a payload over the limit is not kept.
                    const CloudRecord &bad = *item.record;
                    const bool keep = bad.payload && bad.payload->size() <= kMaxSyncPayloadBytes;
                    page.setAside.append(SyncSetAside {
                        SyncRecord {bad.name, bad.kind.value_or(QString()),
                            keep ? *bad.payload : QByteArray(), archiveSystemFields(bad)},
                        *fault});
                    continue;
                }
                page.records.append(makeSyncRecord(*item.record));
            }
            page.deleted = changes.deleted;
            page.token = changes.token;
            page.more = changes.more;
            return page;
        } catch (...) {
            rethrowTranslated();
        }
    }

    QList<SyncRecord> records(const QStringList &names, const CancellationFlag &cancellation)
    {
        if (names.isEmpty())
            return {};
        guardCycle(cancellation);
        try {
            const QList<CloudRecordResult> results = answered(database->records(zone, names));
            QList<SyncRecord> found;
            found.reserve(names.size());
            // Results are matched by name, so the answer follows the order of `names` however the
            // server ordered its own. A faulty record throws here, whereas fetchChanges sets it
            // aside.
            for (const QString &name : names) {
                const auto result = std::find_if(results.cbegin(), results.cend(),
                    [&](const CloudRecordResult &item) { return item.name == name; });
                if (result == results.cend() || (!result->error && !result->record))
                    throw RecoveryError::missingContent();
                if (result->error)
                    throw itemError(*result->error);
                found.append(makeSyncRecord(*result->record));
            }
            return found;
        } catch (...) {
            rethrowTranslated();
        }
    }

    QList<SyncRecord> save(const QList<SyncRecord> &records, const QStringList &deletions,
        const CancellationFlag &cancellation)
    {
        guardCycle(cancellation);
        if (!lease)
            throw SyncFailure::conflict();
        // 60 records with 40 deletions pass, with 41 they do not. This refusal lies outside the
        // try, so the lease is kept and a smaller batch can follow.
        if (records.size() + deletions.size() > kMaxBatchEntries)
            throw SyncFailure::invalid(
                QStringLiteral("Sync batch exceeds its bounded transfer size."));
        try {
            QList<CloudRecord> saves;
            saves.reserve(records.size() + 1);
            for (const SyncRecord &record : records)
                saves.append(makeCloudRecord(record, zone));
            CloudRecord renewed = *lease;
            renew(renewed, clock().addSecs(kLeaseSeconds));
            saves.append(renewed);

            const CloudModifyResult result = answered(database->modify(zone, saves, deletions));
            throwSaveFailures(result);
            QList<SyncRecord> saved;
            std::optional<CloudRecord> newLease;
            for (const CloudRecordResult &item : result.saved) {
                if (!item.record)
                    continue;
                if (item.record->name == kLeaseName)
                    newLease = *item.record;
                else
                    saved.append(makeSyncRecord(*item.record));
            }
            // The lease was sorted out above, so two records sent must leave exactly two here.
            // Another count means the answer does not cover the batch, and that is not passed off
            // as success.
            if (saved.size() != records.size() || result.deleted.size() != deletions.size())
                throw SyncFailure::conflict();
            if (newLease)
                lease = std::move(newLease);
            return saved;
        } catch (...) {
            // After a failure it can be unknown whether the server applied the batch, as when just
            // the answer was lost, so the held change tag may be outdated. Later saves end in a
            // conflict until prepare reads the lease again, which its own owner may retake at
            // once.
            lease.reset();
            rethrowTranslated();
        }
    }

    void releaseLease(const CancellationFlag &cancellation)
    {
        if (lease) {
            try {
                // The guard keeps the release from being written to the zone of another account
                // signed in since.
                guardCycle(cancellation);
                CloudRecord released = *lease;
                // An end in the year 1 lies before the clock, so mayTake lets the next computer in
                // without a wait of up to 180 seconds.
                renew(released, distantPast());
                database->modify(zone, {released}, {});
            } catch (...) {
                // The lease then ends by itself; a release never fails.
            }
        }
        // Reached after a failed or cancelled release too, so neither lease nor account carries
        // over into the next cycle.
        lease.reset();
        cycleAccount.reset();
    }
};

CloudTransport::CloudTransport(
    std::shared_ptr<CloudDatabase> database, QString zoneName, Options options)
    : m_state(std::make_shared<State>())
    , m_pool(std::make_unique<QThreadPool>())
{
    m_state->database = std::move(database);
    m_state->zone = std::move(zoneName);
    // An owner id kept across restarts lets a computer retake its own lease at once. With a new
    // UUID it has to wait for the former lease to end.
    m_state->owner = options.owner.isEmpty() ? uuidString(newUuid()) : options.owner;
    m_state->clock = std::move(options.clock);
    m_state->diagnostic = std::move(options.diagnostic);
    // One thread takes the queued work in turn; with more, two operations could touch State at the
    // same time.
    m_pool->setMaxThreadCount(1);
    // Copies, so that owner() and zoneName() answer without reading State, which belongs to the
    // pool thread.
    m_owner = m_state->owner;
    m_zone = m_state->zone;
}

CloudTransport::CloudTransport(std::shared_ptr<CloudDatabase> database, QString zoneName)
    : CloudTransport(std::move(database), std::move(zoneName), Options {})
{ }

CloudTransport::~CloudTransport()
{
    // Blocks until queued and running work is done, so no server call is left under way without
    // its pool.
    m_pool->waitForDone();
}

QCoro::Task<QString> CloudTransport::account()
{
    // The work holds State by shared pointer and does not use `this`; the operations below do the
    // same.
    auto work = [state = m_state] { return state->account(); };
    auto task = runInBackground(m_pool.get(), std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<SyncTransport::Preparation> CloudTransport::prepare(
    bool createIfMissing, CancellationFlag cancellation)
{
    auto work = [state = m_state, createIfMissing, cancellation] {
        return state->prepare(createIfMissing, cancellation);
    };
    auto task = runInBackground(m_pool.get(), std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<SyncPage> CloudTransport::fetchChanges(
    std::optional<QByteArray> token, CancellationFlag cancellation)
{
    // The arguments are copied into the work, which runs on another thread while this coroutine is
    // suspended.
    auto work = [state = m_state, token, cancellation] {
        return state->fetchChanges(token, cancellation);
    };
    auto task = runInBackground(m_pool.get(), std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<QList<SyncRecord>> CloudTransport::records(
    QStringList names, CancellationFlag cancellation)
{
    // An empty list needs no request, and no prepared cycle either.
    if (names.isEmpty())
        co_return QList<SyncRecord> {};
    auto work
        = [state = m_state, names, cancellation] { return state->records(names, cancellation); };
    auto task = runInBackground(m_pool.get(), std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<QList<SyncRecord>> CloudTransport::save(
    QList<SyncRecord> records, QStringList deletions, CancellationFlag cancellation)
{
    auto work = [state = m_state, records, deletions, cancellation] {
        return state->save(records, deletions, cancellation);
    };
    auto task = runInBackground(m_pool.get(), std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<void> CloudTransport::releaseLease(CancellationFlag cancellation)
{
    // Queued behind earlier operations, so a release waits for a save still running and does not
    // overtake it.
    auto work = [state = m_state, cancellation] { state->releaseLease(cancellation); };
    auto task = runInBackground(m_pool.get(), std::move(work));
    co_await std::move(task);
}

} // namespace vantrel
