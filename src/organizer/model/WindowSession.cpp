/*
 * Finds the session a document window belongs to and keeps its title. The lookup goes from window
 * record to session id to library session, and a miss at either step ends in "Session
 * unavailable". An update compares the title's inputs first and the finished text second.
 */
#include "organizer/model/WindowSession.h"

namespace vantrel {

std::optional<QUuid> windowSessionID(const QList<RecoveryWindow> &windows, const QUuid &windowID)
{
    for (const RecoveryWindow &window : windows) {
        if (window.id == windowID)
            return window.sessionID;
    }
    return std::nullopt;
}

QString sessionTitle(
    const QList<RecoveryWindow> &windows, const SessionLibrary &library, const QUuid &windowID)
{
    WindowSessionTitle title;
    title.update(windows, library, windowID);
    return title.title();
}

bool WindowSessionTitle::update(const QList<RecoveryWindow> &windows, const SessionLibrary &library,
    const QUuid &windowID, const QLocale &locale, const QTimeZone &timeZone)
{
    const std::optional<QUuid> sessionID = windowSessionID(windows, windowID);
    const VantrelSession *session = sessionID ? library.session(*sessionID) : nullptr;
    Source source;
    if (session) {
        source.found = true;
        source.name = session->name;
        // A named session's title is its name alone.
        if (!session->name || session->name->isEmpty()) {
            // Left unset for a named session, so a new locale or time zone does not make its
            // source differ.
            source.createdAt = session->createdAt;
            source.locale = locale.bcp47Name();
            source.timeZone = timeZone.id();
        }
    }
    // m_source starts without a value, which equals no Source, so the first update gets past this
    // even for a window without a session.
    if (source == m_source)
        return false;
    m_source = source;
    const QString title = session ? session->sessionDisplayTitle(locale, timeZone)
                                  : QStringLiteral("Session unavailable");
    if (title == m_title)
        return false;
    m_title = title;
    return true;
}

} // namespace vantrel
