/*
 * Makes each search failure through one of four factories and turns it into its sentence on
 * request. Two cases carry the caller's message; the other two store an empty one, and their fixed
 * wording comes from errorDescription().
 */
#include "searchmodel/TextSearchError.h"

namespace vantrel {

TextSearchError::TextSearchError(Case errorCase, QString message)
    : m_case(errorCase)
    , m_message(std::move(message))
{ }

TextSearchError TextSearchError::invalid(QString message)
{
    return TextSearchError(Case::invalid, std::move(message));
}

TextSearchError TextSearchError::unavailable(QString message)
{
    return TextSearchError(Case::unavailable, std::move(message));
}

TextSearchError TextSearchError::timedOut()
{
    return TextSearchError(Case::timedOut, {});
}

TextSearchError TextSearchError::changed()
{
    return TextSearchError(Case::changed, {});
}

QString TextSearchError::errorDescription() const
{
    switch (m_case) {
    case Case::invalid:
    case Case::unavailable:
        return m_message;
    case Case::timedOut:
        return QStringLiteral("This pattern exceeded its time budget. Simplify the regex; these "
                              "results are incomplete.");
    case Case::changed:
        return QStringLiteral("The text changed after this result or preview. Refresh the search "
                              "before continuing.");
    }
    // Reached only if m_case holds none of the four enumerators. The switch has no default, so a
    // compiler can warn when a new case lacks a sentence.
    return m_message;
}

QString TextSearchCancelled::userMessage() const
{
    return QStringLiteral("The search was stopped.");
}

} // namespace vantrel
