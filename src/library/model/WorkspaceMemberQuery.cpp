/*
 * Cuts a search text into words, lowers them by the locale once, and tests texts against them.
 */
#include "library/model/WorkspaceMemberQuery.h"

namespace vantrel {

namespace {

// Splits at any run of white space, dropping empty pieces.
QStringList splitWords(const QString &query)
{
    QStringList words;
    qsizetype start = -1;
    // Runs one step past the end so that a word touching the end is closed as well: in "ab c" the
    // words close at 2 and 4. The size test comes first, which keeps at(i) within the string.
    for (qsizetype i = 0; i <= query.size(); ++i) {
        const bool space = i == query.size() || query.at(i).isSpace();
        if (space && start >= 0) {
            words.append(query.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

} // namespace

WorkspaceMemberQuery::WorkspaceMemberQuery(const QString &query, const QLocale &locale)
    : m_locale(locale)
    , m_words(splitWords(query))
{
    m_foldedWords.reserve(m_words.size());
    for (const QString &word : m_words)
        m_foldedWords.append(m_locale.toLower(word));
}

bool WorkspaceMemberQuery::matches(const QString &text) const
{
    if (m_foldedWords.isEmpty())
        return true;
    const QString folded = m_locale.toLower(text);
    for (const QString &word : m_foldedWords) {
        if (!folded.contains(word))
            return false;
    }
    return true;
}

} // namespace vantrel
