#pragma once

// Coding rules the library records share beyond the JSON codec's defaults.

#include "platform/JsonCoding.h"

#include <QMap>
#include <QUuid>

namespace vantrel::record_coding {

// A map keyed by identifier, read from a flat array alternating key and
// value. Pair order carries no meaning; a key that occurs twice keeps its
// later value; an array of odd length is unreadable.
template <typename V, typename DecodeValue>
QMap<QUuid, V> decodeUuidMap(const JsonValue &value, DecodeValue &&decodeValue)
{
    if (!value.isArray())
        json_detail::throwNotAnArray(value);
    const JsonArray &array = value.toArray();
    if (array.size() % 2 != 0)
        json_detail::throwOddMapLength();
    QMap<QUuid, V> map;
    for (size_t i = 0; i < array.size(); i += 2) {
        const QUuid key
            = json_detail::atIndex(qsizetype(i), [&] { return decodeJsonUuid(array[i]); });
        map.insert(key, json_detail::atIndex(qsizetype(i + 1), [&]() -> V {
            return decodeValue(array[i + 1]);
        }));
    }
    return map;
}

template <typename V> QMap<QUuid, V> decodeUuidMap(const JsonValue &value)
{
    return decodeUuidMap<V>(value, [](const JsonValue &element) { return decodeJson<V>(element); });
}

} // namespace vantrel::record_coding
