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
    if (const std::optional<QUuid> sessionID = windowSessionID(windows, windowID)) {
        if (const VantrelSession *session = library.session(*sessionID))
            return session->sessionDisplayTitle();
    }
    return QStringLiteral("Session unavailable");
}

} // namespace vantrel
