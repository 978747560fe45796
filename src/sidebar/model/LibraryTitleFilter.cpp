/*
 * Folds titles and typed filters into the same kind of key and looks for one inside the other,
 * with a shorter path for ASCII bytes.
 */
#include "sidebar/model/LibraryTitleFilter.h"

#include "platform/TextFolding.h"

#include <QVarLengthArray>

#include <algorithm>

namespace vantrel {

QString libraryTitleKey(QStringView text)
{
    return foldText(normalizedNFC(text), TextFoldOption::caseInsensitive);
}

LibraryTitleFilter::LibraryTitleFilter(QStringView filter)
    : m_key(libraryTitleKey(filter))
{
    // Tests the folded key, not the typed text: "ABC" is kept as the bytes "abc".
    m_keyIsAscii
        = std::all_of(m_key.cbegin(), m_key.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (m_keyIsAscii)
        m_asciiKey = m_key.toLatin1();
}

bool LibraryTitleFilter::matchesKey(QStringView titleKey) const
{
    return m_key.isEmpty() || titleKey.contains(m_key);
}

bool LibraryTitleFilter::matchesUtf8(QByteArrayView utf8) const
{
    if (m_key.isEmpty())
        return true;
    // The text in lower case, while finding whether it is ASCII at all.
    QVarLengthArray<char, 512> lower(utf8.size());
    unsigned char high = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // A top bit set in any byte stays set in `high`, so one comparison after the loop covers
        // the whole text.
        high |= c;
        lower[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (high >= 0x80)
        return matches(QString::fromUtf8(utf8));
    return m_keyIsAscii && QByteArrayView(lower.constData(), lower.size()).contains(m_asciiKey);
}

} // namespace vantrel
