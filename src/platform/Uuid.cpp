#include "platform/Uuid.h"

#include <array>

namespace vantrel {

namespace {

// The byte order of the canonical text: data1, data2, data3, then data4.
std::array<uchar, 16> uuidBytes(const QUuid &id)
{
    return {uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
        uchar(id.data2 >> 8), uchar(id.data2), uchar(id.data3 >> 8), uchar(id.data3), id.data4[0],
        id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]};
}

// Where each of the 16 bytes starts in the 36-character form.
constexpr std::array<int, 16> kBytePositions
    = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

// Each hex digit's value, -1 for every other ASCII character: parsing looks
// a character up instead of comparing it against three ranges.
constexpr std::array<signed char, 128> kHexDigitValues = [] {
    std::array<signed char, 128> values {};
    values.fill(-1);
    for (int c = 0; c < 10; ++c)
        values['0' + c] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        values['A' + c] = static_cast<signed char>(10 + c);
        values['a' + c] = static_cast<signed char>(10 + c);
    }
    return values;
}();

int uuidHexDigit(char16_t c)
{
    return c < kHexDigitValues.size() ? kHexDigitValues[c] : -1;
}

} // namespace

// Written and read directly: identifiers are formatted and parsed by the
// hundred thousand when a library is saved or sync objects are decoded, and
// QUuid's text form plus an upper-casing pass costs several allocations and a
// Unicode case mapping each time.
QString uuidString(const QUuid &id)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    const std::array<uchar, 16> bytes = uuidBytes(id);
    QString text(36, u'-');
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (int i = 0; i < 16; ++i) {
        out[kBytePositions[i]] = kDigits[bytes[i] >> 4];
        out[kBytePositions[i] + 1] = kDigits[bytes[i] & 0xF];
    }
    return text;
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36 || text[8] != u'-' || text[13] != u'-' || text[18] != u'-'
        || text[23] != u'-')
        return std::nullopt;
    std::array<uchar, 16> bytes {};
    for (int i = 0; i < 16; ++i) {
        const int high = uuidHexDigit(text[kBytePositions[i]].unicode());
        const int low = uuidHexDigit(text[kBytePositions[i] + 1].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = uchar(high << 4 | low);
    }
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
        ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9],
        bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

QUuid newUuid()
{
    return QUuid::createUuid();
}

} // namespace vantrel
