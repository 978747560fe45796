#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

class QLabel;

namespace vantrel {

// The look every window shares: the caption size, the secondary and warning
// colours, wrapping labels and the error line.

// The size of the small text of status lines and explanations, as a share of
// the body text's.
inline constexpr double kCaptionScale = 0.85;

// `base` at `factor` times its point size.
QFont scaledFont(const QFont &base, qreal factor);

// The small text of status lines and explanations.
inline QFont captionFont(const QFont &base)
{
    return scaledFont(base, kCaptionScale);
}

// The system's fixed-width font at the caption size of `base`.
QFont monospacedCaptionFont(const QFont &base);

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

// A plain text that wraps between words.
QLabel *wrappingLabel(const QString &text, QWidget *parent);

// A wrapping line of plain text in `font`; `secondary` keeps it in the
// background (disabled, it greys like every other text of its window).
QLabel *textLine(const QString &text, const QFont &font, bool secondary, QWidget *parent);

// A selectable line in `font` for a failure's description, in red.
QLabel *errorLine(const QFont &font, QWidget *parent);

// A failure message shown in place: verbatim text in red, a caption font,
// selectable so that it can be copied.
void styleErrorCaption(QLabel &label);

} // namespace vantrel
