#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// Where the organizer (or the settings window) is pointed: the section it
// shows and the workspace it is asked to show members of, rename or reveal.
// Every showing is a new presentation the window can react to.
struct OrganizerNavigation
{
    explicit OrganizerNavigation(QString sectionName)
        : section(std::move(sectionName))
    { }

    QString section;
    std::optional<QUuid> membershipID;
    std::optional<QUuid> renameWorkspaceID;
    std::optional<QUuid> revealedWorkspaceID;
    QUuid presentationID = QUuid::createUuid();
};

} // namespace vantrel
