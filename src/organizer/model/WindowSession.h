#pragma once

#include "library/model/SessionLibrary.h"
#include "records/RecoveryWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vantrel {

// The session of one document window: that of the first record in `windows`
// with the window's id; none without such a record or session.
std::optional<QUuid> windowSessionID(const QList<RecoveryWindow> &windows, const QUuid &windowID);

// The display title of that session, or "Session unavailable" when the window
// has none or its session is no longer in the library.
QString sessionTitle(
    const QList<RecoveryWindow> &windows, const SessionLibrary &library, const QUuid &windowID);

// That title kept between updates, for a view told of every change to the
// windows and the library (each caret move while typing stores one): the
// date form of an unnamed session is opened again only when what the title
// shows changed (the session, its name, its creation date, the locale or the
// time zone), since opening it costs more than the rest of an update.
class WindowSessionTitle
{
public:
    // Brings the title up to date; true when it changed.
    bool update(const QList<RecoveryWindow> &windows, const SessionLibrary &library,
        const QUuid &windowID, const QLocale &locale = QLocale(),
        const QTimeZone &timeZone = QTimeZone::systemTimeZone());
    const QString &title() const { return m_title; }

private:
    // What the title was made from.
    struct Source
    {
        bool found = false;
        std::optional<QString> name;
        QDateTime createdAt;
        QString locale;
        QByteArray timeZone;
        bool operator==(const Source &) const = default;
    };

    std::optional<Source> m_source;
    QString m_title;
};

} // namespace vantrel
