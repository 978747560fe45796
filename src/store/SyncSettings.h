#pragma once

#include "platform/JsonCoding.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The user's sync choices, stored under the metadata key "syncSettings". The
// store itself only asks whether a record is stored and names an account:
// once it does, the outbox is emptied after each commit and library save.
struct SyncSettings
{
    bool enabled = false;
    // The account the library syncs with; none means bound to no account.
    std::optional<QString> account;
    // None: every session is in scope.
    std::optional<QSet<QUuid>> selectedSessions;
    QSet<QUuid> excludedDocuments;
    QSet<QUuid> excludedViews;
    // Whether checkpoints are synced.
    bool includeHistory = true;

    friend bool operator==(const SyncSettings &, const SyncSettings &) = default;
};

// Keys in field order; "account" and "selectedSessions" are left out when
// absent, every other key is required when reading.
JsonValue toJson(const SyncSettings &settings);
SyncSettings fromJson(const JsonValue &value, JsonTag<SyncSettings>);

} // namespace vantrel
