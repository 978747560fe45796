#pragma once

#include "platform/DateFormatting.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"
#include "records/RecoveryWindow.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vantrel {

// The title under which a session is listed: its name when not empty (exactly
// as stored, spaces and all), else "Session · " and its creation date and
// time in the abbreviated date and short time styles of `locale`, in `timeZone`.
QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const QLocale &locale = QLocale(), const QTimeZone &timeZone = QTimeZone::systemTimeZone());
// The same with the date form opened once by a caller that titles many
// sessions (sessionTitleDateFormatter).
QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const DateFormatter &unnamedDateFormatter);
// The date form of an unnamed session's title: abbreviated date, short time.
DateFormatter sessionTitleDateFormatter(
    const QLocale &locale = QLocale(), const QTimeZone &timeZone = QTimeZone::systemTimeZone());

// A named arrangement of saved windows; sessions nest through `parentID`.
struct VantrelSession
{
    QUuid id = newUuid();
    // When absent the display title is derived from `createdAt`.
    std::optional<QString> name;
    // The session this one is nested in; absent at top level.
    std::optional<QUuid> parentID;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    bool isOpen = true;
    // The session's saved windows, in order.
    QList<RecoveryWindow> windows;
    QSet<QUuid> projectIDs;
    // The document that holds the session's return note.
    std::optional<QUuid> returnNoteID;

    QString sessionDisplayTitle(const QLocale &locale = QLocale(),
        const QTimeZone &timeZone = QTimeZone::systemTimeZone()) const
    {
        return vantrel::sessionDisplayTitle(name, createdAt, locale, timeZone);
    }

    // Every document of every window, and the return note when there is one.
    QSet<QUuid> documentIDs() const;

    friend bool operator==(const VantrelSession &a, const VantrelSession &b);
};

JsonValue toJson(const VantrelSession &session);
VantrelSession fromJson(const JsonValue &value, JsonTag<VantrelSession>);

} // namespace vantrel
