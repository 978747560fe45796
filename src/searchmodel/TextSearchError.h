#pragma once

#include "platform/VantrelError.h"

#include <QString>

namespace vantrel {

// The failure of a search operation. Each case maps to one sentence, which
// callers show unchanged.
class TextSearchError : public VantrelError
{
public:
    enum class Case {
        invalid, // a rule or input the search cannot run with; carries its message
        unavailable, // something the search needs is missing or failed; carries its message
        timedOut, // a regular expression ran out of its time budget
        changed, // the text changed after a result or preview was made
    };

    static TextSearchError invalid(QString message);
    static TextSearchError unavailable(QString message);
    static TextSearchError timedOut();
    static TextSearchError changed();

    Case errorCase() const { return m_case; }
    // The message of `invalid` and `unavailable`; empty for the other cases.
    const QString &message() const { return m_message; }

    QString errorDescription() const;
    QString userMessage() const override { return errorDescription(); }

    friend bool operator==(const TextSearchError &a, const TextSearchError &b)
    {
        return a.m_case == b.m_case && a.m_message == b.m_message;
    }

private:
    TextSearchError(Case errorCase, QString message);

    Case m_case;
    QString m_message;
};

// A search run that was stopped. Distinct from TextSearchError and from the
// store's errors, so that nobody shows it: a stopped run simply ends.
class TextSearchCancelled : public VantrelError
{
public:
    QString userMessage() const override;
};

} // namespace vantrel
