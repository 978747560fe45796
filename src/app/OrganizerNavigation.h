#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// Where the organizer (or the settings window) is pointed: the section it
// shows and the workspace it is asked to show members of, rename or reveal.
// Every showing is a new presentation the window can react to. Whoever
// writes the fields calls `changed` once afterwards.
class OrganizerNavigation : public QObject
{
    Q_OBJECT

public:
    explicit OrganizerNavigation(QString sectionName, QObject *parent = nullptr)
        : QObject(parent)
        , section(std::move(sectionName))
    { }

    QString section;
    std::optional<QUuid> membershipID;
    std::optional<QUuid> renameWorkspaceID;
    std::optional<QUuid> revealedWorkspaceID;
    QUuid presentationID = QUuid::createUuid();

signals:
    void changed();
};

} // namespace vantrel
