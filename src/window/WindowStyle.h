#pragma once

class QFrame;
class QLabel;
class QWidget;

namespace vantrel {

// A thin horizontal line between the rows of a window's content.
QFrame *makeDivider(QWidget *parent);

// A failure message as the window shows it: verbatim text in red, a caption
// font, selectable so that it can be copied.
void styleErrorCaption(QLabel &label);

} // namespace vantrel
