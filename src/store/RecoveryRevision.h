#pragma once

#include "platform/JsonCoding.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// One stored version of a document's text (a row of `revisions`).
struct RecoveryRevision
{
    QUuid id;
    QUuid documentID;
    // The document's head when this revision was committed; absent for the
    // first revision.
    std::optional<QUuid> parent;
    // The device identity of the library that made it.
    QUuid deviceID;
    // sha256Hex of the text's UTF-8 bytes: the content address.
    QString contentHash;
    // Commit time; stays a top-level number of the JSON object, since history
    // orders revisions by it.
    QDateTime createdAt;
    bool deleted = false;

    friend bool operator==(const RecoveryRevision &, const RecoveryRevision &) = default;
};

JsonValue toJson(const RecoveryRevision &revision);
RecoveryRevision fromJson(const JsonValue &value, JsonTag<RecoveryRevision>);

} // namespace vantrel
