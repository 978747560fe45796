#pragma once

#include "library/model/SessionLibrary.h"
#include "library/model/VantrelSession.h"

#include "platform/DateFormatting.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// What one session card of the organizer reads, looked up afresh in the
// library each time it is drawn, so it always shows the current state.
struct SessionCardContent
{
    // The session's display title.
    QString title;
    bool isOpen = true;
    // "Open" or "Closed".
    QString status;
    // "Inside " and the ancestry; empty for a top-level session.
    QString insideLine;
    // The abbreviated creation date, then the window and tab counts.
    QString summary;
    // "Show" for an open session, "Reopen" for a closed one.
    QString showLabel;

    friend bool operator==(const SessionCardContent &, const SessionCardContent &) = default;
};

// The help text of a card's "Close Session" and the note under an open card.
QString closeSessionHelp();
QString closeSessionNote();

// The date forms a list of cards opens once: the abbreviated date of the
// summary and the date and time of an unnamed session's title.
struct SessionCardFormatters
{
    DateFormatter date {DateFormatStyle::mediumForm, DateFormatStyle::none};
    DateFormatter unnamedTitle = sessionTitleDateFormatter();
};

// "Mar 2, 2026 · 1 window · 3 tabs": the tabs are the documents of every
// window; a count other than exactly 1 takes the plural.
QString sessionCardSummary(const VantrelSession &session, const DateFormatter &date);

// The card of the first session with `id`; none once that session is gone,
// and the card then shows nothing at all.
std::optional<SessionCardContent> sessionCardContent(const SessionLibrary &library, const QUuid &id,
    const QString &ancestry, const SessionCardFormatters &formatters);

} // namespace vantrel
