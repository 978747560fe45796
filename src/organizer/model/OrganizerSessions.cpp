/*
 * Applies the Sessions section's query and filter to the navigation and builds lists from the
 * session library. Edits are stored in the navigation first, and organizerSessionSections reads
 * them back from there, so it needs no search state of its own.
 */
#include "organizer/model/OrganizerSessions.h"

#include "organizer/model/SessionSections.h"

#include "platform/TextBoundaries.h"
#include "platform/Uuid.h"

namespace vantrel {

QString sessionsIntroduction()
{
    return QStringLiteral("Close a session to put its windows and tabs aside. Reopen it to "
                          "continue with the latest text and remembered layout.");
}

void editSessionQuery(OrganizerNavigation &navigation, const QString &text)
{
    navigation.setSessionQuery(text.first(graphemePrefixLength(text, sessionQueryLimit)));
}

void clearSessionFilters(OrganizerNavigation &navigation)
{
    navigation.setSessionQuery(QString());
    navigation.setSessionFilter(SessionListFilter::all);
}

QList<SessionListSection> organizerSessionSections(
    const SessionLibrary &library, const OrganizerNavigation &navigation)
{
    return buildSessionSections(
        library, navigation.sessionQuery(), navigation.sessionFilter(), std::nullopt);
}

QList<SessionParentChoice> sessionParentChoices(
    const SessionLibrary &library, const std::optional<QUuid> &movedID)
{
    // With nothing to move, the new id matches no listed session, so the test below skips none as
    // being itself.
    const QUuid moved = movedID.value_or(newUuid());
    const DateFormatter unnamed = sessionTitleDateFormatter();
    QList<SessionParentChoice> choices {{std::nullopt, QStringLiteral("None")}};
    for (const VantrelSession &candidate : library.sessions) {
        if (candidate.id == moved)
            continue;
        try {
            // The library reports a forbidden nesting by throwing, so the exception here just
            // means that this candidate is left out. Any other exception type leaves the function.
            library.validateSessionNesting(candidate.id, moved);
        } catch (const SessionNestingError &) {
            continue;
        }
        choices.append(
            {candidate.id, sessionDisplayTitle(candidate.name, candidate.createdAt, unnamed)});
    }
    return choices;
}

} // namespace vantrel
