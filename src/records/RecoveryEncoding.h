#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

struct DecodedText;

// The byte encodings a document's file may use. Stored in a document record
// under the name of its case ("utf8", "utf8BOM", "utf16LE", "utf16BE").
class RecoveryEncoding
{
public:
    enum Value : quint8 {
        utf8, // UTF-8, no byte-order mark
        utf8BOM, // EF BB BF, then UTF-8
        utf16LE, // FF FE, then little-endian UTF-16 units
        utf16BE, // FE FF, then big-endian UTF-16 units
    };

    constexpr RecoveryEncoding(Value value = utf8)
        : m_value(value)
    { }
    constexpr operator Value() const { return m_value; }

    // The stored name of the case.
    QString name() const;
    // The case a stored name names; none for anything but the four names.
    static std::optional<RecoveryEncoding> fromName(QStringView name);

    // The bytes of a file holding `text` in `encoding`. The mark is always
    // added here, never taken from the text; nothing is normalised. Throws
    // RecoveryError::unsupportedText when the text has no lossless UTF-16
    // form (an unpaired surrogate).
    static QByteArray encode(const QString &text, RecoveryEncoding encoding);
    // The UTF-8 of a text as stored in the library, without a mark. Throws
    // the storage error of checkStorable for an unpaired surrogate.
    static QByteArray encodeUtf8(const QString &text);
    // Refuses a text that holds a character no file or library can hold (an
    // unpaired surrogate) with a storage error that says so; the sentence of
    // unsupportedText is about opening a file.
    static void checkStorable(const QString &text);

    // Detects the encoding of a file's bytes and returns its text without
    // the mark. Throws RecoveryError::unsupportedText for anything that is
    // not UTF-8 (without zero bytes) or marked UTF-8 / UTF-16.
    static DecodedText decode(QByteArrayView bytes);
    // The text decode gives, written into `room`'s memory where the bytes
    // carry no mark (reused from call to call rather than allocated anew,
    // which for text after text costs a fault per fresh page); the result
    // shares `room` until either changes. Throws as decode does.
    static QString decodeReusing(QByteArrayView bytes, QString &room);
    // Strict UTF-8: any malformed, overlong, surrogate or truncated sequence
    // gives none. A leading U+FEFF stays in the text as a character.
    static std::optional<QString> decodeStrictUtf8(QByteArrayView bytes);

private:
    Value m_value;
};

struct DecodedText
{
    QString text;
    RecoveryEncoding encoding;

    friend bool operator==(const DecodedText &, const DecodedText &) = default;
};

} // namespace vantrel
