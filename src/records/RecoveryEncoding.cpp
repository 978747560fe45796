#include "records/RecoveryEncoding.h"

#include "records/RecoveryError.h"

#include "text/UnicodeScalars.h"

#include <QStringDecoder>

namespace vantrel {

namespace {

// UTF-16 with the given byte order: an odd number of bytes or an unpaired
// surrogate fails, so that decoding stays the inverse of encoding.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype count = bytes.size() / 2;
    QString text(count, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < count; ++i) {
        const uchar a = data[2 * i];
        const uchar b = data[2 * i + 1];
        out[i] = QChar(littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
    }
    for (qsizetype i = 0; i < count; ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= count || !out[i + 1].isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

QByteArray encodeUtf16(const QString &text, bool littleEndian)
{
    const qsizetype count = text.size();
    QByteArray bytes(2 + 2 * count, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(bytes.data());
    out[0] = littleEndian ? 0xFF : 0xFE;
    out[1] = littleEndian ? 0xFE : 0xFF;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = text[i].unicode();
        const uchar low = uchar(unit & 0xFF);
        const uchar high = uchar(unit >> 8);
        out[2 + 2 * i] = littleEndian ? low : high;
        out[3 + 2 * i] = littleEndian ? high : low;
    }
    return bytes;
}

bool startsWith(QByteArrayView bytes, std::initializer_list<uchar> mark)
{
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    qsizetype i = 0;
    for (uchar m : mark) {
        if (uchar(bytes[i++]) != m)
            return false;
    }
    return true;
}

// Strict UTF-8 that keeps a leading U+FEFF as a character.
QStringDecoder utf8Decoder()
{
    return QStringDecoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

} // namespace

QString RecoveryEncoding::name() const
{
    switch (m_value) {
    case utf8:
        return QStringLiteral("utf8");
    case utf8BOM:
        return QStringLiteral("utf8BOM");
    case utf16LE:
        return QStringLiteral("utf16LE");
    case utf16BE:
        return QStringLiteral("utf16BE");
    }
    Q_UNREACHABLE();
    return QString();
}

std::optional<RecoveryEncoding> RecoveryEncoding::fromName(QStringView name)
{
    for (Value value : {utf8, utf8BOM, utf16LE, utf16BE}) {
        if (name == RecoveryEncoding(value).name())
            return RecoveryEncoding(value);
    }
    return std::nullopt;
}

void RecoveryEncoding::checkStorable(const QString &text)
{
    if (hasUnpairedSurrogate(text)) {
        throw RecoveryError::storage(
            QStringLiteral("The text holds a character that cannot be stored (an unpaired "
                           "surrogate). The text stays open; delete that character to store it."));
    }
}

QByteArray RecoveryEncoding::encodeUtf8(const QString &text)
{
    // Qt would write "?" for an unpaired surrogate: a silent change of the
    // text, so it is refused instead.
    checkStorable(text);
    return text.toUtf8();
}

QByteArray RecoveryEncoding::encode(const QString &text, RecoveryEncoding encoding)
{
    if (hasUnpairedSurrogate(text))
        throw RecoveryError::unsupportedText();
    switch (encoding.m_value) {
    case utf8:
        return text.toUtf8();
    case utf8BOM:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case utf16LE:
        return encodeUtf16(text, true);
    case utf16BE:
        return encodeUtf16(text, false);
    }
    Q_UNREACHABLE();
    return QByteArray();
}

DecodedText RecoveryEncoding::decode(QByteArrayView bytes)
{
    // The marks are tried first; a marked input whose remainder does not
    // decode falls through and is refused by the zero-byte or UTF-8 test.
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        if (auto text = decodeStrictUtf8(bytes.sliced(3)))
            return {std::move(*text), utf8BOM};
    }
    if (startsWith(bytes, {0xFF, 0xFE})) {
        if (auto text = decodeUtf16(bytes.sliced(2), true))
            return {std::move(*text), utf16LE};
    }
    if (startsWith(bytes, {0xFE, 0xFF})) {
        if (auto text = decodeUtf16(bytes.sliced(2), false))
            return {std::move(*text), utf16BE};
    }
    // A zero byte keeps binary files and unmarked UTF-16 out, even where the
    // bytes would be valid UTF-8.
    if (bytes.contains('\0'))
        throw RecoveryError::unsupportedText();
    if (auto text = decodeStrictUtf8(bytes))
        return {std::move(*text), utf8};
    throw RecoveryError::unsupportedText();
}

QString RecoveryEncoding::decodeReusing(QByteArrayView bytes, QString &room)
{
    // A marked text takes decode's way, with its fallbacks.
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}) || startsWith(bytes, {0xFF, 0xFE})
        || startsWith(bytes, {0xFE, 0xFF}))
        return decode(bytes).text;
    if (bytes.contains('\0'))
        throw RecoveryError::unsupportedText();
    QStringDecoder decoder(utf8Decoder());
    // UTF-8 never decodes to more UTF-16 units than it has bytes.
    room.resize(bytes.size());
    QChar *const start = room.data();
    const qsizetype units = decoder.appendToBuffer(start, bytes) - start;
    if (decoder.hasError())
        throw RecoveryError::unsupportedText();
    room.resize(units);
    return room;
}

std::optional<QString> RecoveryEncoding::decodeStrictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(utf8Decoder());
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace vantrel
