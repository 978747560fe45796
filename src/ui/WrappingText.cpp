/*
 * A read-only text edit that behaves like a wrapping label whose text can be selected. Its height
 * follows from its width: new text or a new width calls updateGeometry, and the layout then asks
 * heightForWidth. Sizes are measured on a copy of the document.
 */
#include "ui/WrappingText.h"

#include <QKeyEvent>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace vantrel {

namespace {

// The size of the text laid out `width` wide, or on one line per paragraph
// when `width` is negative.
QSizeF laidOut(const QTextDocument &document, qreal width)
{
    // Setting the width on the shown document would wrap the visible text anew, so a clone is
    // measured, given the same font, options and margin so that its size matches.
    const std::unique_ptr<QTextDocument> copy(document.clone());
    copy->setDefaultFont(document.defaultFont());
    copy->setDefaultTextOption(document.defaultTextOption());
    copy->setDocumentMargin(document.documentMargin());
    copy->setTextWidth(width);
    return copy->size();
}

} // namespace

WrappingText::WrappingText(QWidget *parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::ClickFocus);
    document()->setDocumentMargin(0);
    // Reads like a label: no field behind it.
    viewport()->setAutoFillBackground(false);
    QPalette shown = palette();
    shown.setColor(QPalette::Base, Qt::transparent);
    setPalette(shown);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingText::setText(const QString &text)
{
    // Setting equal text again would drop the user's selection.
    if (toPlainText() == text)
        return;
    setPlainText(text);
    updateGeometry();
}

void WrappingText::setTextColor(const QColor &color)
{
    QPalette shown = palette();
    for (const QPalette::ColorGroup group :
        {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        shown.setColor(group, QPalette::Text, color);
    setPalette(shown);
}

int WrappingText::heightForWidth(int width) const
{
    const int frame = 2 * frameWidth();
    // The floor of 1 matters, as a negative width would mean no wrapping. Rounding up keeps the
    // last line whole: 33.2 becomes 34.
    return int(std::ceil(laidOut(*document(), qMax(1, width - frame)).height())) + frame;
}

QSize WrappingText::sizeHint() const
{
    // Measured unwrapped; the spare pixel keeps the longest line from wrapping at its own width.
    const int width = int(std::ceil(laidOut(*document(), -1).width())) + 2 * frameWidth() + 1;
    return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

void WrappingText::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // An ignored key goes on to the parent, so a dialog can still accept or close while the
        // text has the focus.
        event->ignore();
        return;
    default:
        QTextEdit::keyPressEvent(event);
    }
}

void WrappingText::resizeEvent(QResizeEvent *event)
{
    // The base class wraps the text first. A new layout is then requested only if the height is
    // off, so a fitting size brings no further resizes.
    QTextEdit::resizeEvent(event);
    // A new width wraps the lines anew; the window sizes itself to them.
    if (heightForWidth(width()) != height())
        updateGeometry();
}

} // namespace vantrel
