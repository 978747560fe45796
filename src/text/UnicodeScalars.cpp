/*
 * Finds surrogates without a partner in one forward scan. The test stops at the first hit, while
 * the replacement resumes the scan after each one.
 */
#include "text/UnicodeScalars.h"

namespace vantrel {

namespace {

// The index of the first unpaired surrogate at or after `from`; -1 when none.
qsizetype nextUnpaired(QStringView text, qsizetype from)
{
    const qsizetype count = text.size();
    for (qsizetype i = from; i < count; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= count || !text[i + 1].isLowSurrogate())
                return i;
            // Skips the low half of a valid pair, which the next turn would otherwise report as
            // unpaired.
            ++i;
        } else if (c.isLowSurrogate()) {
            return i;
        }
    }
    return -1;
}

} // namespace

bool hasUnpairedSurrogate(QStringView text)
{
    return nextUnpaired(text, 0) >= 0;
}

QString replacingUnpairedSurrogates(QString text)
{
    qsizetype at = nextUnpaired(text, 0);
    while (at >= 0) {
        text[at] = QChar::ReplacementCharacter;
        at = nextUnpaired(text, at + 1);
    }
    return text;
}

} // namespace vantrel
