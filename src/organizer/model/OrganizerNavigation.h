#pragma once

#include "organizer/model/SessionListFilter.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// Where the organizer (or the settings window, the same view) stands: the
// section it shows, the workspace it is asked to show members of, rename or
// reveal, the search and filter of its Sessions section, and a token renewed
// at every showing. Each field has its own change signal, sent only when a
// setter really changes the value: the organizer keys its work on these
// signals, so the same reveal written twice must start one highlight, not two.
// Nothing of it is stored; every launch starts from the construction values.
class OrganizerNavigation : public QObject
{
    Q_OBJECT

public:
    explicit OrganizerNavigation(QString section, QObject *parent = nullptr);

    const QString &section() const { return m_section; }
    void setSection(const QString &section);
    const std::optional<QUuid> &membershipID() const { return m_membershipID; }
    void setMembershipID(const std::optional<QUuid> &workspaceID);
    const std::optional<QUuid> &renameWorkspaceID() const { return m_renameWorkspaceID; }
    void setRenameWorkspaceID(const std::optional<QUuid> &workspaceID);
    const std::optional<QUuid> &revealedWorkspaceID() const { return m_revealedWorkspaceID; }
    void setRevealedWorkspaceID(const std::optional<QUuid> &workspaceID);
    const QString &sessionQuery() const { return m_sessionQuery; }
    void setSessionQuery(const QString &query);
    SessionListFilter sessionFilter() const { return m_sessionFilter; }
    void setSessionFilter(SessionListFilter filter);
    const QUuid &presentationID() const { return m_presentationID; }
    void setPresentationID(const QUuid &presentationID);

signals:
    void sectionChanged();
    void membershipIDChanged();
    void renameWorkspaceIDChanged();
    void revealedWorkspaceIDChanged();
    void sessionQueryChanged();
    void sessionFilterChanged();
    void presentationIDChanged();

private:
    QString m_section;
    std::optional<QUuid> m_membershipID;
    std::optional<QUuid> m_renameWorkspaceID;
    std::optional<QUuid> m_revealedWorkspaceID;
    QString m_sessionQuery;
    SessionListFilter m_sessionFilter = SessionListFilter::all;
    QUuid m_presentationID = QUuid::createUuid();
};

} // namespace vantrel
