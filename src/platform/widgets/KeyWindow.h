#pragma once

class QWidget;

namespace vantrel {

// Gives the key window and the widget that had the focus their place back
// once a sheet has ended, so that the next command and the next keys find
// them: the window is made active at once rather than when the window
// system confirms it. Either may be null.
void restoreKeyWindow(QWidget *window, QWidget *focus);

} // namespace vantrel
