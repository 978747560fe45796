/*
 * Keeps a sync server in memory and, in a second class, spoils chosen calls to a database. The
 * first class stores zones by user and numbers changes with one rising counter; modify compares
 * change tags before it stores, and changes pages through what is newer than a token. Its public
 * methods hold m_mutex while they work on Server, whose own methods do not lock. The second class
 * wraps another CloudDatabase, numbers the calls and carries out the fault planned for a number,
 * so a fault has to be planned before its call.
 */
#include "sync/transport/InProcessCloudDatabase.h"

#include "platform/Uuid.h"

#include <algorithm>

namespace vantrel {

namespace {

// `sequence` is the number of the record's last change: saved at 3 and again at 8, it is listed
// once, at 8.
struct StoredRecord
{
    CloudRecord record;
    qint64 sequence = 0;
};

// A name is in `records` or in `deletions`, not in both, because store and remove move it across.
// changes relies on this to list a name once.
struct ServerZone
{
    // Tokens name the zone's incarnation, so a token of a deleted and
    // recreated zone is refused.
    QString incarnation = uuidString(newUuid());
    QMap<QString, StoredRecord> records;
    // Deleted names and the change that deleted them.
    QMap<QString, qint64> deletions;
};

CloudError zoneMissing(bool byUser)
{
    return byUser ? CloudError(CloudError::userDeletedZone, QStringLiteral("Zone was deleted."))
                  : CloudError(CloudError::zoneNotFound, QStringLiteral("Zone not found."));
}

CloudError recordMissing()
{
    return CloudError(CloudError::unknownItem, QStringLiteral("Record not found."));
}

} // namespace

// Call its methods with m_mutex held. The references they return point into the maps, so use them
// before the lock is let go.
struct InProcessCloudDatabase::Server
{
    std::optional<QString> user = QStringLiteral("user-1");
    int status = kCloudAccountAvailable;
    // By user, then by zone name.
    QMap<QString, QMap<QString, ServerZone>> databases;
    // Entries join user and zone with a slash, as in user-1/notes, so one user's deletion does not
    // show for another.
    QSet<QString> deletedByUser;
    // Shared by all users and zones, so the numbers within one zone rise but may have gaps.
    qint64 sequence = 0;
    qint64 tokenFloor = 0;
    qint64 tags = 0;
    bool refuseNewTypes = false;

    QMap<QString, ServerZone> &database()
    {
        if (!user)
            throw CloudError(CloudError::notAuthenticated, QStringLiteral("No account."));
        // operator[] creates an empty database at a user's first call.
        return databases[*user];
    }

    ServerZone &zone(const QString &name)
    {
        QMap<QString, ServerZone> &zones = database();
        const auto found = zones.find(name);
        if (found == zones.end())
            throw zoneMissing(deletedByUser.contains(*user + u'/' + name));
        return *found;
    }

    CloudRecord store(ServerZone &zone, CloudRecord record)
    {
        // A save gets a new tag even when the content is the same, so a copy read before it can no
        // longer be saved. The returned record carries the tag for the caller's next save.
        record.changeTag = QString::number(++tags);
        zone.deletions.remove(record.name);
        zone.records.insert(record.name, StoredRecord {record, ++sequence});
        return record;
    }

    void remove(ServerZone &zone, const QString &name)
    {
        zone.records.remove(name);
        // The deletion takes a number of its own, so a reader whose token is older still hears of
        // it.
        zone.deletions.insert(name, ++sequence);
    }

    QByteArray token(const ServerZone &zone, qint64 at) const
    {
        // Position 12 gives the incarnation, a colon and 12. A UUID contains no colon, so since
        // finds exactly two parts.
        return (zone.incarnation + u':' + QString::number(at)).toUtf8();
    }

    qint64 since(const ServerZone &zone, const std::optional<QByteArray> &token) const
    {
        // Numbers start at 1, so 0 lies before the first change and yields the zone's whole
        // content.
        if (!token)
            return 0;
        const QList<QByteArray> parts = token->split(':');
        bool ok = false;
        // `ok` stays false for a wrong number of parts as well as for a tail that is no number;
        // both count as malformed, not as expired.
        const qint64 at = parts.size() == 2 ? parts[1].toLongLong(&ok) : 0;
        if (!ok)
            throw CloudError(CloudError::invalidArguments, QStringLiteral("Malformed token."));
        if (QString::fromUtf8(parts[0]) != zone.incarnation || at < tokenFloor)
            throw CloudError(
                CloudError::changeTokenExpired, QStringLiteral("Change token expired."));
        return at;
    }
};

InProcessCloudDatabase::InProcessCloudDatabase()
    : m_server(std::make_unique<Server>())
{ }

InProcessCloudDatabase::~InProcessCloudDatabase() = default;

std::optional<int> InProcessCloudDatabase::accountStatus()
{
    const QMutexLocker locker(&m_mutex);
    // Being signed out wins over the status set by setAccountStatus. That status affects this
    // answer alone; the other calls look at whether there is a user.
    return m_server->user ? m_server->status : kCloudNoAccount;
}

std::optional<QString> InProcessCloudDatabase::userRecordName()
{
    const QMutexLocker locker(&m_mutex);
    if (!m_server->user)
        throw CloudError(CloudError::notAuthenticated, QStringLiteral("No account."));
    return *m_server->user;
}

std::optional<QString> InProcessCloudDatabase::fetchZone(const QString &zone)
{
    const QMutexLocker locker(&m_mutex);
    // Asked for by name, a zone the user deleted is simply not found.
    if (!m_server->database().contains(zone))
        throw zoneMissing(false);
    return zone;
}

std::optional<QString> InProcessCloudDatabase::saveZone(const QString &zone)
{
    const QMutexLocker locker(&m_mutex);
    QMap<QString, ServerZone> &zones = m_server->database();
    // An existing zone keeps its records and incarnation, so its tokens go on working. A new one
    // gets a new incarnation.
    if (!zones.contains(zone))
        zones.insert(zone, ServerZone {});
    // database() has already thrown if nobody is signed in, so `user` holds a value here.
    m_server->deletedByUser.remove(*m_server->user + u'/' + zone);
    return zone;
}

std::optional<CloudRecord> InProcessCloudDatabase::record(const QString &zone, const QString &name)
{
    const QMutexLocker locker(&m_mutex);
    const ServerZone &stored = m_server->zone(zone);
    const auto found = stored.records.constFind(name);
    if (found == stored.records.cend())
        throw recordMissing();
    return found->record;
}

std::optional<QList<CloudRecordResult>> InProcessCloudDatabase::records(
    const QString &zone, const QStringList &names)
{
    const QMutexLocker locker(&m_mutex);
    const ServerZone &stored = m_server->zone(zone);
    QList<CloudRecordResult> results;
    for (const QString &name : names) {
        // An absent record has no result at all.
        const auto found = stored.records.constFind(name);
        if (found != stored.records.cend())
            results.append(CloudRecordResult {name, found->record, std::nullopt});
    }
    return results;
}

std::optional<CloudChanges> InProcessCloudDatabase::changes(
    const QString &zone, const std::optional<QByteArray> &token, int limit)
{
    // Take a saved at 1, c deleted at 2 and b saved at 3. Position 1 with limit 1 gives c as
    // deleted, more true and position 2; the next call gives b, more false and position 3.
    const QMutexLocker locker(&m_mutex);
    const ServerZone &stored = m_server->zone(zone);
    const qint64 since = m_server->since(stored, token);

    // Every name changed after the token, in the order of its last change.
    QList<std::pair<qint64, QString>> changed;
    for (auto it = stored.records.cbegin(); it != stored.records.cend(); ++it) {
        // Strictly newer, because the change at the token's own number was already part of an
        // earlier page.
        if (it->sequence > since)
            changed.append({it->sequence, it.key()});
    }
    for (auto it = stored.deletions.cbegin(); it != stored.deletions.cend(); ++it) {
        if (it.value() > since)
            changed.append({it.value(), it.key()});
    }
    std::sort(changed.begin(), changed.end());

    CloudChanges page;
    const qsizetype taken = std::min<qsizetype>(changed.size(), limit);
    for (qsizetype i = 0; i < taken; ++i) {
        const QString &name = changed[i].second;
        if (stored.records.contains(name))
            page.modified.append(CloudRecordResult {name, stored.records[name].record, {}});
        else
            page.deleted.append(name);
    }
    page.more = changed.size() > taken;
    // A page with entries ends at its last change, so the next one starts right after it. An empty
    // page moves up to the server's counter, which other zones may have raised.
    page.token = m_server->token(
        stored, taken > 0 ? changed[taken - 1].first : std::max(since, m_server->sequence));
    return page;
}

std::optional<CloudModifyResult> InProcessCloudDatabase::modify(
    const QString &zone, const QList<CloudRecord> &saves, const QStringList &deletions)
{
    // The whole batch is checked before anything is stored, so one refused save leaves the zone
    // untouched. Deletions carry no tag and are not compared.
    const QMutexLocker locker(&m_mutex);
    ServerZone &stored = m_server->zone(zone);
    // The transport's translated looks for the words "Cannot create new type" in this text. A
    // batch of deletions alone is let through.
    if (m_server->refuseNewTypes && !saves.isEmpty())
        throw CloudError(CloudError::invalidArguments,
            QStringLiteral("Cannot create new type VantrelSyncV1 in production schema"));

    QSet<QString> changedSince;
    for (const CloudRecord &save : saves) {
        const auto found = stored.records.constFind(save.name);
        // A new name needs an empty tag, a stored one the tag it has now: stored 7 refuses a save
        // with 5 and one with none. A tagged save of a record deleted meanwhile is refused too.
        const bool unchanged = found == stored.records.cend()
            ? save.changeTag.isEmpty()
            : found->record.changeTag == save.changeTag;
        if (!unchanged || save.zone != zone)
            changedSince.insert(save.name);
    }
    if (!changedSince.isEmpty())
        throw changedSinceRead(saves, deletions, changedSince);

    CloudModifyResult result;
    // Saves go before deletions, so a name in both lists ends up deleted.
    for (const CloudRecord &save : saves)
        result.saved.append(CloudRecordResult {save.name, m_server->store(stored, save), {}});
    for (const QString &name : deletions) {
        // Deleting an absent name succeeds but takes no sequence number, so readers see no change.
        if (stored.records.contains(name))
            m_server->remove(stored, name);
        result.deleted.append(CloudDeleteResult {name, {}});
    }
    return result;
}

void InProcessCloudDatabase::signIn(const QString &userRecordName)
{
    const QMutexLocker locker(&m_mutex);
    m_server->user = userRecordName;
}

void InProcessCloudDatabase::signOut()
{
    const QMutexLocker locker(&m_mutex);
    // The user's zones stay in `databases` and are found again after the next signIn.
    m_server->user.reset();
}

void InProcessCloudDatabase::setAccountStatus(int status)
{
    const QMutexLocker locker(&m_mutex);
    m_server->status = status;
}

// Writes past the checks of modify: neither the tag nor refuseNewTypes is looked at, and a missing
// zone is created. A caller still holding the former tag gets its next save refused.
CloudRecord InProcessCloudDatabase::putRecord(const QString &zone, CloudRecord record)
{
    const QMutexLocker locker(&m_mutex);
    QMap<QString, ServerZone> &zones = m_server->database();
    if (!zones.contains(zone))
        zones.insert(zone, ServerZone {});
    record.zone = zone;
    return m_server->store(zones[zone], std::move(record));
}

void InProcessCloudDatabase::deleteRecord(const QString &zone, const QString &name)
{
    const QMutexLocker locker(&m_mutex);
    ServerZone &stored = m_server->zone(zone);
    if (stored.records.contains(name))
        m_server->remove(stored, name);
}

void InProcessCloudDatabase::deleteZone(const QString &zone, bool byUser)
{
    const QMutexLocker locker(&m_mutex);
    // Records, deletions and incarnation go together. With byUser, calls that go through
    // Server::zone then answer userDeletedZone until saveZone creates the zone again.
    m_server->database().remove(zone);
    if (byUser)
        m_server->deletedByUser.insert(*m_server->user + u'/' + zone);
}

void InProcessCloudDatabase::expireTokens()
{
    const QMutexLocker locker(&m_mutex);
    // Tokens carry at most the present number, so a floor one above it refuses those given out so
    // far: at 12 the floor becomes 13. Reading without a token is not affected.
    m_server->tokenFloor = m_server->sequence + 1;
}

void InProcessCloudDatabase::refuseNewTypes(bool refuse)
{
    const QMutexLocker locker(&m_mutex);
    m_server->refuseNewTypes = refuse;
}

std::optional<CloudRecord> InProcessCloudDatabase::storedRecord(
    const QString &zone, const QString &name) const
{
    const QMutexLocker locker(&m_mutex);
    if (!m_server->user)
        return std::nullopt;
    // constFind leaves the map as it is, where Server::database would add an empty entry or throw.
    const auto database = m_server->databases.constFind(*m_server->user);
    if (database == m_server->databases.cend() || !database->contains(zone))
        return std::nullopt;
    // operator[] on a const QMap returns a copy. The reference keeps that copy alive, and `found`
    // points into it.
    const ServerZone &stored = (*database)[zone];
    const auto found = stored.records.constFind(name);
    if (found == stored.records.cend())
        return std::nullopt;
    return found->record;
}

// ---- Fault injection.

struct FaultInjectingCloudDatabase::Fault
{
    // fail, nothing and items keep the call from the inner database; drop lets it through once and
    // duplicate twice. items is meant for modify and acts like nothing elsewhere.
    enum class Kind { fail, drop, duplicate, nothing, items };
    Kind kind;
    std::optional<CloudError> error;
    QMap<QString, int> codes;
};

FaultInjectingCloudDatabase::FaultInjectingCloudDatabase(std::shared_ptr<CloudDatabase> inner)
    : m_inner(std::move(inner))
{ }

// Draws the call's number under the lock and carries out a planned fault after the lock is
// released.
template <typename T, typename F>
std::optional<T> FaultInjectingCloudDatabase::pass(const char *operation, F &&call)
{
    std::shared_ptr<Fault> fault;
    {
        const QMutexLocker locker(&m_mutex);
        // An operation that is not counted uses up no number and meets no fault.
        if (!m_counted.isEmpty() && !m_counted.contains(QLatin1StringView(operation)))
            return call();
        // Numbers start at 1. take removes the fault, so it strikes once, and gives a null pointer
        // where none is planned.
        fault = m_faults.take(++m_calls);
    }
    if (!fault)
        return call();
    switch (fault->kind) {
    case Fault::Kind::fail:
        throw *fault->error;
    case Fault::Kind::drop:
        // The inner database has done its work before the error is thrown, so the caller sees a
        // lost answer although the change was made. If the inner call throws, its own error comes
        // out instead.
        call();
        throw CloudError(CloudError::networkFailure, QStringLiteral("The answer was lost."));
    case Fault::Kind::duplicate: {
        // If the first call throws, there is no second. When a modify with saves is repeated on
        // the in-memory server, the tags no longer match and the refusal is swallowed below.
        std::optional<T> first = call();
        try {
            call();
        } catch (const CloudError &) {
            // The second arrival's own answer never comes back.
        }
        return first;
    }
    case Fault::Kind::nothing:
    case Fault::Kind::items:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> FaultInjectingCloudDatabase::accountStatus()
{
    // The name handed to pass is what countOnly compares, so it has to be the method's name.
    return pass<int>("accountStatus", [&] { return m_inner->accountStatus(); });
}

std::optional<QString> FaultInjectingCloudDatabase::userRecordName()
{
    return pass<QString>("userRecordName", [&] { return m_inner->userRecordName(); });
}

std::optional<QString> FaultInjectingCloudDatabase::fetchZone(const QString &zone)
{
    return pass<QString>("fetchZone", [&] { return m_inner->fetchZone(zone); });
}

std::optional<QString> FaultInjectingCloudDatabase::saveZone(const QString &zone)
{
    return pass<QString>("saveZone", [&] { return m_inner->saveZone(zone); });
}

std::optional<CloudRecord> FaultInjectingCloudDatabase::record(
    const QString &zone, const QString &name)
{
    return pass<CloudRecord>("record", [&] { return m_inner->record(zone, name); });
}

std::optional<QList<CloudRecordResult>> FaultInjectingCloudDatabase::records(
    const QString &zone, const QStringList &names)
{
    return pass<QList<CloudRecordResult>>("records", [&] { return m_inner->records(zone, names); });
}

std::optional<CloudChanges> FaultInjectingCloudDatabase::changes(
    const QString &zone, const std::optional<QByteArray> &token, int limit)
{
    return pass<CloudChanges>("changes", [&] { return m_inner->changes(zone, token, limit); });
}

std::optional<CloudModifyResult> FaultInjectingCloudDatabase::modify(
    const QString &zone, const QList<CloudRecord> &saves, const QStringList &deletions)
{
    std::shared_ptr<Fault> itemFault;
    {
        const QMutexLocker locker(&m_mutex);
        // Looks at the next number without drawing it, since pass counts the call when no items
        // fault is waiting. Drawing it here as well would count one modify twice.
        const auto found = m_faults.constFind(m_calls + 1);
        const bool counted = m_counted.isEmpty() || m_counted.contains(u"modify");
        if (counted && found != m_faults.cend() && (*found)->kind == Fault::Kind::items) {
            itemFault = *found;
            m_faults.remove(++m_calls);
        }
    }
    if (itemFault) {
        // Names missing from `codes` get batchRequestFailed, like the neighbours of a bad item.
        // With b set to serverRecordChanged, saves of a and b fail with one code each, and the
        // transport reports b's as a conflict.
        const auto failed = [&](const QString &name) {
            return CloudItemError {name,
                itemFault->codes.value(name, CloudError::batchRequestFailed),
                QStringLiteral("Item failed.")};
        };
        CloudModifyResult result;
        for (const CloudRecord &save : saves)
            result.saved.append(CloudRecordResult {save.name, std::nullopt, failed(save.name)});
        for (const QString &name : deletions)
            result.deleted.append(CloudDeleteResult {name, failed(name)});
        return result;
    }
    return pass<CloudModifyResult>(
        "modify", [&] { return m_inner->modify(zone, saves, deletions); });
}

int FaultInjectingCloudDatabase::calls() const
{
    const QMutexLocker locker(&m_mutex);
    // calls() + 1 is the number to use for a fault on the next counted call.
    return m_calls;
}

void FaultInjectingCloudDatabase::failCall(int call, const CloudError &error)
{
    const QMutexLocker locker(&m_mutex);
    // A second fault for the same number replaces the first. With all operations counted, a first
    // prepare on an existing zone makes six calls: account status, user name, zone, lease, library
    // and the save. So 6 strikes the save.
    m_faults.insert(call, std::make_shared<Fault>(Fault {Fault::Kind::fail, error, {}}));
}

void FaultInjectingCloudDatabase::dropResponse(int call)
{
    const QMutexLocker locker(&m_mutex);
    m_faults.insert(call, std::make_shared<Fault>(Fault {Fault::Kind::drop, {}, {}}));
}

void FaultInjectingCloudDatabase::duplicateRequest(int call)
{
    const QMutexLocker locker(&m_mutex);
    m_faults.insert(call, std::make_shared<Fault>(Fault {Fault::Kind::duplicate, {}, {}}));
}

void FaultInjectingCloudDatabase::answerNothing(int call)
{
    const QMutexLocker locker(&m_mutex);
    m_faults.insert(call, std::make_shared<Fault>(Fault {Fault::Kind::nothing, {}, {}}));
}

void FaultInjectingCloudDatabase::failItems(int call, const QMap<QString, int> &codes)
{
    const QMutexLocker locker(&m_mutex);
    m_faults.insert(call, std::make_shared<Fault>(Fault {Fault::Kind::items, {}, codes}));
}

void FaultInjectingCloudDatabase::countOnly(const QStringList &operations)
{
    const QMutexLocker locker(&m_mutex);
    // An empty list counts all operations. The count is not reset: on a new object set to "modify"
    // alone, call 2 is the second modify.
    m_counted = operations;
}

} // namespace vantrel
