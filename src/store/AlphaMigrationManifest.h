#pragma once

#include "platform/JsonCoding.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace vantrel {

// The record of a finished alpha import, stored under the metadata key
// "alphaMigration"; its presence alone marks the import as done. All five
// keys are written and all five are required to read it.
struct AlphaMigrationManifest
{
    qint64 version = 1;
    QString name = QStringLiteral("Recovered from Vantrel Alpha");
    // The receipt: relative path of every copied file to the sha256Hex of
    // its bytes.
    QMap<QString, QString> files;
    // The documents the import created, in the order it created them.
    QList<QUuid> documentIDs;
    // What could not be imported as it was, in the order it arose.
    QStringList warnings;

    friend bool operator==(const AlphaMigrationManifest &, const AlphaMigrationManifest &)
        = default;
};

JsonValue toJson(const AlphaMigrationManifest &manifest);
AlphaMigrationManifest fromJson(const JsonValue &value, JsonTag<AlphaMigrationManifest>);

} // namespace vantrel
