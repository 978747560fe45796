#pragma once

#include "platform/Async.h"
#include "sync/transport/CloudDatabase.h"
#include "syncmodel/SyncObject.h"
#include "syncmodel/SyncPage.h"

#include <QDateTime>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// What the sync engine asks of the sync server, one call at a time within
// a cycle: prepare (account, zone, lease, library generation), pages of
// changes, records by name, atomic saves, and the release of the lease on
// every way out of the cycle.
class SyncTransport
{
public:
    struct Preparation
    {
        QString account;
        QString generation;
    };

    virtual ~SyncTransport() = default;

    // Every operation but `account` first checks `cancellation`: a raised
    // flag ends it with OperationCancelled before anything is asked of the
    // server (a release then only ends the cycle).
    virtual QCoro::Task<QString> account() = 0;
    virtual QCoro::Task<Preparation> prepare(
        bool createIfMissing, CancellationFlag cancellation = {})
        = 0;
    virtual QCoro::Task<SyncPage> fetchChanges(
        std::optional<QByteArray> token, CancellationFlag cancellation = {})
        = 0;
    virtual QCoro::Task<QList<SyncRecord>> records(
        QStringList names, CancellationFlag cancellation = {})
        = 0;
    virtual QCoro::Task<QList<SyncRecord>> save(
        QList<SyncRecord> records, QStringList deletions, CancellationFlag cancellation = {})
        = 0;
    virtual QCoro::Task<void> releaseLease(CancellationFlag cancellation = {}) = 0;
};

// The record type of everything sync writes (the size of one payload is
// kMaxSyncPayloadBytes).
inline constexpr QStringView kSyncRecordType = u"VantrelSyncV1";

// Why a server record is no record of the engine's, as a sentence: another
// type, a missing "kind" or "payload", or a payload over the limit; none
// when it is one.
std::optional<QString> syncRecordFault(const CloudRecord &record);
// A server record as the engine sees it. Throws SyncFailure::invalid where
// syncRecordFault names a fault.
SyncRecord makeSyncRecord(const CloudRecord &record);
// The server record to save for one of the engine's records in `zone`: the
// record its tag names (carrying the change tag) or a new one. Throws
// SyncFailure::invalid for a payload over the limit or a tag naming another
// record or zone, and the decoder's error for a tag that is no archive.
CloudRecord makeCloudRecord(const SyncRecord &record, const QString &zone);

// The error to throw instead of `error`: a CloudError becomes the
// SyncFailure it stands for (`diagnostic`, when given, gets one line for
// it); every other error is returned unchanged.
std::exception_ptr syncErrorMessage(
    std::exception_ptr error, const std::function<void(const QString &)> &diagnostic = {});

// The transport over one zone of a CloudDatabase. One computer writes the
// zone at a time: a lease record names the owner and until when; every save
// renews it in the same save-if-unchanged, all-or-nothing call, so a batch
// fails whole once another computer took the lease. A cycle belongs to the
// account found when it was prepared; every later call checks it again.
//
// Cycle states: unprepared (no account, no lease) --prepare--> held (both)
// --save ok--> held | --save failed--> account only (saves: conflict)
// --releaseLease--> unprepared, from any state.
//
// Operations run one at a time on the transport's own one-thread pool,
// where its state lives; the database is called only there.
class CloudTransport : public SyncTransport
{
public:
    struct Options
    {
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
        // This transport's owner id; a new upper-case UUID when empty.
        QString owner;
        std::function<void(const QString &)> diagnostic;
    };

    CloudTransport(std::shared_ptr<CloudDatabase> database, QString zoneName, Options options);
    CloudTransport(std::shared_ptr<CloudDatabase> database, QString zoneName);
    ~CloudTransport() override;

    QCoro::Task<QString> account() override;
    QCoro::Task<Preparation> prepare(
        bool createIfMissing, CancellationFlag cancellation = {}) override;
    QCoro::Task<SyncPage> fetchChanges(
        std::optional<QByteArray> token, CancellationFlag cancellation = {}) override;
    QCoro::Task<QList<SyncRecord>> records(
        QStringList names, CancellationFlag cancellation = {}) override;
    QCoro::Task<QList<SyncRecord>> save(QList<SyncRecord> records, QStringList deletions,
        CancellationFlag cancellation = {}) override;
    QCoro::Task<void> releaseLease(CancellationFlag cancellation = {}) override;

    const QString &owner() const { return m_owner; }
    const QString &zoneName() const { return m_zone; }

    // The lease record's payload: {"owner":…,"until":…} with sorted keys.
    static QByteArray leasePayload(const QString &owner, const QDateTime &until);

    struct State;

private:
    QString m_owner;
    QString m_zone;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace vantrel
