/*
 * Implements the JSON value tree, its objects with unique keys, and the error that reports where
 * reading failed. Objects built from a member list are first collapsed to one member per key, and
 * lookup, removal and equality rely on that. A checked accessor gives the held alternative or
 * throws a JsonError without a path; readers then prepend segments, innermost first, as the error
 * travels outwards.
 */
#include "platform/JsonValue.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

JsonError::JsonError(QString detail, qsizetype byteOffset)
    : m_detail(std::move(detail))
    , m_byteOffset(byteOffset)
{ }

QString JsonError::userMessage() const
{
    QString message;
    if (!m_context.isEmpty())
        message += m_context + QLatin1String(": ");
    if (!m_path.isEmpty())
        message += m_path + QLatin1String(": ");
    message += m_detail;
    // Offset 0 is a real position, the first byte; only a negative offset means there is none.
    if (m_byteOffset >= 0)
        message += QLatin1String(" (at byte ") + QString::number(m_byteOffset) + QLatin1Char(')');
    return message;
}

namespace {

// Joins a path segment in front of an existing path: "id" after "windows" and
// "[2]" gives "windows[2].id".
QString joinPath(const QString &segment, const QString &path)
{
    if (path.isEmpty())
        return segment;
    // A path that starts with a bracket attaches without a dot: "windows" before "[2].id" gives
    // "windows[2].id".
    if (path.startsWith(QLatin1Char('[')))
        return segment + path;
    return segment + QLatin1Char('.') + path;
}

} // namespace

// Calls run from the inside out: prependKey("id"), prependIndex(2), then prependKey("windows")
// builds "windows[2].id".
void JsonError::prependKey(QStringView key)
{
    m_path = joinPath(key.toString(), m_path);
}

void JsonError::prependIndex(qsizetype index)
{
    m_path = joinPath(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'), m_path);
}

void JsonError::prependMapKey(QStringView key)
{
    m_path = joinPath(QLatin1Char('[') + key.toString() + QLatin1Char(']'), m_path);
}

// ---- JsonObject

namespace {

// A repeated key keeps its last value at its first position.
void collapseDuplicateKeys(std::vector<JsonMember> &members)
{
    const size_t count = members.size();
    if (count < 2)
        return;
    bool duplicates = false;
    std::vector<size_t> order;
    // Up to 16 members, comparing pairs takes at most 120 tests and allocates nothing, so a small
    // object without repeats returns before the sort.
    if (count <= 16) {
        for (size_t i = 0; i < count && !duplicates; ++i) {
            for (size_t j = i + 1; j < count; ++j) {
                if (members[i].key == members[j].key) {
                    duplicates = true;
                    break;
                }
            }
        }
        if (!duplicates)
            return;
    }
    // Indices are sorted instead of members, so the members keep their insertion order while equal
    // keys become neighbours.
    order.resize(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return members[a].key < members[b].key; });
    // For a=1, b=2, a=3 the sorted order is 0, 2, 1. The run 0, 2 moves the value 3 into member 0
    // and marks member 2 removed, leaving a=3, b=2.
    std::vector<bool> removed(count, false);
    for (size_t i = 0; i < count;) {
        size_t j = i + 1;
        while (j < count && members[order[j]].key == members[order[i]].key)
            ++j;
        if (j - i > 1) {
            duplicates = true;
            // Within a run the indices ascend (stable sort): first .. last.
            members[order[i]].value = std::move(members[order[j - 1]].value);
            for (size_t k = i + 1; k < j; ++k)
                removed[order[k]] = true;
        }
        i = j;
    }
    if (!duplicates)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!removed[i]) {
            // Skips moving a member onto itself while nothing before it has been removed.
            if (kept != i)
                members[kept] = std::move(members[i]);
            ++kept;
        }
    }
    // Drops the tail, which holds only removed or moved-from members.
    members.resize(kept);
}

} // namespace

JsonObject::JsonObject(std::vector<JsonMember> members)
    : m_members(std::move(members))
{
    collapseDuplicateKeys(m_members);
}

const JsonValue *JsonObject::find(QAnyStringView key) const
{
    for (const JsonMember &member : m_members) {
        if (QAnyStringView::equal(member.key, key))
            return &member.value;
    }
    return nullptr;
}

JsonValue *JsonObject::find(QAnyStringView key)
{
    // Casting const away is valid because this overload runs only on a non-const object.
    return const_cast<JsonValue *>(std::as_const(*this).find(key));
}

const JsonValue &JsonObject::value(QAnyStringView key) const
{
    // One shared null serves every miss, so the returned reference stays valid. A member that
    // holds null looks the same as an absent one; find() tells them apart.
    static const JsonValue null;
    const JsonValue *found = find(key);
    return found ? *found : null;
}

void JsonObject::insert(QString key, JsonValue value)
{
    if (JsonValue *existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    // Appending may reallocate the vector, which invalidates pointers obtained earlier from
    // find().
    m_members.push_back(JsonMember {std::move(key), std::move(value)});
}

void JsonObject::appendUnchecked(QString key, JsonValue value)
{
    // A key already present would end up stored twice, and find() would keep returning the earlier
    // value.
    m_members.push_back(JsonMember {std::move(key), std::move(value)});
}

bool JsonObject::remove(QAnyStringView key)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        if (QAnyStringView::equal(it->key, key)) {
            // Later members shift down in order. Returning at once is enough since keys are
            // unique, and the loop's iterator is no longer valid.
            m_members.erase(it);
            return true;
        }
    }
    return false;
}

bool operator==(const JsonObject &a, const JsonObject &b)
{
    // Without this test, {a:1} would equal {a:1, b:2}, because only the members of `a` are looked
    // up.
    if (a.size() != b.size())
        return false;
    // Keys are unique, so matching every member of `a` in `b` is enough.
    for (const JsonMember &member : a.m_members) {
        const JsonValue *other = b.find(member.key);
        if (!other || !(*other == member.value))
            return false;
    }
    return true;
}

// ---- JsonValue

namespace {

// Compares as integers, since converting the integer to double rounds beyond 2^53:
// 9007199254740993 would wrongly equal 9007199254740992.0. NaN fails the range test, as
// comparisons with it are false.
bool integerEqualsDouble(qint64 integer, double value)
{
    // [-2^63, 2^63) holds exactly the doubles that convert to qint64.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return false;
    // A fraction rules out equality; without this, 1.5 would be cut to 1 and match 1.
    if (std::trunc(value) != value)
        return false;
    return qint64(value) == integer;
}

} // namespace

const char *JsonValue::typeDescription(JsonType type)
{
    switch (type) {
    case JsonType::Null:
        return "null";
    case JsonType::Bool:
        return "a bool";
    case JsonType::Integer:
        return "an integer";
    case JsonType::Double:
        return "a number";
    case JsonType::String:
        return "a string";
    case JsonType::Array:
        return "an array";
    case JsonType::Object:
        return "an object";
    }
    return "an unknown value";
}

void JsonValue::throwIntegerOutOfRange()
{
    throw JsonError(QStringLiteral("integer out of the 64-bit range"));
}

void JsonValue::throwTypeMismatch(const char *expected) const
{
    throw JsonError(QStringLiteral("expected %1, found %2")
                        .arg(QLatin1String(expected), QLatin1String(typeDescription(type()))));
}

bool JsonValue::toBool() const
{
    if (const bool *value = std::get_if<bool>(&m_data))
        return *value;
    // Never returns, so no value is needed after it; the other accessors end the same way.
    throwTypeMismatch("a bool");
}

qint64 JsonValue::toInteger() const
{
    // No conversion from Double takes place: even 2.0 throws.
    if (const qint64 *value = std::get_if<qint64>(&m_data))
        return *value;
    throwTypeMismatch("an integer");
}

double JsonValue::toDouble() const
{
    if (const double *value = std::get_if<double>(&m_data))
        return *value;
    // Integers widen here, but beyond 2^53 the result may be rounded.
    if (const qint64 *value = std::get_if<qint64>(&m_data))
        return double(*value);
    throwTypeMismatch("a number");
}

const QString &JsonValue::toString() const
{
    if (const QString *value = std::get_if<QString>(&m_data))
        return *value;
    throwTypeMismatch("a string");
}

const JsonArray &JsonValue::toArray() const
{
    if (const JsonArray *value = std::get_if<JsonArray>(&m_data))
        return *value;
    throwTypeMismatch("an array");
}

JsonArray &JsonValue::toArray()
{
    if (JsonArray *value = std::get_if<JsonArray>(&m_data))
        return *value;
    throwTypeMismatch("an array");
}

const JsonObject &JsonValue::toObject() const
{
    if (const JsonObject *value = std::get_if<JsonObject>(&m_data))
        return *value;
    throwTypeMismatch("an object");
}

JsonObject &JsonValue::toObject()
{
    if (JsonObject *value = std::get_if<JsonObject>(&m_data))
        return *value;
    throwTypeMismatch("an object");
}

bool operator==(const JsonValue &a, const JsonValue &b)
{
    // The variant's own comparison treats different alternatives as unequal, so the two mixed
    // number cases are settled first; otherwise 1 and 1.0 would differ.
    const JsonType ta = a.type();
    const JsonType tb = b.type();
    if (ta == JsonType::Integer && tb == JsonType::Double)
        return integerEqualsDouble(std::get<qint64>(a.m_data), std::get<double>(b.m_data));
    if (ta == JsonType::Double && tb == JsonType::Integer)
        return integerEqualsDouble(std::get<qint64>(b.m_data), std::get<double>(a.m_data));
    // With the same alternative, arrays compare element by element in order and objects through
    // their own operator, both coming back here for nested values. A NaN is unequal even to
    // itself.
    return a.m_data == b.m_data;
}

} // namespace vantrel
