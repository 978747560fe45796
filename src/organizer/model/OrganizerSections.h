#pragma once

#include "organizer/model/OrganizerNavigation.h"

#include <QString>
#include <QStringList>

namespace vantrel {

// What the organizer's detail pane shows for a section title.
enum class OrganizerContent {
    editor,
    shortcuts,
    snippetsAndCommands,
    sessions,
    workspaces,
    history,
    recentlyClosed,
    projects,
    sync,
    // Every other title, the settings window's "Storage" among them.
    storage,
};

// The section lists of the two windows that share the organizer's view, in
// the order their sidebars show them.
QStringList organizerSectionTitles(bool settings);

// The content a section title routes to: titles are compared exactly (case
// and all), and a title that names nothing else shows the storage section.
OrganizerContent organizerContent(const QString &section);

// A click on a sidebar row, also on the row already selected: the reveal is
// dropped, the section set and a new presentation issued, so the detail
// starts again at its top. (A section written by others selects it without
// the rest.)
void selectOrganizerSection(OrganizerNavigation &navigation, const QString &section);

// Whether the sidebar marks the sync test library: the application's
// information names a sync test zone, even an empty one.
bool showsSyncTestLibrary();

// The storage section's MiB field for a byte budget, rounded toward zero.
qint64 historyMiB(qint64 softBytes);

} // namespace vantrel
