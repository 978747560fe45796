/*
 * Keeps the organizer's position and tells listeners when part of it moves. Each setter compares
 * the new value with its field and emits that field's signal only if they differ, after the field
 * is already updated. The setters do not touch one another's fields, so a caller that needs
 * several changed together must make the calls in a fitting order.
 */
#include "organizer/model/OrganizerNavigation.h"

#include "platform/ChangedValue.h"

namespace vantrel {

OrganizerNavigation::OrganizerNavigation(QString section, QObject *parent)
    : QObject(parent)
    , m_section(std::move(section))
{ }

void OrganizerNavigation::setSection(const QString &section)
{
    if (assignIfChanged(m_section, section))
        emit sectionChanged();
}

void OrganizerNavigation::setMembershipID(const std::optional<QUuid> &workspaceID)
{
    if (assignIfChanged(m_membershipID, workspaceID))
        emit membershipIDChanged();
}

void OrganizerNavigation::setRenameWorkspaceID(const std::optional<QUuid> &workspaceID)
{
    if (assignIfChanged(m_renameWorkspaceID, workspaceID))
        emit renameWorkspaceIDChanged();
}

void OrganizerNavigation::setRevealedWorkspaceID(const std::optional<QUuid> &workspaceID)
{
    // Revealing the same workspace twice is silent the second time unless the field was set to
    // none in between, as selectOrganizerSection does.
    if (assignIfChanged(m_revealedWorkspaceID, workspaceID))
        emit revealedWorkspaceIDChanged();
}

void OrganizerNavigation::setSessionQuery(const QString &query)
{
    if (assignIfChanged(m_sessionQuery, query))
        emit sessionQueryChanged();
}

void OrganizerNavigation::setSessionFilter(SessionListFilter filter)
{
    if (assignIfChanged(m_sessionFilter, filter))
        emit sessionFilterChanged();
}

void OrganizerNavigation::setPresentationID(const QUuid &presentationID)
{
    if (assignIfChanged(m_presentationID, presentationID))
        emit presentationIDChanged();
}

} // namespace vantrel
