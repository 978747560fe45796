/*
 * Builds the search window's labels: each starts from its default font, is scaled by a factor and
 * is coloured by tone.
 */
#include "searchwindow/SearchWindowStyle.h"

#include <QLabel>

namespace vantrel {

QLabel *searchLabel(const QString &objectName, double scale, SearchTextTone tone, QWidget *parent)
{
    auto *label = new QLabel(parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    // Primary needs no branch, as a label already draws in WindowText; secondary switches the
    // role, warning recolours it.
    if (tone == SearchTextTone::secondary) {
        label->setForegroundRole(QPalette::PlaceholderText);
    } else if (tone == SearchTextTone::warning) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, kSearchWarningColor);
        label->setPalette(palette);
    }
    return label;
}

} // namespace vantrel
