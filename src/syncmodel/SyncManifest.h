#pragma once

#include "platform/JsonCoding.h"

#include <QStringList>

namespace vantrel {

// What one content (bytes addressed by their SHA-256) is made of: its chunk
// hashes in content order (64 KiB slices, the last one shorter) and the
// hashes of other contents it refers to.
struct SyncManifest
{
    QStringList chunks;
    QStringList references;

    friend bool operator==(const SyncManifest &, const SyncManifest &) = default;
};

JsonValue toJson(const SyncManifest &manifest);
SyncManifest fromJson(const JsonValue &value, JsonTag<SyncManifest>);

} // namespace vantrel
