/*
 * Writes a text range to JSON as a two-number array and reads it back, throwing JsonError for any
 * other count.
 */
#include "platform/TextRange.h"

#include "platform/JsonCoding.h"

namespace vantrel {

JsonValue toJson(const TextRange &range)
{
    return JsonValue(JsonArray {JsonValue(range.location), JsonValue(range.length)});
}

TextRange fromJson(const JsonValue &value, JsonTag<TextRange>)
{
    const QList<qint64> parts = decodeJson<QList<qint64>>(value);
    if (parts.size() != 2)
        throw JsonError(QStringLiteral("expected a range [location, length], found %1 numbers")
                            .arg(parts.size()));
    // Bounds are not tested here: a location of -1 (notFound) is accepted.
    return TextRange {qsizetype(parts[0]), qsizetype(parts[1])};
}

} // namespace vantrel
