#pragma once

class QMenu;

namespace vantrel {

class EditingPreferences;

// Adds the editing commands whose menu is `menu`'s title, in table order: the
// command's title, its selector, the effective shortcut, the identifier
// "editing." + its id; application actions go to the delegate, the others
// along the responder chain.
void addEditingMenuItems(QMenu *menu, const EditingPreferences &preferences);

// Gives every "editing.…" item of the menu, submenus included, its command's
// effective shortcut; other items keep theirs.
void applyEditingShortcuts(QMenu *menu, const EditingPreferences &preferences);

} // namespace vantrel
