/*
 * Reads and writes the sync settings as one JSON object, using the same six keys in both
 * directions so that a stored record reads back equal.
 */
#include "store/SyncSettings.h"

namespace vantrel {

JsonValue toJson(const SyncSettings &settings)
{
    JsonObjectWriter writer;
    writer.set("enabled", settings.enabled)
        .set("account", settings.account)
        .set("selectedSessions", settings.selectedSessions)
        .set("excludedDocuments", settings.excludedDocuments)
        .set("excludedViews", settings.excludedViews)
        .set("includeHistory", settings.includeHistory);
    return writer.take();
}

SyncSettings fromJson(const JsonValue &value, JsonTag<SyncSettings>)
{
    const JsonObjectReader reader(value, "SyncSettings");
    SyncSettings settings;
    settings.enabled = reader.required<bool>("enabled");
    settings.account = reader.optional<QString>("account");
    // A missing key stays without a value, meaning every session, which differs from a stored
    // empty set.
    settings.selectedSessions = reader.optional<QSet<QUuid>>("selectedSessions");
    // Required, so a missing key is not replaced by the struct's default.
    settings.excludedDocuments = reader.required<QSet<QUuid>>("excludedDocuments");
    settings.excludedViews = reader.required<QSet<QUuid>>("excludedViews");
    settings.includeHistory = reader.required<bool>("includeHistory");
    return settings;
}

} // namespace vantrel
