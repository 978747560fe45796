#pragma once

#include "sync/transport/CloudDatabase.h"

#include <QMap>
#include <QMutex>

#include <memory>

namespace vantrel {

// A sync server held in memory: one private database per user, zones of
// records with change tags and a change history, atomic save-if-unchanged
// modifications. Several computers' transports in one test share one
// instance (it is thread-safe); the server-side changes below stand for
// what another computer or the user does behind a transport's back.
class InProcessCloudDatabase : public CloudDatabase
{
public:
    InProcessCloudDatabase();
    ~InProcessCloudDatabase() override;

    std::optional<int> accountStatus() override;
    std::optional<QString> userRecordName() override;
    std::optional<QString> fetchZone(const QString &zone) override;
    std::optional<QString> saveZone(const QString &zone) override;
    std::optional<CloudRecord> record(const QString &zone, const QString &name) override;
    std::optional<QList<CloudRecordResult>> records(
        const QString &zone, const QStringList &names) override;
    std::optional<CloudChanges> changes(
        const QString &zone, const std::optional<QByteArray> &token, int limit) override;
    std::optional<CloudModifyResult> modify(const QString &zone, const QList<CloudRecord> &saves,
        const QStringList &deletions) override;

    // ---- The server's side.

    // The signed-in user (a new instance has "user-1"); none: no account.
    void signIn(const QString &userRecordName);
    void signOut();
    // Any status other than kCloudAccountAvailable keeps sync from running.
    void setAccountStatus(int status);
    // Writes a record of the signed-in user as the server would (a new
    // change tag, a new change), creating the zone when needed: another
    // computer's lease, bytes that are no lease, a new library generation.
    CloudRecord putRecord(const QString &zone, CloudRecord record);
    void deleteRecord(const QString &zone, const QString &name);
    // The zone goes with everything in it; `byUser` answers later calls
    // with userDeletedZone instead of zoneNotFound.
    void deleteZone(const QString &zone, bool byUser);
    // Every change token handed out so far is refused (changeTokenExpired).
    void expireTokens();
    // Saves are refused with "Cannot create new type" (a server whose
    // schema is not set up for this version).
    void refuseNewTypes(bool refuse);
    // The stored record, or none.
    std::optional<CloudRecord> storedRecord(const QString &zone, const QString &name) const;

private:
    struct Server;
    std::unique_ptr<Server> m_server;
    mutable QMutex m_mutex;
};

// A CloudDatabase that passes every call to another one, except the calls
// chosen to fail. Calls are counted from 1 across every operation.
class FaultInjectingCloudDatabase : public CloudDatabase
{
public:
    explicit FaultInjectingCloudDatabase(std::shared_ptr<CloudDatabase> inner);

    std::optional<int> accountStatus() override;
    std::optional<QString> userRecordName() override;
    std::optional<QString> fetchZone(const QString &zone) override;
    std::optional<QString> saveZone(const QString &zone) override;
    std::optional<CloudRecord> record(const QString &zone, const QString &name) override;
    std::optional<QList<CloudRecordResult>> records(
        const QString &zone, const QStringList &names) override;
    std::optional<CloudChanges> changes(
        const QString &zone, const std::optional<QByteArray> &token, int limit) override;
    std::optional<CloudModifyResult> modify(const QString &zone, const QList<CloudRecord> &saves,
        const QStringList &deletions) override;

    // The number of calls so far.
    int calls() const;
    // Call `call` is not passed on and fails with this error.
    void failCall(int call, const CloudError &error);
    // Call `call` is passed on, but its answer is lost on the way back
    // (networkFailure): the server did what was asked.
    void dropResponse(int call);
    // Call `call` reaches the server twice; the first answer comes back.
    void duplicateRequest(int call);
    // Call `call` is not passed on and answers with neither result nor error.
    void answerNothing(int call);
    // Call `call`, a modification, is not passed on: it answers with every
    // save and deletion failed, those named with their code, the others
    // with batchRequestFailed.
    void failItems(int call, const QMap<QString, int> &codes);
    // A call whose name is in `operations` ("modify", "records" …) counts;
    // others pass without counting. Empty: every call counts.
    void countOnly(const QStringList &operations);

private:
    struct Fault;
    template <typename T, typename F> std::optional<T> pass(const char *operation, F &&call);

    std::shared_ptr<CloudDatabase> m_inner;
    mutable QMutex m_mutex;
    int m_calls = 0;
    QStringList m_counted;
    QMap<int, std::shared_ptr<Fault>> m_faults;
};

} // namespace vantrel
