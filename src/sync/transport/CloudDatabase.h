#pragma once

#include "platform/VantrelError.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// One record of a sync server's private database: its name in a zone, its
// type, its two fields and the server's change tag (empty for a record that
// was never saved). "kind" holds text and "payload" bytes; a field holding
// anything else reads as absent.
struct CloudRecord
{
    QString zone;
    QString name;
    QString type;
    std::optional<QString> kind;
    std::optional<QByteArray> payload;
    QString changeTag;

    friend bool operator==(const CloudRecord &, const CloudRecord &) = default;
};

// The error of one record within a call.
struct CloudItemError
{
    QString recordName;
    int code = 0;
    QString description;

    friend bool operator==(const CloudItemError &, const CloudItemError &) = default;
};

// A failure answered by the sync server: its numeric code, an optional wait
// before retrying, a description, and for a partial failure (code 2) the
// errors of the single items in the server's order.
class CloudError : public VantrelError
{
public:
    // The codes the transport tells apart.
    enum Code : int {
        internalError = 1,
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        notAuthenticated = 9,
        unknownItem = 11,
        invalidArguments = 12,
        serverRecordChanged = 14,
        changeTokenExpired = 21,
        batchRequestFailed = 22,
        zoneBusy = 23,
        quotaExceeded = 25,
        zoneNotFound = 26,
        userDeletedZone = 28,
    };

    CloudError(int code, QString description, std::optional<double> retryAfter = std::nullopt,
        QList<CloudItemError> itemErrors = {})
        : m_code(code)
        , m_description(std::move(description))
        , m_retryAfter(retryAfter)
        , m_itemErrors(std::move(itemErrors))
    { }

    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    std::optional<double> retryAfter() const { return m_retryAfter; }
    const QList<CloudItemError> &itemErrors() const { return m_itemErrors; }

    QString userMessage() const override { return m_description; }

private:
    int m_code;
    QString m_description;
    std::optional<double> m_retryAfter;
    QList<CloudItemError> m_itemErrors;
};

// The outcome for one record of a call: the record, or its error.
struct CloudRecordResult
{
    QString name;
    std::optional<CloudRecord> record;
    std::optional<CloudItemError> error;
};

// The outcome for one deletion: none, or its error.
struct CloudDeleteResult
{
    QString name;
    std::optional<CloudItemError> error;
};

// One page of a zone's changes: changed records (each a record or an
// error), names deleted, the token after the page and whether more follow.
struct CloudChanges
{
    QList<CloudRecordResult> modified;
    QStringList deleted;
    QByteArray token;
    bool more = false;
};

struct CloudModifyResult
{
    QList<CloudRecordResult> saved;
    QList<CloudDeleteResult> deleted;
};

// The account status that lets sync run.
inline constexpr int kCloudAccountAvailable = 1;
// The status when no account is signed in (or the server refuses it).
inline constexpr int kCloudNoAccount = 3;

// The private database of the signed-in user on a sync server. Calls block
// and are made from one thread at a time. A failure throws CloudError; a
// call may also come back with neither a result nor an error (none), which
// callers treat as an internal error.
class CloudDatabase
{
public:
    virtual ~CloudDatabase() = default;

    // The account status (kCloudAccountAvailable, or another code).
    virtual std::optional<int> accountStatus() = 0;
    // The name of the signed-in user's record.
    virtual std::optional<QString> userRecordName() = 0;
    // The zone's name when it exists; zoneNotFound or unknownItem when not.
    virtual std::optional<QString> fetchZone(const QString &zone) = 0;
    virtual std::optional<QString> saveZone(const QString &zone) = 0;
    // One record; unknownItem when it is absent.
    virtual std::optional<CloudRecord> record(const QString &zone, const QString &name) = 0;
    // A result, or none, per name: absent names may have no result.
    virtual std::optional<QList<CloudRecordResult>> records(
        const QString &zone, const QStringList &names)
        = 0;
    // At most `limit` changes after `token` (from the start without one).
    // An expired token: changeTokenExpired.
    virtual std::optional<CloudChanges> changes(
        const QString &zone, const std::optional<QByteArray> &token, int limit)
        = 0;
    // Saves and deletions as one all-or-nothing call, each save only when
    // the server's record is unchanged since the record's change tag (a
    // record without one only when the name is free). When anything fails,
    // nothing is stored. Deleting an absent record succeeds.
    virtual std::optional<CloudModifyResult> modify(
        const QString &zone, const QList<CloudRecord> &saves, const QStringList &deletions)
        = 0;
};

// The failure of an all-or-nothing modification whose saves named in
// `offending` found the server's record changed since their tag: those
// items fail with serverRecordChanged, every other save and deletion with
// batchRequestFailed.
CloudError changedSinceRead(
    const QList<CloudRecord> &saves, const QStringList &deletions, const QSet<QString> &offending);

// A record's system fields as bytes (zone, name, change tag), kept by the
// caller and turned back into a record carrying the same identity and tag.
QByteArray archiveSystemFields(const CloudRecord &record);
// Throws the decoder's error for bytes that are no such archive.
CloudRecord unarchiveSystemFields(const QByteArray &bytes);

} // namespace vantrel
