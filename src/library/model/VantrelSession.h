#pragma once

#include "library/model/LibraryEquality.h"
#include "library/model/LibraryWindow.h"
#include "platform/DateFormatting.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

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
template <LibraryWindow W> struct BasicVantrelSession
{
    QUuid id = newUuid();
    // When absent the display title is derived from `createdAt`.
    std::optional<QString> name;
    // The session this one is nested in; absent at top level.
    std::optional<QUuid> parentID;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    bool isOpen = true;
    // The session's saved windows, in order.
    QList<W> windows;
    QSet<QUuid> projectIDs;
    // The document that holds the session's return note.
    std::optional<QUuid> returnNoteID;

    QString sessionDisplayTitle(const QLocale &locale = QLocale(),
        const QTimeZone &timeZone = QTimeZone::systemTimeZone()) const
    {
        return vantrel::sessionDisplayTitle(name, createdAt, locale, timeZone);
    }

    // Every document of every window, and the return note when there is one.
    QSet<QUuid> documentIDs() const
    {
        QSet<QUuid> result;
        for (const W &window : windows) {
            for (const auto &documentID : window.documents)
                result.insert(documentID);
        }
        if (returnNoteID)
            result.insert(*returnNoteID);
        return result;
    }

    friend bool operator==(const BasicVantrelSession &a, const BasicVantrelSession &b)
    {
        return a.id == b.id && canonicallyEqual(a.name, b.name) && a.parentID == b.parentID
            && a.createdAt == b.createdAt && a.isOpen == b.isOpen && a.windows == b.windows
            && a.projectIDs == b.projectIDs && a.returnNoteID == b.returnNoteID;
    }
};

template <LibraryWindow W> JsonValue toJson(const BasicVantrelSession<W> &session)
{
    JsonObjectWriter writer;
    writer.set("id", session.id);
    writer.set("name", session.name);
    writer.set("parentID", session.parentID);
    writer.setDate("createdAt", session.createdAt);
    writer.set("isOpen", session.isOpen);
    writer.set("windows", session.windows);
    writer.set("projectIDs", session.projectIDs);
    writer.set("returnNoteID", session.returnNoteID);
    return writer.take();
}

template <LibraryWindow W>
BasicVantrelSession<W> fromJson(const JsonValue &value, JsonTag<BasicVantrelSession<W>>)
{
    const JsonObjectReader reader(value, "VantrelSession");
    BasicVantrelSession<W> session;
    session.id = reader.required<QUuid>("id");
    session.name = reader.optional<QString>("name");
    session.parentID = reader.optional<QUuid>("parentID");
    session.createdAt = reader.requiredDate("createdAt");
    session.isOpen = reader.required<bool>("isOpen");
    session.windows = reader.required<QList<W>>("windows");
    session.projectIDs = reader.required<QSet<QUuid>>("projectIDs");
    session.returnNoteID = reader.optional<QUuid>("returnNoteID");
    return session;
}

} // namespace vantrel
