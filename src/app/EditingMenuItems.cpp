/*
 * Fills menus from the editing command table and later refreshes their shortcuts. The object name
 * links the two steps: an item is named with the prefix and its command's id, and is found again
 * through them.
 */
#include "app/EditingMenuItems.h"

#include "editor/EditingPreferences.h"

#include <QAction>
#include <QMenu>

namespace vantrel {

namespace {

const QString editingPrefix = QStringLiteral("editing.");

} // namespace

void addEditingMenuItems(QMenu *menu, const EditingPreferences &preferences)
{
    for (const EditingCommand &command : defaultEditingCommands()) {
        // The match is on the exact title, so renaming a menu without the table leaves it with no
        // editing items.
        if (command.menu != menu->title())
            continue;
        // An ampersand in a title is shown, never taken as a mnemonic marker.
        QAction *item = menu->addAction(QString(command.title).replace(u'&', QStringLiteral("&&")));
        item->setProperty("selector", command.selector);
        item->setProperty("targetsDelegate", command.appAction);
        item->setObjectName(editingPrefix + command.id);
        item->setShortcut(preferences.shortcut(command).keySequence());
    }
}

void applyEditingShortcuts(QMenu *menu, const EditingPreferences &preferences)
{
    for (QAction *item : menu->actions()) {
        if (item->objectName().startsWith(editingPrefix)) {
            // An item named "editing.x" looks up "x"; an id the table does not know keeps its
            // present shortcut.
            if (const EditingCommand *command
                = editingCommand(item->objectName().mid(editingPrefix.size())))
                item->setShortcut(preferences.shortcut(*command).keySequence());
        }
        if (item->menu())
            applyEditingShortcuts(item->menu(), preferences);
    }
}

} // namespace vantrel
