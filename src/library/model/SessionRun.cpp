/*
 * Turns a run's status into its stored text and back, and a whole run into JSON and back. One
 * table of status names serves the text lookups, the hash and the JSON coding, so they cannot
 * drift apart. Writer and reader must keep the same keys, since a run is read back by the names it
 * was written under.
 */
#include "library/model/SessionRun.h"

#include <QHashFunctions>

namespace vantrel {

namespace {

const JsonEnumName<SessionRun::Status> statusNames[] = {
    {SessionRun::Status::running, u"running"},
    {SessionRun::Status::finished, u"finished"},
    {SessionRun::Status::recovered, u"recovered"},
};

} // namespace

QString SessionRun::rawValue(Status status)
{
    for (const auto &entry : statusNames) {
        if (entry.value == status)
            return entry.name.toString();
    }
    // Reached only by a value outside the enum, because the table has a row for each enumerator; a
    // new status needs its row too.
    Q_UNREACHABLE();
    return {};
}

std::optional<SessionRun::Status> SessionRun::statusFromRawValue(QStringView rawValue)
{
    for (const auto &entry : statusNames) {
        if (entry.name == rawValue)
            return entry.value;
    }
    return std::nullopt;
}

size_t qHash(SessionRun::Status status, size_t seed)
{
    return qHash(SessionRun::rawValue(status), seed);
}

JsonValue toJson(const SessionRun &run)
{
    JsonObjectWriter writer;
    writer.set("id", run.id);
    writer.set("deviceID", run.deviceID);
    writer.setDate("startedAt", run.startedAt);
    writer.setDate("endedAt", run.endedAt);
    writer.setValue("status", encodeJsonEnum(run.status, statusNames));
    writer.set("days", run.days);
    return writer.take();
}

SessionRun fromJson(const JsonValue &value, JsonTag<SessionRun>)
{
    const JsonObjectReader reader(value, "SessionRun");
    SessionRun run;
    run.id = reader.required<QUuid>("id");
    run.deviceID = reader.required<QUuid>("deviceID");
    run.startedAt = reader.requiredDate("startedAt");
    // The one key read as optional: a run in progress has no end yet.
    run.endedAt = reader.optionalDate("endedAt");
    run.status = reader.required(
        "status", [](const JsonValue &status) { return decodeJsonEnum(status, statusNames); });
    run.days = reader.required<QList<SessionDay>>("days");
    return run;
}

} // namespace vantrel
