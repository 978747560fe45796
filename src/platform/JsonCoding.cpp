#include "platform/JsonCoding.h"

#include "platform/Uuid.h"

#include <QHash>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

namespace vantrel {

namespace {

// Dates further than this from their epoch are refused: far beyond any real
// timestamp, and it keeps the millisecond arithmetic exact and in range.
constexpr double maximumDateSeconds = 1.0e13;

// Dates are QDateTimes, which hold milliseconds; other writers store finer
// values. Each finer value read is remembered under its millisecond, so that
// a record written back unchanged keeps its value exactly instead of changing
// at its first rewrite. A new date that falls on a remembered millisecond
// takes that value too, which moves it by less than a millisecond.
class FineDates
{
public:
    static FineDates &shared()
    {
        static FineDates dates;
        return dates;
    }

    void remember(qint64 msecs, JsonDateEpoch epoch, double seconds)
    {
        const std::lock_guard guard(m_mutex);
        if (m_values.size() >= maximumEntries)
            return;
        m_values.insert(msecs, Value {epoch.msecsSince1970, seconds});
        m_used.store(true, std::memory_order_release);
    }

    std::optional<double> find(qint64 msecs, JsonDateEpoch epoch) const
    {
        if (!m_used.load(std::memory_order_acquire))
            return std::nullopt;
        const std::lock_guard guard(m_mutex);
        const auto found = m_values.constFind(msecs);
        if (found == m_values.cend() || found->epoch != epoch.msecsSince1970)
            return std::nullopt;
        return found->seconds;
    }

private:
    struct Value
    {
        qint64 epoch;
        double seconds;
    };
    // About 24 MiB at most: every fine date of a large library and its sync
    // journal, and a bound against input made to exhaust memory.
    static constexpr qsizetype maximumEntries = 1 << 20;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_used {false};
    QHash<qint64, Value> m_values;
};

QString describeNumber(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

JsonValue encodeJsonDouble(double value)
{
    if (!std::isfinite(value))
        throw JsonError(QStringLiteral("cannot encode a non-finite number"));
    return JsonValue(value);
}

double decodeJsonDouble(const JsonValue &value)
{
    const double number = value.toDouble();
    if (!std::isfinite(number))
        throw JsonError(QStringLiteral("expected a finite number"));
    return number;
}

qint64 decodeJsonInteger(const JsonValue &value, qint64 minimum, qint64 maximum)
{
    qint64 integer = 0;
    if (value.isInteger()) {
        integer = value.toInteger();
    } else if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::trunc(number) != number)
            throw JsonError(
                QStringLiteral("expected an integer, found %1").arg(describeNumber(number)));
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            throw JsonError(QStringLiteral("integer %1 out of range").arg(describeNumber(number)));
        integer = qint64(number);
    } else {
        throw JsonError(QStringLiteral("expected an integer, found %1")
                            .arg(QLatin1String(JsonValue::typeDescription(value.type()))));
    }
    if (integer < minimum || integer > maximum)
        throw JsonError(
            QStringLiteral("integer %1 out of range %2…%3").arg(integer).arg(minimum).arg(maximum));
    return integer;
}

JsonValue encodeJsonUuid(const QUuid &id)
{
    return JsonValue(uuidString(id));
}

QUuid decodeJsonUuid(const JsonValue &value)
{
    if (value.isString()) {
        if (std::optional<QUuid> id = parseUuid(value.toString()))
            return *id;
        throw JsonError(
            QStringLiteral("expected a UUID string, found \"%1\"").arg(value.toString().left(40)));
    }
    throw JsonError(QStringLiteral("expected a UUID string, found %1")
                        .arg(QLatin1String(JsonValue::typeDescription(value.type()))));
}

JsonValue encodeJsonDate(const QDateTime &date, JsonDateEpoch epoch)
{
    if (!date.isValid())
        throw JsonError(QStringLiteral("cannot encode an invalid date"));
    if (const std::optional<double> fine
        = FineDates::shared().find(date.toMSecsSinceEpoch(), epoch))
        return JsonValue(*fine);
    // In doubles: exact for every date in range, and no overflow for those outside it.
    const double seconds
        = (double(date.toMSecsSinceEpoch()) - double(epoch.msecsSince1970)) / 1000.0;
    // The same range the decoder accepts, so that nothing is written unreadable.
    if (!(std::fabs(seconds) <= maximumDateSeconds))
        throw JsonError(QStringLiteral("date %1 out of range").arg(date.toString(Qt::ISODate)));
    return JsonValue(seconds);
}

QDateTime decodeJsonDate(const JsonValue &value, JsonDateEpoch epoch)
{
    if (!value.isNumber())
        throw JsonError(QStringLiteral("expected a date (seconds as a number), found %1")
                            .arg(QLatin1String(JsonValue::typeDescription(value.type()))));
    const double seconds = value.toDouble();
    if (!(std::fabs(seconds) <= maximumDateSeconds))
        throw JsonError(QStringLiteral("date %1 out of range").arg(describeNumber(seconds)));
    const qint64 rounded = std::llround(seconds * 1000.0);
    const qint64 msecs = rounded + epoch.msecsSince1970;
    if (double(rounded) / 1000.0 != seconds)
        FineDates::shared().remember(msecs, epoch, seconds);
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// Both directions work on the text's own characters in one pass and one
// allocation: sync objects carry every value as Base64, and an apply or an
// upload converts hundreds of thousands of them. Qt's decoder, which first
// needs the text as Latin-1, takes seven to ten times as long on the values of
// an apply.
namespace {

constexpr char16_t kBase64Digits[]
    = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each ASCII character as a Base64 digit, -1 for none.
constexpr std::array<qint8, 128> kBase64Values = [] {
    std::array<qint8, 128> values {};
    values.fill(-1);
    for (int digit = 0; digit < 64; ++digit)
        values[kBase64Digits[digit]] = qint8(digit);
    return values;
}();

int base64Value(char16_t c)
{
    return c < 128 ? kBase64Values[c] : -1;
}

} // namespace

QString encodeBase64(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    QString text((size + 2) / 3 * 4, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype i = 0;
    for (; size - i >= 3; i += 3) {
        const quint32 group = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        *out++ = kBase64Digits[group >> 18];
        *out++ = kBase64Digits[(group >> 12) & 63];
        *out++ = kBase64Digits[(group >> 6) & 63];
        *out++ = kBase64Digits[group & 63];
    }
    if (size - i == 1) {
        const quint32 group = quint32(in[i]) << 16;
        *out++ = kBase64Digits[group >> 18];
        *out++ = kBase64Digits[(group >> 12) & 63];
        *out++ = u'=';
        *out++ = u'=';
    } else if (size - i == 2) {
        const quint32 group = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8;
        *out++ = kBase64Digits[group >> 18];
        *out++ = kBase64Digits[(group >> 12) & 63];
        *out++ = kBase64Digits[(group >> 6) & 63];
        *out++ = u'=';
    }
    return text;
}

std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (length > 0 && text[length - 1] == QLatin1Char('=')) {
        padding = 1;
        if (text[length - 2] == QLatin1Char('='))
            padding = 2;
    }
    QByteArray bytes;
    bytes.resize(length / 4 * 3 - padding);
    char *out = bytes.data();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype dataLength = length - padding;
    qsizetype i = 0;
    for (; dataLength - i >= 4; i += 4) {
        const int a = base64Value(in[i]);
        const int b = base64Value(in[i + 1]);
        const int c = base64Value(in[i + 2]);
        const int d = base64Value(in[i + 3]);
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *out++ = char(group >> 16);
        *out++ = char(group >> 8);
        *out++ = char(group);
    }
    // The last group without its padding: two digits give one byte, three
    // give two; the bits left over are not looked at.
    if (dataLength - i == 2 || dataLength - i == 3) {
        const int a = base64Value(in[i]);
        const int b = base64Value(in[i + 1]);
        const int c = dataLength - i == 3 ? base64Value(in[i + 2]) : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 group = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
        *out++ = char(group >> 16);
        if (dataLength - i == 3)
            *out++ = char(group >> 8);
    }
    return bytes;
}

std::optional<QByteArray> decodeCanonicalBase64(QStringView text)
{
    std::optional<QByteArray> bytes = decodeStrictBase64(text);
    if (!bytes || encodeBase64(*bytes) != text)
        return std::nullopt;
    return bytes;
}

JsonValue encodeJsonData(QByteArrayView bytes)
{
    return JsonValue(encodeBase64(bytes));
}

QByteArray decodeJsonData(const JsonValue &value)
{
    if (!value.isString())
        throw JsonError(QStringLiteral("expected a Base64 string, found %1")
                            .arg(QLatin1String(JsonValue::typeDescription(value.type()))));
    if (std::optional<QByteArray> bytes = decodeStrictBase64(value.toString()))
        return *std::move(bytes);
    throw JsonError(QStringLiteral("expected a Base64 string (padded, no whitespace)"));
}

// ---- Path annotations

namespace json_detail {

void throwMissingKey(QAnyStringView key, QAnyStringView context)
{
    JsonError error(QStringLiteral("missing required key"));
    annotateKey(error, key, context);
    throw error;
}

void annotateKey(JsonError &error, QAnyStringView key, QAnyStringView context)
{
    error.prependKey(key.toString());
    annotateContext(error, context);
}

void annotateIndex(JsonError &error, qsizetype index)
{
    error.prependIndex(index);
}

void annotateMapKey(JsonError &error, const QUuid &key)
{
    error.prependMapKey(uuidString(key));
}

void annotateContext(JsonError &error, QAnyStringView context)
{
    // The outermost reader that names its record wins: it is the one the
    // whole path is relative to.
    if (!context.isEmpty())
        error.setContext(context.toString());
}

void throwOddMapLength()
{
    throw JsonError(QStringLiteral("expected alternating keys and values, found an odd count"));
}

void throwDuplicateMapKey(qsizetype index)
{
    JsonError error(QStringLiteral("duplicate key"));
    error.prependIndex(index);
    throw error;
}

void throwNotAnArray(const JsonValue &value)
{
    throw JsonError(QStringLiteral("expected an array, found %1")
                        .arg(QLatin1String(JsonValue::typeDescription(value.type()))));
}

void throwNotAnObject(const JsonValue &value)
{
    throw JsonError(QStringLiteral("expected an object, found %1")
                        .arg(QLatin1String(JsonValue::typeDescription(value.type()))));
}

} // namespace json_detail

// ---- JsonObjectReader

JsonObjectReader::JsonObjectReader(const JsonValue &value, QAnyStringView context)
    : m_context(context)
{
    if (!value.isObject()) {
        try {
            json_detail::throwNotAnObject(value);
        } catch (JsonError &error) {
            json_detail::annotateContext(error, context);
            throw;
        }
    }
    m_object = &value.toObject();
}

const JsonValue *JsonObjectReader::find(QAnyStringView key) const
{
    const JsonValue *value = m_object->find(key);
    return value && !value->isNull() ? value : nullptr;
}

QDateTime JsonObjectReader::requiredDate(QAnyStringView key, JsonDateEpoch epoch) const
{
    return required(key, [epoch](const JsonValue &value) { return decodeJsonDate(value, epoch); });
}

std::optional<QDateTime> JsonObjectReader::optionalDate(
    QAnyStringView key, JsonDateEpoch epoch) const
{
    return optional(key, [epoch](const JsonValue &value) { return decodeJsonDate(value, epoch); });
}

void JsonObjectReader::fail(QAnyStringView key, const QString &detail) const
{
    JsonError error(detail);
    json_detail::annotateKey(error, key, m_context);
    throw error;
}

void JsonObjectReader::fail(const QString &detail) const
{
    JsonError error(detail);
    json_detail::annotateContext(error, m_context);
    throw error;
}

// ---- JsonObjectWriter

JsonObjectWriter &JsonObjectWriter::setValue(QAnyStringView key, JsonValue value)
{
    m_object.insert(key.toString(), std::move(value));
    return *this;
}

JsonObjectWriter &JsonObjectWriter::setDate(
    QAnyStringView key, const QDateTime &date, JsonDateEpoch epoch)
{
    json_detail::atKey(
        key, {}, [&] { m_object.insert(key.toString(), encodeJsonDate(date, epoch)); });
    return *this;
}

JsonObjectWriter &JsonObjectWriter::setDate(
    QAnyStringView key, const std::optional<QDateTime> &date, JsonDateEpoch epoch)
{
    if (date)
        setDate(key, *date, epoch);
    return *this;
}

} // namespace vantrel
