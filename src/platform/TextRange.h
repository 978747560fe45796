#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QtGlobal>

namespace vantrel {

// A span of a UTF-16 text: every text offset and length in the system is
// counted in UTF-16 code units.
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    // The location of a range that names nothing, such as a capture group
    // that took no part in a match.
    static constexpr qsizetype notFound = -1;

    constexpr qsizetype end() const { return location + length; }
    constexpr bool isEmpty() const { return length == 0; }
    constexpr bool isFound() const { return location != notFound; }
    constexpr bool contains(qsizetype offset) const
    {
        return offset >= location && offset < location + length;
    }
    // Whether the range lies inside a text of `textLength` units.
    constexpr bool isWithin(qsizetype textLength) const
    {
        return location >= 0 && length >= 0 && location <= textLength
            && length <= textLength - location;
    }
    // Whether the two ranges share at least one unit.
    constexpr bool intersects(const TextRange &other) const
    {
        return location < other.end() && other.location < end();
    }

    friend constexpr bool operator==(const TextRange &, const TextRange &) = default;
};

inline size_t qHash(const TextRange &range, size_t seed = 0) noexcept
{
    return qHashMulti(seed, range.location, range.length);
}

class JsonValue;
template <typename T> struct JsonTag;

// JSON form of a range: an array of two integers, [location, length].
JsonValue toJson(const TextRange &range);
TextRange fromJson(const JsonValue &value, JsonTag<TextRange>);

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::TextRange)
