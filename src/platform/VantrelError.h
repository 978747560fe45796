#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vantrel {

// Base of every typed failure in the system. Each error carries one sentence
// meant for the user (what stays safe, what to do); `what()` returns the same
// sentence in UTF-8 for diagnostics.
class VantrelError : public std::exception
{
public:
    VantrelError() = default;
    VantrelError(const VantrelError &) = default;
    VantrelError &operator=(const VantrelError &) = default;
    ~VantrelError() override = default;

    virtual QString userMessage() const = 0;

    const char *what() const noexcept override
    {
        if (m_what.isEmpty())
            m_what = userMessage().toUtf8();
        return m_what.constData();
    }

private:
    mutable QByteArray m_what;
};

// A failure that is nothing more than its sentence.
class MessageError : public VantrelError
{
public:
    explicit MessageError(QString message)
        : m_message(std::move(message))
    { }
    QString userMessage() const override { return m_message; }

private:
    QString m_message;
};

} // namespace vantrel
