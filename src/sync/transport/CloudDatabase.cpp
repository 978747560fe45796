/*
 * Builds the error for a rejected all-or-nothing modification, and turns a record's identity and
 * change tag into JSON bytes and back so that a later save can present the same tag.
 */
#include "sync/transport/CloudDatabase.h"

#include "platform/Json.h"
#include "platform/JsonCoding.h"

namespace vantrel {

namespace {

struct SystemFields
{
    QString zone;
    QString name;
    QString changeTag;
};

JsonValue toJson(const SystemFields &fields)
{
    JsonObjectWriter writer;
    writer.set("zone", fields.zone).set("record", fields.name).set("change", fields.changeTag);
    return writer.take();
}

SystemFields fromJson(const JsonValue &value, JsonTag<SystemFields>)
{
    const JsonObjectReader reader(value, "SystemFields");
    return SystemFields {reader.required<QString>("zone"), reader.required<QString>("record"),
        reader.required<QString>("change")};
}

} // namespace

// With saves A and B, deletion C and only A offending, the result is a partial failure (2) listing
// A with 14, then B and C with 22. A name in the offending set that is not among the saves adds no
// item.
CloudError changedSinceRead(
    const QList<CloudRecord> &saves, const QStringList &deletions, const QSet<QString> &offending)
{
    QList<CloudItemError> items;
    for (const CloudRecord &save : saves) {
        const bool changed = offending.contains(save.name);
        items.append(CloudItemError {save.name,
            changed ? CloudError::serverRecordChanged : CloudError::batchRequestFailed,
            changed ? QStringLiteral("Record changed since it was read.")
                    : QStringLiteral("Atomic batch failed.")});
    }
    for (const QString &name : deletions)
        items.append(CloudItemError {
            name, CloudError::batchRequestFailed, QStringLiteral("Atomic batch failed.")});
    return CloudError(CloudError::partialFailure, QStringLiteral("Failed to modify some records"),
        std::nullopt, items);
}

QByteArray archiveSystemFields(const CloudRecord &record)
{
    JsonWriteOptions options;
    // Sorted keys give the archive a fixed key order.
    options.sortedKeys = true;
    return writeJson(toJson(SystemFields {record.zone, record.name, record.changeTag}), options);
}

CloudRecord unarchiveSystemFields(const QByteArray &bytes)
{
    const SystemFields fields = decodeJsonDocument<SystemFields>(bytes);
    // Type, kind and payload are not in the archive and stay unset here, so a caller has to fill
    // them in before saving the record.
    CloudRecord record;
    record.zone = fields.zone;
    record.name = fields.name;
    record.changeTag = fields.changeTag;
    return record;
}

} // namespace vantrel
