#pragma once

class QWidget;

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
