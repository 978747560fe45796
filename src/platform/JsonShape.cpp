/*
 * Reads values out of JSON objects of a fixed shape and throws JsonShapeFault at the first
 * mismatch. The typed readers fetch through requiredMember and test the type before calling the
 * JsonValue accessor, so a wrong type surfaces as a JsonShapeFault and not as the accessor's
 * JsonError. Returned references point into the caller's document, which must outlive them.
 */
#include "platform/JsonShape.h"

namespace vantrel {

const JsonObject &requiredObject(const JsonValue &value, const QString &where)
{
    if (!value.isObject())
        throw JsonShapeFault {where + QStringLiteral(": not an object")};
    return value.toObject();
}

void requireOnlyKeys(
    const JsonObject &object, std::initializer_list<QStringView> keys, const QString &where)
{
    for (const JsonMember &member : object) {
        bool known = false;
        // Keys match exactly, case included; with an empty list, the first member is a fault.
        for (QStringView key : keys)
            known = known || member.key == key;
        if (!known)
            throw JsonShapeFault {where + QStringLiteral(": unknown key \"%1\"").arg(member.key)};
    }
}

const JsonValue &requiredMember(const JsonObject &object, QStringView key, const QString &where)
{
    const JsonValue *value = object.find(key);
    // Only absence is a fault here: a member holding null is returned.
    if (!value)
        throw JsonShapeFault {where + QStringLiteral(": \"%1\" is missing").arg(key)};
    return *value;
}

const QString &requiredString(const JsonObject &object, QStringView key, const QString &where)
{
    const JsonValue &value = requiredMember(object, key, where);
    if (!value.isString())
        throw JsonShapeFault {where + QStringLiteral(": \"%1\" is not a string").arg(key)};
    return value.toString();
}

qint64 requiredInteger(const JsonObject &object, QStringView key, const QString &where)
{
    const JsonValue &value = requiredMember(object, key, where);
    // 5.0 is held as a Double, so it is refused even though its value is whole.
    if (!value.isInteger())
        throw JsonShapeFault {where + QStringLiteral(": \"%1\" is not an integer").arg(key)};
    return value.toInteger();
}

const JsonArray &requiredArray(const JsonObject &object, QStringView key, const QString &where)
{
    const JsonValue &value = requiredMember(object, key, where);
    if (!value.isArray())
        throw JsonShapeFault {where + QStringLiteral(": \"%1\" is not an array").arg(key)};
    return value.toArray();
}

} // namespace vantrel
