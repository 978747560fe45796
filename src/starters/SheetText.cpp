#include "starters/SheetText.h"

#include <QLabel>
#include <QPalette>

namespace vantrel {

QFont scaledFont(const QFont &base, qreal factor)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

QLabel *textLine(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        const QColor dimmed = palette.color(QPalette::PlaceholderText);
        palette.setColor(QPalette::Active, QPalette::WindowText, dimmed);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, dimmed);
        label->setPalette(palette);
    }
    return label;
}

QLabel *errorLine(const QFont &font, QWidget *parent)
{
    QLabel *label = textLine(QString(), font, false, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = label->palette();
    red.setColor(QPalette::Active, QPalette::WindowText, QColor(0xD7, 0x00, 0x15));
    red.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0xD7, 0x00, 0x15));
    label->setPalette(red);
    return label;
}

} // namespace vantrel
