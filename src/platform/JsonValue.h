#pragma once

#include "platform/VantrelError.h"

#include <QAnyStringView>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

namespace vantrel {

// A document that could not be parsed, a value that cannot be written, or a
// record that could not be read from its JSON. The message names where it
// happened: the byte offset for parse errors, the key path for record errors
// ("windows[2].id: expected a UUID string").
class JsonError : public VantrelError
{
public:
    explicit JsonError(QString detail, qsizetype byteOffset = -1);

    // "[context: ][path: ]detail[ (at byte N)]".
    QString userMessage() const override;

    const QString &detail() const { return m_detail; }
    // Key path inside the record, e.g. "windows[2].id"; empty at the top level.
    const QString &path() const { return m_path; }
    // Name of the outermost record being read, when its reader was given one.
    const QString &context() const { return m_context; }
    // Offset into the parsed bytes, or -1 when the error is not a parse error.
    qsizetype byteOffset() const { return m_byteOffset; }

    // Used while an error travels outwards through nested readers.
    void prependKey(QStringView key);
    void prependIndex(qsizetype index);
    void prependMapKey(QStringView key); // "[E621…]"
    void setContext(QString context) { m_context = std::move(context); }

private:
    QString m_detail;
    QString m_path;
    QString m_context;
    qsizetype m_byteOffset = -1;
};

enum class JsonType { Null, Bool, Integer, Double, String, Array, Object };

class JsonValue;
struct JsonMember;

using JsonArray = std::vector<JsonValue>;

// An object keeps its members in insertion order; keys are unique (insert()
// replaces the value of an existing key in place). Lookup is linear, which is
// the fast choice for record-sized objects.
class JsonObject
{
public:
    using const_iterator = std::vector<JsonMember>::const_iterator;
    using iterator = std::vector<JsonMember>::iterator;

    // Special members are defined below JsonMember, which must be complete for
    // them (JsonValue's variant needs them while JsonMember is not yet).
    JsonObject() noexcept;
    JsonObject(const JsonObject &other);
    JsonObject(JsonObject &&other) noexcept;
    JsonObject &operator=(const JsonObject &other);
    JsonObject &operator=(JsonObject &&other) noexcept;
    ~JsonObject();
    // A repeated key keeps its last value, at the position of its first occurrence.
    JsonObject(std::initializer_list<JsonMember> members);
    explicit JsonObject(std::vector<JsonMember> members);

    qsizetype size() const;
    bool isEmpty() const;
    void reserve(qsizetype count);

    // The member's value, or nullptr when the key is absent.
    const JsonValue *find(QAnyStringView key) const;
    JsonValue *find(QAnyStringView key);
    bool contains(QAnyStringView key) const { return find(key) != nullptr; }
    // The member's value, or a null value when the key is absent.
    const JsonValue &value(QAnyStringView key) const;

    // Sets `key`, replacing an existing value in place or appending a member.
    void insert(QString key, JsonValue value);
    // Appends without looking for an existing key: the caller guarantees the
    // key is new (the parser and writers of fixed key sets use it).
    void appendUnchecked(QString key, JsonValue value);
    bool remove(QAnyStringView key);

    const std::vector<JsonMember> &members() const { return m_members; }
    const_iterator begin() const;
    const_iterator end() const;
    iterator begin();
    iterator end();

    // Same keys with equal values; member order is not significant.
    friend bool operator==(const JsonObject &a, const JsonObject &b);

private:
    std::vector<JsonMember> m_members;
};

// A JSON value: null, bool, exact 64-bit integer, finite-or-not double,
// string (UTF-16, may hold lone surrogates), array or object.
//
// Integers written without fraction or exponent that fit in 64 bits parse as
// Integer; other numbers parse as Double ("-0" parses as the double −0.0 so
// that its sign survives a round trip).
class JsonValue
{
public:
    JsonValue() noexcept = default;
    JsonValue(std::nullptr_t) noexcept { }
    // Constrained so that pointers (const char16_t*, …) never decay to bool.
    template <std::same_as<bool> B>
    JsonValue(B value) noexcept
        : m_data(bool(value))
    { }
    // Any integer type; an unsigned value above INT64_MAX throws JsonError,
    // since integers are kept exact.
    template <std::integral I>
    requires(!std::same_as<I, bool>) JsonValue(I value)
        : m_data(checkedInteger(value))
    { }
    JsonValue(double value) noexcept
        : m_data(value)
    { }
    JsonValue(QString value) noexcept
        : m_data(std::move(value))
    { }
    JsonValue(QStringView value)
        : m_data(value.toString())
    { }
    JsonValue(QLatin1StringView value)
        : m_data(QString(value))
    { }
    JsonValue(const char *utf8)
        : m_data(QString::fromUtf8(utf8))
    { }
    JsonValue(const char16_t *utf16)
        : m_data(QString::fromUtf16(utf16))
    { }
    JsonValue(JsonArray value) noexcept;
    JsonValue(JsonObject value) noexcept;

    JsonType type() const { return JsonType(m_data.index()); }
    bool isNull() const { return type() == JsonType::Null; }
    bool isBool() const { return type() == JsonType::Bool; }
    bool isInteger() const { return type() == JsonType::Integer; }
    bool isDouble() const { return type() == JsonType::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == JsonType::String; }
    bool isArray() const { return type() == JsonType::Array; }
    bool isObject() const { return type() == JsonType::Object; }

    // Checked accessors: each throws JsonError ("expected a string, found a
    // number") when the value has another type. toDouble() accepts integers.
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const;
    const QString &toString() const;
    const JsonArray &toArray() const;
    JsonArray &toArray();
    const JsonObject &toObject() const;
    JsonObject &toObject();

    // "null", "a bool", "an integer", "a number", "a string", "an array", "an object".
    static const char *typeDescription(JsonType type);

    // Structural equality. Numbers compare by exact value (1 == 1.0, 0 == −0.0);
    // object member order is not significant.
    friend bool operator==(const JsonValue &a, const JsonValue &b);

private:
    template <std::integral I> static qint64 checkedInteger(I value)
    {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(qint64)) {
            if (value > quint64(std::numeric_limits<qint64>::max()))
                throwIntegerOutOfRange();
        }
        return qint64(value);
    }
    [[noreturn]] static void throwIntegerOutOfRange();
    [[noreturn]] void throwTypeMismatch(const char *expected) const;

    std::variant<std::nullptr_t, bool, qint64, double, QString, JsonArray, JsonObject> m_data;
};

struct JsonMember
{
    QString key;
    JsonValue value;

    friend bool operator==(const JsonMember &, const JsonMember &) = default;
};

inline JsonObject::JsonObject(std::initializer_list<JsonMember> members)
    : JsonObject(std::vector<JsonMember>(members))
{ }

// Defined here, where JsonMember is complete.
inline JsonObject::JsonObject() noexcept = default;
inline JsonObject::JsonObject(const JsonObject &other) = default;
inline JsonObject::JsonObject(JsonObject &&other) noexcept = default;
inline JsonObject &JsonObject::operator=(const JsonObject &other) = default;
inline JsonObject &JsonObject::operator=(JsonObject &&other) noexcept = default;
inline JsonObject::~JsonObject() = default;
inline qsizetype JsonObject::size() const
{
    return qsizetype(m_members.size());
}
inline bool JsonObject::isEmpty() const
{
    return m_members.empty();
}
inline void JsonObject::reserve(qsizetype count)
{
    m_members.reserve(size_t(count));
}
inline JsonObject::const_iterator JsonObject::begin() const
{
    return m_members.begin();
}
inline JsonObject::const_iterator JsonObject::end() const
{
    return m_members.end();
}
inline JsonObject::iterator JsonObject::begin()
{
    return m_members.begin();
}
inline JsonObject::iterator JsonObject::end()
{
    return m_members.end();
}

inline JsonValue::JsonValue(JsonArray value) noexcept
    : m_data(std::move(value))
{ }
inline JsonValue::JsonValue(JsonObject value) noexcept
    : m_data(std::move(value))
{ }

} // namespace vantrel
