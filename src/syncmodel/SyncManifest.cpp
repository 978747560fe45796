/*
 * Writes a manifest as a JSON object with the keys "chunks" and "references" and reads it back,
 * asking for both keys as required.
 */
#include "syncmodel/SyncManifest.h"

namespace vantrel {

JsonValue toJson(const SyncManifest &manifest)
{
    JsonObjectWriter writer;
    writer.set("chunks", manifest.chunks).set("references", manifest.references);
    return writer.take();
}

SyncManifest fromJson(const JsonValue &value, JsonTag<SyncManifest>)
{
    const JsonObjectReader reader(value, "SyncManifest");
    return SyncManifest {
        reader.required<QStringList>("chunks"), reader.required<QStringList>("references")};
}

} // namespace vantrel
