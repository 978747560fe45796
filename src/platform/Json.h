#pragma once

// The JSON codec: the value type (JsonValue.h), a strict parser and a writer
// (here), and the record coding conventions (JsonCoding.h).

#include "platform/JsonCoding.h"
#include "platform/JsonValue.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vantrel {

struct JsonParseOptions
{
    // Arrays and objects nested deeper than this are an error (not a stack overflow).
    int maxDepth = 512;
};

// Parses one JSON text (RFC 8259) from UTF-8 bytes, strictly:
// - no byte order mark, comments, trailing commas, single quotes, NaN/Infinity,
//   leading zeros, "+1", ".5", "1.", unescaped control characters, invalid
//   escapes, or anything but whitespace after the value;
// - strict UTF-8: overlong forms, encoded surrogates, code points above
//   U+10FFFF and truncated sequences are errors;
// - a \u escape of a lone surrogate is accepted and kept as that UTF-16 unit,
//   so any QString survives a write and a parse unchanged (the writer escapes
//   lone surrogates the same way);
// - a repeated object key keeps the last value, at the first key's position;
// - numbers: see JsonValue; a number too large for a finite double (1e999) is
//   an error, one too small underflows to zero.
// Throws JsonError naming the byte offset of the fault.
JsonValue parseJson(QByteArrayView utf8, const JsonParseOptions &options = {});

struct JsonWriteOptions
{
    // Object keys in ascending order of their UTF-8 bytes (that is, by Unicode
    // code point); otherwise in the object's insertion order.
    bool sortedKeys = false;
    // Two-space indentation, one member or element per line, "key" : value.
    bool pretty = false;
};

// Writes UTF-8 JSON. Integers are written exactly, doubles in the shortest
// form that reads back to the same double ("0.1", "1e+100", "-0"); "/" is not
// escaped; control characters are written as \n, \t … or \u00XX and lone
// surrogates as \uXXXX. A non-finite double throws JsonError.
QByteArray writeJson(const JsonValue &value, const JsonWriteOptions &options = {});
// The same into `out`, replacing what it held but keeping its capacity: a
// caller that writes large documents again and again reuses memory it has
// already touched instead of faulting in fresh pages each time. On a failure
// `out` is left empty.
void writeJson(const JsonValue &value, QByteArray &out, const JsonWriteOptions &options = {});

// Encodes a record (or any value with a JsonCoder) and writes it.
template <typename T>
QByteArray encodeJsonDocument(const T &value, const JsonWriteOptions &options = {})
{
    return writeJson(encodeJson(value), options);
}

// Parses bytes and decodes them as T.
template <typename T>
T decodeJsonDocument(QByteArrayView utf8, const JsonParseOptions &options = {})
{
    return decodeJson<T>(parseJson(utf8, options));
}

} // namespace vantrel
