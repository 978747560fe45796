/*
 * Maps section titles to the content shown for them and carries out a sidebar selection on the
 * navigation. The titles double as routing keys, so a title changed in the lists must change in
 * the route table too, or it falls through to storage.
 */
#include "organizer/model/OrganizerSections.h"

#include "platform/AppInfo.h"

#include <QUuid>

#include <utility>

namespace vantrel {

QStringList organizerSectionTitles(bool settings)
{
    if (settings) {
        return {QStringLiteral("Editor"), QStringLiteral("Shortcuts"),
            QStringLiteral("Snippets & Commands"), QStringLiteral("Sync"),
            QStringLiteral("Storage")};
    }
    return {QStringLiteral("Sessions"), QStringLiteral("Workspaces"), QStringLiteral("History"),
        QStringLiteral("Recently Closed")};
}

OrganizerContent organizerContent(const QString &section)
{
    static const std::pair<const char16_t *, OrganizerContent> routes[] = {
        {u"Editor", OrganizerContent::editor},
        {u"Shortcuts", OrganizerContent::shortcuts},
        {u"Snippets & Commands", OrganizerContent::snippetsAndCommands},
        {u"Sessions", OrganizerContent::sessions},
        {u"Workspaces", OrganizerContent::workspaces},
        {u"History", OrganizerContent::history},
        {u"Recently Closed", OrganizerContent::recentlyClosed},
        {u"Projects", OrganizerContent::projects},
        {u"Sync", OrganizerContent::sync},
    };
    // "Storage" has no entry of its own and arrives at the fallback below; "Projects" routes
    // although neither list offers it.
    for (const auto &[title, content] : routes) {
        if (section == QStringView(title))
            return content;
    }
    return OrganizerContent::storage;
}

void selectOrganizerSection(OrganizerNavigation &navigation, const QString &section)
{
    // The reveal is dropped before the section changes, so slots of sectionChanged do not meet the
    // old one.
    navigation.setRevealedWorkspaceID(std::nullopt);
    navigation.setSection(section);
    // A new id differs from the last, so this signal goes out even when the section stays the
    // same.
    navigation.setPresentationID(QUuid::createUuid());
}

bool showsSyncTestLibrary()
{
    return AppInfo::value(QString::fromLatin1(AppInfo::kSyncTestZone)).isValid();
}

qint64 historyMiB(qint64 softBytes)
{
    // Integer division drops the remainder: 1572864 bytes, one and a half MiB, gives 1.
    return softBytes / 1048576;
}

} // namespace vantrel
