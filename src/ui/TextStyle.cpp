/*
 * Makes the fonts and labels for small text, secondary text and errors. The labels build on each
 * other: errorLine starts from textLine, which starts from wrappingLabel, so plain text and word
 * wrap hold for all three. styleErrorCaption instead restyles a label that already exists.
 */
#include "ui/TextStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>

namespace vantrel {

QFont scaledFont(const QFont &base, qreal factor)
{
    QFont font = base;
    // Fractional points are kept: 10 points at 0.85 give 8.5.
    font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

QFont monospacedCaptionFont(const QFont &base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * kCaptionScale);
    return font;
}

QLabel *wrappingLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and text resembling HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *textLine(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    QLabel *label = wrappingLabel(text, parent);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        const QColor dimmed = secondaryTextColor(palette);
        // The disabled group is left alone, so a disabled label still greys.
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

void styleErrorCaption(QLabel &label)
{
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = label.palette();
    // Without a group the colour goes to all three, disabled included.
    red.setColor(QPalette::WindowText, Qt::red);
    label.setPalette(red);
    // Scales the label's current font, so a second call would shrink it again.
    label.setFont(captionFont(label.font()));
}

} // namespace vantrel
