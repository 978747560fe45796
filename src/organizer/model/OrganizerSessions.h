#pragma once

#include "library/model/SessionLibrary.h"
#include "organizer/model/OrganizerNavigation.h"
#include "organizer/model/SessionListSection.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The rules of the organizer's Sessions section over its navigation: the
// query field, the filter, "Clear Filters", and the list it shows.

inline constexpr qsizetype sessionQueryLimit = 512;

QString sessionsIntroduction();

// The query field changed: the navigation keeps its first 512 user-perceived
// characters, which the field then shows.
void editSessionQuery(OrganizerNavigation &navigation, const QString &text);

// "Clear Filters": the empty query, then "All".
void clearSessionFilters(OrganizerNavigation &navigation);

// The section's list: every session grouped, searched by the navigation's
// query and filtered by its filter, with no current session of its own (the
// library's active one stands for it). Empty: "No sessions match."
QList<SessionListSection> organizerSessionSections(
    const SessionLibrary &library, const OrganizerNavigation &navigation);

// One choice of the move sheet's "Inside session" picker: no id for "None",
// the top level.
struct SessionParentChoice
{
    std::optional<QUuid> id;
    QString title;

    friend bool operator==(const SessionParentChoice &, const SessionParentChoice &) = default;
};

// "None", then every session the moved one may be placed under, in library
// order, by display title: never the session itself, one nested in it at any
// depth, or one whose chain of parents breaks or loops. Without a session
// to move, a fresh id stands for it.
QList<SessionParentChoice> sessionParentChoices(
    const SessionLibrary &library, const std::optional<QUuid> &movedID);

} // namespace vantrel
