#pragma once

#include <QList>

class QWidget;
class QWindow;

namespace vantrel {

// Gives the key window and the widget that had the focus their place back
// once a sheet has ended, so that the next command and the next keys find
// them: the window is made active at once rather than when the window
// system confirms it. Either may be null.
void restoreKeyWindow(QWidget *window, QWidget *focus);

} // namespace vantrel

namespace vantrel {

// Keeps the application's active window in step with the window that has
// the keyboard. The window system may hand the keyboard to a window while a
// popup is still closing (a file panel's completion list, when Return both
// accepts the panel and closes the list); the toolkit then leaves no window
// active though keys reach one, and every command aimed at "the current
// window" finds none. Installed once on the application.
void followKeyboardWindow();

} // namespace vantrel

namespace vantrel {

// Moves the keyboard from a native window embedded in `window` (a web page's
// window inside a document window) to `window` itself, at once, as a window
// manager moves it between the windows it manages. A window manager does
// nothing for a window that it already sees as active, and a request timed
// by the last event this program saw may come too late to count; this one
// always counts. Nothing happens, and false is returned, when the keyboard
// is elsewhere (another window or program, or no window at all) or the
// window system has no such request.
bool takeKeyboardFromEmbeddedWindows(QWindow *window);

} // namespace vantrel

namespace vantrel {

// Keeps `key` the active window while `restored` windows come back from
// being minimized: a window manager may give the keyboard to a window it
// restores once it gets to it, after the key window was asked to the front.
// The key window takes the keyboard back once from each restored window,
// until the person presses a key or a button.
void keepKeyWindowInFront(QWidget *key, const QList<QWidget *> &restored);

} // namespace vantrel
