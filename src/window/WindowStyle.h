#pragma once

#include <QString>

class QFrame;
class QMenu;
class QToolButton;
class QWidget;

namespace vantrel {

// A thin horizontal line between the rows of a window's content.
QFrame *makeDivider(QWidget *parent);

// A button that opens `menu` under itself when pressed, without holding up
// the event loop while the menu is open (the menu fills itself as it shows).
void attachPopupMenu(QToolButton &button, QMenu &menu);

// A menu item's title as given: an ampersand in it is shown, never taken as
// a mnemonic marker.
QString menuItemText(QString text);

} // namespace vantrel
