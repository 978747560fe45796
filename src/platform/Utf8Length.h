#pragma once

#include <QStringView>

namespace vantrel {

// The size of `text.toUtf8()`, counted without converting: a lone surrogate
// counts as the one byte ("?") the conversion writes for it.
inline qsizetype utf8Length(QStringView text)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype count = text.size();
    qsizetype bytes = count;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u < 0x80)
            continue;
        if (u < 0x800) {
            bytes += 1;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            bytes += 2; // four bytes for the pair's two units
            ++i;
        } else if (u < 0xD800 || u > 0xDFFF) {
            bytes += 2;
        }
    }
    return bytes;
}

} // namespace vantrel
