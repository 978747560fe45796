/*
 * Works out a session's listed title, gathers the documents it refers to, compares two sessions
 * and codes a session as JSON. The title overload taking a locale and time zone builds a formatter
 * and hands over to the one taking a formatter, so the wording of unnamed titles exists once.
 */
#include "library/model/VantrelSession.h"

#include "records/LibraryEquality.h"

namespace vantrel {

QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const QLocale &locale, const QTimeZone &timeZone)
{
    // Tested before the formatter is built, so a named session does not pay for one. The other
    // overload repeats the test because callers also reach it directly.
    if (name && !name->isEmpty())
        return *name;
    return sessionDisplayTitle(name, createdAt, sessionTitleDateFormatter(locale, timeZone));
}

QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const DateFormatter &unnamedDateFormatter)
{
    if (name && !name->isEmpty())
        return *name;
    // Used for an absent and for an empty name alike; a name of one space is not empty and has
    // already been returned unchanged.
    return QStringLiteral("Session \u00B7 ") + unnamedDateFormatter.format(createdAt);
}

DateFormatter sessionTitleDateFormatter(const QLocale &locale, const QTimeZone &timeZone)
{
    return DateFormatter(DateFormatStyle::mediumForm, DateFormatStyle::shortForm, locale, timeZone);
}

QSet<QUuid> VantrelSession::documentIDs() const
{
    // A set, so a document held by two windows, or by a window and as return note, appears once.
    QSet<QUuid> result;
    for (const RecoveryWindow &window : windows) {
        for (const auto &documentID : window.documents)
            result.insert(documentID);
    }
    if (returnNoteID)
        result.insert(*returnNoteID);
    return result;
}

bool operator==(const VantrelSession &a, const VantrelSession &b)
{
    // Spelled out because names are compared by canonicallyEqual instead of QString's own
    // operator. A field added to the struct must be added here too, or sessions differing only in
    // it compare equal.
    return a.id == b.id && canonicallyEqual(a.name, b.name) && a.parentID == b.parentID
        && a.createdAt == b.createdAt && a.isOpen == b.isOpen && a.windows == b.windows
        && a.projectIDs == b.projectIDs && a.returnNoteID == b.returnNoteID;
}

JsonValue toJson(const VantrelSession &session)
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

VantrelSession fromJson(const JsonValue &value, JsonTag<VantrelSession>)
{
    const JsonObjectReader reader(value, "VantrelSession");
    VantrelSession session;
    session.id = reader.required<QUuid>("id");
    session.name = reader.optional<QString>("name");
    session.parentID = reader.optional<QUuid>("parentID");
    session.createdAt = reader.requiredDate("createdAt");
    session.isOpen = reader.required<bool>("isOpen");
    session.windows = reader.required<QList<RecoveryWindow>>("windows");
    session.projectIDs = reader.required<QSet<QUuid>>("projectIDs");
    session.returnNoteID = reader.optional<QUuid>("returnNoteID");
    return session;
}

} // namespace vantrel
