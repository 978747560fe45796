#pragma once

#include "ui/TextStyle.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

// The look shared by the tools' sheets: a title, dimmed and small texts, and
// a closing row of Cancel and the default button.

inline QFont toolSheetTitleFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.5);
    font.setBold(true);
    return font;
}

inline QFont toolSheetHeadlineFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

inline void setToolSheetTextColor(QLabel *label, const QColor &color)
{
    setTextColor(*label, color);
}

// Text that stays in the background.
inline void dimToolSheetText(QLabel *label)
{
    setTextColor(*label, secondaryTextColor(label->palette()));
}

// A plain, wrapping text.
inline QLabel *toolSheetLabel(const QString &text, const char *objectName, QWidget *parent)
{
    QLabel *label = wrappingLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

// The sheet's title and its dimmed explanation, at the top of `stack`.
inline void addToolSheetHeading(QVBoxLayout *stack, QWidget *sheet, const QString &title,
    const QString &explanation, const char *prefix)
{
    const QByteArray name(prefix);
    auto *heading = toolSheetLabel(title, (name + ".title").constData(), sheet);
    heading->setFont(toolSheetTitleFont(heading->font()));
    stack->addWidget(heading);
    auto *intro = toolSheetLabel(explanation, (name + ".intro").constData(), sheet);
    dimToolSheetText(intro);
    stack->addWidget(intro);
}

// Cancel on the left, the default button on the right (Return), at the
// bottom of `stack`.
inline void addToolSheetButtons(QVBoxLayout *stack, QPushButton *cancel, QPushButton *confirm)
{
    auto *row = new QHBoxLayout;
    cancel->setAutoDefault(false);
    confirm->setDefault(true);
    confirm->setAutoDefault(true);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(confirm);
    stack->addLayout(row);
}

} // namespace vantrel
