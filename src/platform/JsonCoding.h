#pragma once

// The record coding conventions shared by every stored or synced record:
//
// - keys are field names; an absent optional is omitted on write, and a key
//   holding `null` reads as absent;
// - required keys and types are checked strictly: a wrong type makes the
//   record unreadable, never coerced ("1" or 1.5 for an integer field is an
//   error; an integer for a double field is fine, and so is an integral double
//   such as 2.0 for an integer field);
// - UUIDs are written upper-case without braces and read in either case;
// - dates are seconds since 2001-01-01 00:00:00 UTC as a double unless a record
//   names another epoch (JsonDateEpoch); read to millisecond precision in UTC,
//   and a finer value read is written back exactly as it was read;
// - bytes are strict Base64 (padding required, no whitespace, nothing outside
//   the alphabet);
// - maps keyed by UUID are flat alternating arrays [key, value, …]; an odd
//   length or a repeated key is an error; maps keyed by string are objects;
// - non-finite numbers refuse to encode; 64-bit integers stay exact;
// - unknown keys are ignored when reading.
//
// A record type supports the conventions by declaring, in its own namespace,
//
//     JsonValue toJson(const MyRecord &record);
//     MyRecord fromJson(const JsonValue &value, JsonTag<MyRecord>);
//
// (or by specializing JsonCoder<MyRecord>). It then nests anywhere: as a
// field, in a QList, an optional, a UUID-keyed map, …  Errors name the key
// path from the outermost reader: "windows[2].id: expected a UUID string".

#include "platform/CodePointOrder.h"
#include "platform/JsonValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel {

// The base that stored dates count seconds from.
struct JsonDateEpoch
{
    qint64 msecsSince1970;
};
// 2001-01-01 00:00:00 UTC, the default.
inline constexpr JsonDateEpoch referenceDateEpoch {978307200000};
// 1970-01-01 00:00:00 UTC, for records that name the Unix epoch.
inline constexpr JsonDateEpoch unixDateEpoch {0};

// ---- Leaf encoders and decoders. Decoders throw JsonError with an empty path;
// the readers and container coders add the path on the way out.

JsonValue encodeJsonDouble(double value); // throws for NaN and ±infinity
double decodeJsonDouble(const JsonValue &value); // integers and doubles
// Integers, and doubles with an integral value, within [minimum, maximum].
qint64 decodeJsonInteger(const JsonValue &value, qint64 minimum, qint64 maximum);
JsonValue encodeJsonUuid(const QUuid &id);
QUuid decodeJsonUuid(const JsonValue &value);
// Seconds since `epoch` as a double; an invalid QDateTime throws.
JsonValue encodeJsonDate(const QDateTime &date, JsonDateEpoch epoch = referenceDateEpoch);
QDateTime decodeJsonDate(const JsonValue &value, JsonDateEpoch epoch = referenceDateEpoch);
JsonValue encodeJsonData(QByteArrayView bytes); // strict Base64 string
QByteArray decodeJsonData(const JsonValue &value);

// Standard Base64 with padding; nullopt on any deviation (missing padding,
// whitespace, characters outside the alphabet, text after the padding). The
// bits a last short group leaves over are not looked at, as stored and synced
// values have always been read.
std::optional<QByteArray> decodeStrictBase64(QStringView text);
// The one text `encodeBase64` writes for its bytes, and no other: strict, and
// the bits a last short group leaves over are zero. For keys and signatures.
std::optional<QByteArray> decodeCanonicalBase64(QStringView text);
QString encodeBase64(QByteArrayView bytes);

template <typename T> struct JsonTag
{ };

// How T is encoded and decoded. The primary template forwards to the ADL
// functions toJson(const T &) and fromJson(const JsonValue &, JsonTag<T>).
template <typename T> struct JsonCoder
{
    static JsonValue encode(const T &value) { return toJson(value); }
    static T decode(const JsonValue &value) { return fromJson(value, JsonTag<T> {}); }
};

template <typename T> JsonValue encodeJson(const T &value)
{
    return JsonCoder<T>::encode(value);
}

template <typename T> T decodeJson(const JsonValue &value)
{
    return JsonCoder<T>::decode(value);
}

namespace json_detail {

[[noreturn]] void throwMissingKey(QAnyStringView key, QAnyStringView context);
void annotateKey(JsonError &error, QAnyStringView key, QAnyStringView context);
void annotateIndex(JsonError &error, qsizetype index);
void annotateMapKey(JsonError &error, const QUuid &key);
void annotateContext(JsonError &error, QAnyStringView context);
[[noreturn]] void throwOddMapLength();
[[noreturn]] void throwDuplicateMapKey(qsizetype index);
[[noreturn]] void throwNotAnArray(const JsonValue &value);
[[noreturn]] void throwNotAnObject(const JsonValue &value);

// Runs f(); a JsonError leaving it gets `key` prepended to its path.
template <typename F> decltype(auto) atKey(QAnyStringView key, QAnyStringView context, F &&f)
{
    try {
        return std::forward<F>(f)();
    } catch (JsonError &error) {
        annotateKey(error, key, context);
        throw;
    }
}

template <typename F> decltype(auto) atIndex(qsizetype index, F &&f)
{
    try {
        return std::forward<F>(f)();
    } catch (JsonError &error) {
        annotateIndex(error, index);
        throw;
    }
}

template <typename T>
concept LessComparable = requires(const T &a, const T &b)
{
    {
        a < b
        } -> std::convertible_to<bool>;
};

inline bool utf16CodePointLess(QStringView a, QStringView b);

} // namespace json_detail

// Decodes every element of an array with `decode(const JsonValue &)`; an
// element's error names its index ("[3]").
template <typename F>
auto decodeJsonArray(const JsonValue &value, F &&decode)
    -> QList<std::decay_t<std::invoke_result_t<F &, const JsonValue &>>>
{
    using R = std::decay_t<std::invoke_result_t<F &, const JsonValue &>>;
    if (!value.isArray())
        json_detail::throwNotAnArray(value);
    const JsonArray &array = value.toArray();
    QList<R> result;
    result.reserve(qsizetype(array.size()));
    for (size_t i = 0; i < array.size(); ++i)
        result.append(json_detail::atIndex(qsizetype(i), [&]() -> R { return decode(array[i]); }));
    return result;
}

// ---- Enumerations stored by name ("Literal", "running").

template <typename E> struct JsonEnumName
{
    E value;
    QStringView name;
};

template <typename E, std::size_t N>
JsonValue encodeJsonEnum(E value, const JsonEnumName<E> (&names)[N])
{
    for (const JsonEnumName<E> &entry : names) {
        if (entry.value == value)
            return JsonValue(entry.name);
    }
    throw JsonError(
        QStringLiteral("cannot encode an unnamed enumeration value %1").arg(qint64(value)));
}

template <typename E, std::size_t N>
E decodeJsonEnum(const JsonValue &value, const JsonEnumName<E> (&names)[N])
{
    const QString &text = value.toString();
    for (const JsonEnumName<E> &entry : names) {
        if (entry.name == text)
            return entry.value;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

// ---- Reading one record object.

class JsonObjectReader
{
public:
    // Throws JsonError unless `value` is an object. `context` names the record
    // type in error messages ("RecoveryWindow: …"); it must outlive the reader
    // (a string literal does).
    explicit JsonObjectReader(const JsonValue &value, QAnyStringView context = {});

    const JsonObject &object() const { return *m_object; }

    // The key's value, or nullptr when the key is absent or null.
    const JsonValue *find(QAnyStringView key) const;
    // Present and not null.
    bool has(QAnyStringView key) const { return find(key) != nullptr; }

    // The decoded value; absent or null throws "missing required key".
    template <typename T> T required(QAnyStringView key) const
    {
        const JsonValue *value = find(key);
        if (!value)
            json_detail::throwMissingKey(key, m_context);
        return json_detail::atKey(key, m_context, [&]() -> T { return decodeJson<T>(*value); });
    }

    // nullopt when the key is absent or null; a present value of the wrong
    // type still throws.
    template <typename T> std::optional<T> optional(QAnyStringView key) const
    {
        const JsonValue *value = find(key);
        if (!value)
            return std::nullopt;
        return json_detail::atKey(key, m_context, [&]() -> T { return decodeJson<T>(*value); });
    }

    // `fallback` when the key is absent or null.
    template <typename T> T valueOr(QAnyStringView key, T fallback) const
    {
        std::optional<T> value = optional<T>(key);
        return value ? std::move(*value) : std::move(fallback);
    }

    // Same, decoding with `decode(const JsonValue &)` instead of JsonCoder.
    template <typename F>
    auto required(QAnyStringView key, F &&decode) const
        -> std::decay_t<std::invoke_result_t<F &, const JsonValue &>>
    {
        using R = std::decay_t<std::invoke_result_t<F &, const JsonValue &>>;
        const JsonValue *value = find(key);
        if (!value)
            json_detail::throwMissingKey(key, m_context);
        return json_detail::atKey(key, m_context, [&]() -> R { return decode(*value); });
    }

    template <typename F>
    auto optional(QAnyStringView key, F &&decode) const
        -> std::optional<std::decay_t<std::invoke_result_t<F &, const JsonValue &>>>
    {
        using R = std::decay_t<std::invoke_result_t<F &, const JsonValue &>>;
        const JsonValue *value = find(key);
        if (!value)
            return std::nullopt;
        return json_detail::atKey(key, m_context, [&]() -> R { return decode(*value); });
    }

    QDateTime requiredDate(QAnyStringView key, JsonDateEpoch epoch = referenceDateEpoch) const;
    std::optional<QDateTime> optionalDate(
        QAnyStringView key, JsonDateEpoch epoch = referenceDateEpoch) const;

    // An array whose elements decode with `decodeElement(const JsonValue &)`.
    template <typename F> auto requiredArray(QAnyStringView key, F &&decodeElement) const
    {
        return required(
            key, [&](const JsonValue &value) { return decodeJsonArray(value, decodeElement); });
    }

    template <typename F> auto optionalArray(QAnyStringView key, F &&decodeElement) const
    {
        return optional(
            key, [&](const JsonValue &value) { return decodeJsonArray(value, decodeElement); });
    }

    // Record-level validation failures ("days must be at least 1").
    [[noreturn]] void fail(QAnyStringView key, const QString &detail) const;
    [[noreturn]] void fail(const QString &detail) const;

private:
    const JsonObject *m_object;
    QAnyStringView m_context;
};

// ---- Writing one record object.

class JsonObjectWriter
{
public:
    JsonObjectWriter() = default;

    // Encodes with JsonCoder<T>. A std::optional that holds nothing omits the key.
    template <typename T> JsonObjectWriter &set(QAnyStringView key, const T &value)
    {
        json_detail::atKey(key, {}, [&] { m_object.insert(key.toString(), encodeJson(value)); });
        return *this;
    }

    template <typename T> JsonObjectWriter &set(QAnyStringView key, const std::optional<T> &value)
    {
        if (value)
            set(key, *value);
        return *this;
    }

    // A string literal (UTF-8), e.g. a stored enumeration name.
    JsonObjectWriter &set(QAnyStringView key, const char *utf8)
    {
        m_object.insert(key.toString(), JsonValue(utf8));
        return *this;
    }

    template <typename T>
    JsonObjectWriter &setOptional(QAnyStringView key, const std::optional<T> &value)
    {
        return set(key, value);
    }

    // Any already-encoded value, written as is (a null is written as null).
    JsonObjectWriter &setValue(QAnyStringView key, JsonValue value);

    JsonObjectWriter &setDate(
        QAnyStringView key, const QDateTime &date, JsonDateEpoch epoch = referenceDateEpoch);
    JsonObjectWriter &setDate(QAnyStringView key, const std::optional<QDateTime> &date,
        JsonDateEpoch epoch = referenceDateEpoch);

    JsonObject &object() { return m_object; }
    JsonValue take() { return JsonValue(std::move(m_object)); }

private:
    JsonObject m_object;
};

// ---- Coders for the common types.

template <> struct JsonCoder<JsonValue>
{
    static JsonValue encode(const JsonValue &value) { return value; }
    static JsonValue decode(const JsonValue &value) { return value; }
};

template <> struct JsonCoder<JsonObject>
{
    static JsonValue encode(const JsonObject &value) { return JsonValue(value); }
    static JsonObject decode(const JsonValue &value) { return value.toObject(); }
};

template <> struct JsonCoder<bool>
{
    static JsonValue encode(bool value) { return JsonValue(value); }
    static bool decode(const JsonValue &value) { return value.toBool(); }
};

template <typename T>
requires(std::integral<T> && !std::same_as<T, bool>) struct JsonCoder<T>
{
    static JsonValue encode(T value) { return JsonValue(value); }
    static T decode(const JsonValue &value)
    {
        constexpr qint64 minimum = qint64(std::numeric_limits<T>::min());
        constexpr qint64 maximum
            = std::numeric_limits<T>::max() > quint64(std::numeric_limits<qint64>::max())
            ? std::numeric_limits<qint64>::max()
            : qint64(std::numeric_limits<T>::max());
        return T(decodeJsonInteger(value, minimum, maximum));
    }
};

template <> struct JsonCoder<double>
{
    static JsonValue encode(double value) { return encodeJsonDouble(value); }
    static double decode(const JsonValue &value) { return decodeJsonDouble(value); }
};

template <> struct JsonCoder<QString>
{
    static JsonValue encode(const QString &value) { return JsonValue(value); }
    static QString decode(const JsonValue &value) { return value.toString(); }
};

template <> struct JsonCoder<QUuid>
{
    static JsonValue encode(const QUuid &value) { return encodeJsonUuid(value); }
    static QUuid decode(const JsonValue &value) { return decodeJsonUuid(value); }
};

// Seconds since 2001-01-01 UTC; use setDate/requiredDate for another epoch.
template <> struct JsonCoder<QDateTime>
{
    static JsonValue encode(const QDateTime &value) { return encodeJsonDate(value); }
    static QDateTime decode(const JsonValue &value) { return decodeJsonDate(value); }
};

template <> struct JsonCoder<QByteArray>
{
    static JsonValue encode(const QByteArray &value) { return encodeJsonData(value); }
    static QByteArray decode(const JsonValue &value) { return decodeJsonData(value); }
};

// Inside arrays and maps an empty optional is written as null.
template <typename T> struct JsonCoder<std::optional<T>>
{
    static JsonValue encode(const std::optional<T> &value)
    {
        return value ? encodeJson(*value) : JsonValue();
    }
    static std::optional<T> decode(const JsonValue &value)
    {
        if (value.isNull())
            return std::nullopt;
        return decodeJson<T>(value);
    }
};

template <typename T> struct JsonCoder<QList<T>>
{
    static JsonValue encode(const QList<T> &value)
    {
        JsonArray array;
        array.reserve(size_t(value.size()));
        for (qsizetype i = 0; i < value.size(); ++i)
            array.push_back(json_detail::atIndex(i, [&] { return encodeJson(value[i]); }));
        return JsonValue(std::move(array));
    }
    static QList<T> decode(const JsonValue &value)
    {
        return decodeJsonArray(
            value, [](const JsonValue &element) { return decodeJson<T>(element); });
    }
};

template <typename T> struct JsonCoder<std::vector<T>>
{
    static JsonValue encode(const std::vector<T> &value)
    {
        JsonArray array;
        array.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            array.push_back(
                json_detail::atIndex(qsizetype(i), [&] { return encodeJson(value[i]); }));
        return JsonValue(std::move(array));
    }
    static std::vector<T> decode(const JsonValue &value)
    {
        if (!value.isArray())
            json_detail::throwNotAnArray(value);
        const JsonArray &array = value.toArray();
        std::vector<T> result;
        result.reserve(array.size());
        for (size_t i = 0; i < array.size(); ++i)
            result.push_back(
                json_detail::atIndex(qsizetype(i), [&] { return decodeJson<T>(array[i]); }));
        return result;
    }
};

// A set is an array; written in ascending order where T is ordered, so the
// output does not depend on hash order. Repeated elements read as one.
template <typename T> struct JsonCoder<QSet<T>>
{
    static JsonValue encode(const QSet<T> &value)
    {
        QList<T> elements(value.cbegin(), value.cend());
        if constexpr (json_detail::LessComparable<T>)
            std::sort(elements.begin(), elements.end());
        return JsonCoder<QList<T>>::encode(elements);
    }
    static QSet<T> decode(const JsonValue &value)
    {
        const QList<T> elements = JsonCoder<QList<T>>::decode(value);
        return QSet<T>(elements.cbegin(), elements.cend());
    }
};

namespace json_detail {

template <typename Map> JsonValue encodeUuidMap(const Map &map)
{
    std::vector<std::pair<QUuid, const typename Map::mapped_type *>> entries;
    entries.reserve(size_t(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.emplace_back(it.key(), &it.value());
    // Ordered by key so that a hash's iteration order never shows in the output.
    std::sort(entries.begin(), entries.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    JsonArray array;
    array.reserve(entries.size() * 2);
    for (const auto &[key, value] : entries) {
        array.push_back(encodeJsonUuid(key));
        try {
            array.push_back(encodeJson(*value));
        } catch (JsonError &error) {
            annotateMapKey(error, key);
            throw;
        }
    }
    return JsonValue(std::move(array));
}

template <typename Map> Map decodeUuidMap(const JsonValue &value)
{
    using V = typename Map::mapped_type;
    if (!value.isArray())
        throwNotAnArray(value);
    const JsonArray &array = value.toArray();
    if (array.size() % 2 != 0)
        throwOddMapLength();
    Map map;
    if constexpr (requires { map.reserve(qsizetype(0)); })
        map.reserve(qsizetype(array.size() / 2));
    for (size_t i = 0; i < array.size(); i += 2) {
        const QUuid key = atIndex(qsizetype(i), [&] { return decodeJsonUuid(array[i]); });
        if (map.contains(key))
            throwDuplicateMapKey(qsizetype(i));
        try {
            map.insert(key, decodeJson<V>(array[i + 1]));
        } catch (JsonError &error) {
            annotateMapKey(error, key);
            throw;
        }
    }
    return map;
}

template <typename Map> JsonValue encodeStringMap(const Map &map)
{
    std::vector<std::pair<const QString *, const typename Map::mapped_type *>> entries;
    entries.reserve(size_t(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.emplace_back(&it.key(), &it.value());
    std::sort(entries.begin(), entries.end(),
        [](const auto &a, const auto &b) { return utf16CodePointLess(*a.first, *b.first); });
    JsonObject object;
    object.reserve(qsizetype(entries.size()));
    for (const auto &entry : entries) {
        object.appendUnchecked(
            *entry.first, atKey(*entry.first, {}, [&] { return encodeJson(*entry.second); }));
    }
    return JsonValue(std::move(object));
}

template <typename Map> Map decodeStringMap(const JsonValue &value)
{
    using V = typename Map::mapped_type;
    if (!value.isObject())
        throwNotAnObject(value);
    Map map;
    for (const JsonMember &member : value.toObject())
        map.insert(member.key, atKey(member.key, {}, [&] { return decodeJson<V>(member.value); }));
    return map;
}

inline bool utf16CodePointLess(QStringView a, QStringView b)
{
    return codePointLess(a, b);
}

} // namespace json_detail

// Maps keyed by UUID: flat alternating arrays [key, value, …], written in key order.
template <typename V> struct JsonCoder<QHash<QUuid, V>>
{
    static JsonValue encode(const QHash<QUuid, V> &value)
    {
        return json_detail::encodeUuidMap(value);
    }
    static QHash<QUuid, V> decode(const JsonValue &value)
    {
        return json_detail::decodeUuidMap<QHash<QUuid, V>>(value);
    }
};

template <typename V> struct JsonCoder<QMap<QUuid, V>>
{
    static JsonValue encode(const QMap<QUuid, V> &value)
    {
        return json_detail::encodeUuidMap(value);
    }
    static QMap<QUuid, V> decode(const JsonValue &value)
    {
        return json_detail::decodeUuidMap<QMap<QUuid, V>>(value);
    }
};

// Maps keyed by string: objects, written in key order.
template <typename V> struct JsonCoder<QHash<QString, V>>
{
    static JsonValue encode(const QHash<QString, V> &value)
    {
        return json_detail::encodeStringMap(value);
    }
    static QHash<QString, V> decode(const JsonValue &value)
    {
        return json_detail::decodeStringMap<QHash<QString, V>>(value);
    }
};

template <typename V> struct JsonCoder<QMap<QString, V>>
{
    static JsonValue encode(const QMap<QString, V> &value)
    {
        return json_detail::encodeStringMap(value);
    }
    static QMap<QString, V> decode(const JsonValue &value)
    {
        return json_detail::decodeStringMap<QMap<QString, V>>(value);
    }
};

} // namespace vantrel
