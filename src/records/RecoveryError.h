#pragma once

#include "platform/VantrelError.h"

#include <QString>

namespace vantrel {

// The error of every store operation. Each case has one sentence that says
// what stays safe; callers show it unchanged.
class RecoveryError : public VantrelError
{
public:
    enum class Kind {
        storage,
        newerSchema,
        revisionConflict,
        externalChange,
        unsupportedText,
        missingContent,
        locked,
    };

    static RecoveryError storage(QString message)
    {
        return RecoveryError(Kind::storage, std::move(message));
    }
    static RecoveryError newerSchema(qint64 schema)
    {
        return RecoveryError(Kind::newerSchema, {}, schema);
    }
    static RecoveryError revisionConflict() { return RecoveryError(Kind::revisionConflict); }
    static RecoveryError externalChange() { return RecoveryError(Kind::externalChange); }
    static RecoveryError unsupportedText() { return RecoveryError(Kind::unsupportedText); }
    static RecoveryError missingContent() { return RecoveryError(Kind::missingContent); }
    static RecoveryError locked() { return RecoveryError(Kind::locked); }

    Kind kind() const { return m_kind; }
    // The message of `storage`; empty for the other cases.
    const QString &message() const { return m_message; }
    // The schema number of `newerSchema`; 0 for the other cases.
    qint64 schema() const { return m_schema; }

    QString errorDescription() const;
    QString userMessage() const override { return errorDescription(); }

    friend bool operator==(const RecoveryError &a, const RecoveryError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message && a.m_schema == b.m_schema;
    }

private:
    explicit RecoveryError(Kind kind, QString message = {}, qint64 schema = 0)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_schema(schema)
    { }

    Kind m_kind;
    QString m_message;
    qint64 m_schema;
};

} // namespace vantrel
