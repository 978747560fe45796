// Parses arbitrary bytes. Whatever parses must write, parse back to an equal
// value and write to the same bytes again (plain, sorted and pretty); the
// record decoders must fail only with JsonError.

#include "platform/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void die(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "json_fuzz: %s\n%s\n", what, detail.constData());
    std::abort();
}

void checkRoundTrip(const vantrel::JsonValue &value, const vantrel::JsonWriteOptions &options)
{
    const QByteArray first = vantrel::writeJson(value, options);
    vantrel::JsonValue reparsed;
    try {
        reparsed = vantrel::parseJson(first);
    } catch (const vantrel::JsonError &error) {
        die("written JSON does not parse", first + "\n" + error.what());
    }
    if (!(reparsed == value))
        die("reparsed value differs", first);
    const QByteArray second = vantrel::writeJson(reparsed, options);
    if (second != first)
        die("second write differs", first + "\n" + second);
}

template <typename T> void tryDecode(const vantrel::JsonValue &value)
{
    try {
        const T decoded = vantrel::decodeJson<T>(value);
        // What decodes must encode (and then decode to the same encoding).
        const vantrel::JsonValue encoded = vantrel::encodeJson(decoded);
        if (!(vantrel::encodeJson(vantrel::decodeJson<T>(encoded)) == encoded))
            die("decoded value does not re-encode the same", vantrel::writeJson(encoded));
    } catch (const vantrel::JsonError &) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vantrel::JsonValue value;
    try {
        value = vantrel::parseJson(
            QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const vantrel::JsonError &) {
        return 0;
    }
    checkRoundTrip(value, {});
    checkRoundTrip(value, {.sortedKeys = true, .pretty = false});
    checkRoundTrip(value, {.sortedKeys = true, .pretty = true});

    tryDecode<QList<qint64>>(value);
    tryDecode<QList<std::optional<double>>>(value);
    tryDecode<QList<QDateTime>>(value);
    tryDecode<QList<QByteArray>>(value);
    tryDecode<QHash<QUuid, QString>>(value);
    tryDecode<QHash<QString, QList<int>>>(value);
    return 0;
}
