#include "window/WindowStyle.h"

#include <QFrame>
#include <QLabel>

namespace vantrel {

QFrame *makeDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void styleErrorCaption(QLabel &label)
{
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = label.palette();
    red.setColor(QPalette::WindowText, Qt::red);
    label.setPalette(red);
    QFont caption = label.font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label.setFont(caption);
}

} // namespace vantrel
