#pragma once

#include "library/model/SessionLibrary.h"
#include "organizer/model/SessionListFilter.h"
#include "organizer/model/SessionListSection.h"

#include <QList>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace vantrel {

// The grouped, filtered and searched session list of the session switcher and
// the organizer: "Current" (the current session), "Recently Used" (at most 8,
// in recent order) and "All Sessions" (the rest, newest first); empty
// sections are left out. `query` is split at white space into terms that must
// all be found, ignoring case and diacritics, in a session's title, the labels
// of the sessions it is nested in, or its creation day ("yyyy-MM-dd", the
// locale's long and abbreviated dates). The current session is
// `currentSessionID` when given (a given id with no row gives no Current),
// else the library's active session. A session id has at most one row: where
// the library repeats an id, its first session stands for it. Dates follow the
// user's locale and time zone.
QList<SessionListSection> buildSessionSections(const SessionLibrary &library, QStringView query,
    SessionListFilter filter, const std::optional<QUuid> &currentSessionID);

// Newest `createdAt` first; equal instants by the upper-case id text; rows
// equal in both keep their order.
void sortSessionRows(QList<SessionListSection::Row> &rows);

} // namespace vantrel
