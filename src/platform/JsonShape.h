#pragma once

#include "platform/JsonValue.h"

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace vantrel {

// The strict readers of a JSON document of a fixed shape (the installer's
// manifest, the update feed): each member is checked as it is read, and the
// first fault is thrown with the place it was found ("entry 3: \"mode\" is
// missing"). The document's reader catches it and answers nothing.
struct JsonShapeFault
{
    QString why;
};

// `value` as an object, or a fault: "<where>: not an object".
const JsonObject &requiredObject(const JsonValue &value, const QString &where);
// A fault for the first member of `object` whose key is not one of `keys`.
void requireOnlyKeys(
    const JsonObject &object, std::initializer_list<QStringView> keys, const QString &where);
const JsonValue &requiredMember(const JsonObject &object, QStringView key, const QString &where);
const QString &requiredString(const JsonObject &object, QStringView key, const QString &where);
qint64 requiredInteger(const JsonObject &object, QStringView key, const QString &where);
const JsonArray &requiredArray(const JsonObject &object, QStringView key, const QString &where);

} // namespace vantrel
