#pragma once

#include "platform/VantrelError.h"

#include <QString>

namespace vantrel {

// The failure of the editor tools: a template that does not parse, a tool or
// catalog that breaks a rule, a catalog over its size limit. Its one case
// carries the sentence shown to the user unchanged.
class SnippetError : public VantrelError
{
public:
    enum class Case {
        invalid,
    };

    static SnippetError invalid(QString message) { return SnippetError(std::move(message)); }

    Case errorCase() const { return Case::invalid; }
    const QString &message() const { return m_message; }

    QString userMessage() const override { return m_message; }

    friend bool operator==(const SnippetError &a, const SnippetError &b)
    {
        return a.m_message == b.m_message;
    }

private:
    explicit SnippetError(QString message)
        : m_message(std::move(message))
    { }

    QString m_message;
};

} // namespace vantrel
