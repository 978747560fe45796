#include "store/AlphaMigrationManifest.h"

namespace vantrel {

JsonValue toJson(const AlphaMigrationManifest &manifest)
{
    JsonObjectWriter writer;
    writer.set("version", manifest.version)
        .set("name", manifest.name)
        .set("files", manifest.files)
        .set("documentIDs", manifest.documentIDs)
        .set("warnings", manifest.warnings);
    return writer.take();
}

AlphaMigrationManifest fromJson(const JsonValue &value, JsonTag<AlphaMigrationManifest>)
{
    const JsonObjectReader reader(value, "AlphaMigrationManifest");
    AlphaMigrationManifest manifest;
    manifest.version = reader.required<qint64>("version");
    manifest.name = reader.required<QString>("name");
    manifest.files = reader.required<QMap<QString, QString>>("files");
    manifest.documentIDs = reader.required<QList<QUuid>>("documentIDs");
    manifest.warnings = reader.required<QStringList>("warnings");
    return manifest;
}

} // namespace vantrel
