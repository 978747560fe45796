#pragma once

#include "ui/TextStyle.h"

#include <QLabel>

namespace vantrel {

// The plain, wrapping texts of the tool views: a caption in the secondary
// colour (help, notices, detail lines) and a selectable failure in red.

inline QLabel *toolCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont(label->font()));
    setTextColor(*label, secondaryTextColor(label->palette()));
    return label;
}

inline QLabel *toolErrorLine(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(*label, Qt::red);
    return label;
}

} // namespace vantrel
