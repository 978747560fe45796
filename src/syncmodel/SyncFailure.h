#pragma once

#include "platform/VantrelError.h"

#include <QString>

namespace vantrel {

// The failure type of sync. Each case has one sentence, shown as the sync
// status; `invalid` and `retry` carry theirs.
class SyncFailure : public VantrelError
{
public:
    enum class Kind {
        invalid,
        retry,
        accountUnavailable,
        accountChanged,
        zoneReset,
        busy,
        tokenExpired,
        conflict,
        offline,
        quota,
    };

    static SyncFailure invalid(QString text) { return SyncFailure(Kind::invalid, std::move(text)); }
    // `seconds`: how long to wait before the next attempt.
    static SyncFailure retry(QString text, double seconds)
    {
        return SyncFailure(Kind::retry, std::move(text), seconds);
    }
    static SyncFailure accountUnavailable() { return SyncFailure(Kind::accountUnavailable); }
    static SyncFailure accountChanged() { return SyncFailure(Kind::accountChanged); }
    static SyncFailure zoneReset() { return SyncFailure(Kind::zoneReset); }
    static SyncFailure busy() { return SyncFailure(Kind::busy); }
    static SyncFailure tokenExpired() { return SyncFailure(Kind::tokenExpired); }
    static SyncFailure conflict() { return SyncFailure(Kind::conflict); }
    static SyncFailure offline() { return SyncFailure(Kind::offline); }
    static SyncFailure quota() { return SyncFailure(Kind::quota); }

    Kind kind() const { return m_kind; }
    // The text of `invalid` and `retry`; empty for the other cases.
    const QString &text() const { return m_text; }
    // The wait of `retry`; 0 for the other cases.
    double retryAfter() const { return m_seconds; }

    QString errorDescription() const;
    QString userMessage() const override { return errorDescription(); }

    friend bool operator==(const SyncFailure &a, const SyncFailure &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_seconds == b.m_seconds;
    }

private:
    explicit SyncFailure(Kind kind, QString text = {}, double seconds = 0)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_seconds(seconds)
    { }

    Kind m_kind;
    QString m_text;
    double m_seconds;
};

} // namespace vantrel
