/*
 * Draws a label's text cut to the width inside its frame and margin. Painting and the tooltip
 * check both go through shownText, so they use the same measure of what fits.
 */
#include "platform/widgets/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

namespace vantrel {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    // Keeps text that looks like markup from being taken as rich text, since the painting here
    // draws the characters as they are.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a few characters and the ellipsis.
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("Www\u2026"));
    // A text shorter than the sample asks for no more than its own width.
    return {std::min(few, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height()};
}

QString ElidedLabel::shownText() const
{
    const QRect box
        = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    return fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect box
        = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    style()->drawItemText(&painter, box, int(alignment()) | Qt::TextSingleLine, palette(),
        isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    const bool cut = shownText() != text();
    // Tooltips detect rich text by themselves, so the text is escaped to show literally; an empty
    // string removes the tooltip once everything fits.
    setToolTip(cut ? Qt::convertFromPlainText(text(), Qt::WhiteSpaceNoWrap) : QString());
}

} // namespace vantrel
