#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace vantrel {

// The words of the member sheet's search field. A text matches when every
// word occurs in it, compared case-insensitively by the rules of the locale;
// with no words every text matches.
class WorkspaceMemberQuery
{
public:
    explicit WorkspaceMemberQuery(const QString &query, const QLocale &locale = QLocale());

    bool matches(const QString &text) const;
    const QStringList &words() const { return m_words; }

private:
    QLocale m_locale;
    QStringList m_words;
    // The words lowered by the locale, in the same order.
    QStringList m_foldedWords;
};

} // namespace vantrel
