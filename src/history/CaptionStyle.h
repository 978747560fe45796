#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace vantrel {

// The small text of status lines and explanations.
inline QFont captionFont(const QFont &base)
{
    QFont caption = base;
    caption.setPointSizeF(base.pointSizeF() * 0.85);
    return caption;
}

// Text that stays in the background.
inline QColor secondaryTextColor(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

// What asks for the user's attention without being a failure.
inline QColor warningTextColor()
{
    return QColor(0xFF, 0x95, 0x00);
}

// Sets the colour of `widget`'s text.
inline void setTextColor(QWidget &widget, const QColor &color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

} // namespace vantrel
