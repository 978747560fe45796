#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace vantrel {

// How the library's document filter compares titles, shared by the sidebar
// and Quick Open: both sides in Unicode form C, then case folded the same in
// every locale. Accents and every other difference count; the filter is used
// as typed, not trimmed or split.
QString libraryTitleKey(QStringView text);

// A typed filter, folded once, tested against folded titles.
class LibraryTitleFilter
{
public:
    explicit LibraryTitleFilter(QStringView filter);

    bool isEmpty() const { return m_key.isEmpty(); }
    // Whether a title whose libraryTitleKey is `titleKey` passes; every title
    // passes an empty filter.
    bool matchesKey(QStringView titleKey) const;
    bool matches(QStringView title) const { return matchesKey(libraryTitleKey(title)); }
    // matches() of the valid UTF-8 text `utf8`. ASCII text, whose key is its
    // lower case, is lower-cased on the stack and searched there, without a
    // string made of it or a fold.
    bool matchesUtf8(QByteArrayView utf8) const;

private:
    QString m_key;
    // The key's bytes when it is ASCII; ASCII text never contains another.
    QByteArray m_asciiKey;
    bool m_keyIsAscii = false;
};

} // namespace vantrel
