#pragma once

#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// A registered project folder on disk.
struct VantrelProject
{
    QUuid id = newUuid();
    // The folder's last path component when it was registered or located.
    QString name;
    // The folder's absolute file system path.
    QString path;
    // A bookmark of the folder, written as Base64.
    std::optional<QByteArray> bookmark;

    friend bool operator==(const VantrelProject &a, const VantrelProject &b);
};

JsonValue toJson(const VantrelProject &project);
VantrelProject fromJson(const JsonValue &value, JsonTag<VantrelProject>);

} // namespace vantrel
