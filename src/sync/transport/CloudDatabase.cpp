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

QByteArray archiveSystemFields(const CloudRecord &record)
{
    JsonWriteOptions options;
    options.sortedKeys = true;
    return writeJson(toJson(SystemFields {record.zone, record.name, record.changeTag}), options);
}

CloudRecord unarchiveSystemFields(const QByteArray &bytes)
{
    const SystemFields fields = decodeJsonDocument<SystemFields>(bytes);
    CloudRecord record;
    record.zone = fields.zone;
    record.name = fields.name;
    record.changeTag = fields.changeTag;
    return record;
}

} // namespace vantrel
