/*
 * Builds dividers, opens menus under buttons and escapes menu titles.
 */
#include "window/WindowStyle.h"

#include <QFrame>
#include <QMenu>
#include <QToolButton>

namespace vantrel {

QFrame *makeDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void attachPopupMenu(QToolButton &button, QMenu &menu)
{
    // With the menu as context, destroying either object ends the connection before its reference
    // goes stale.
    QObject::connect(&button, &QToolButton::clicked, &menu,
        [&button, &menu] { menu.popup(button.mapToGlobal(QPoint(0, button.height()))); });
}

QString menuItemText(QString text)
{
    // "R&D" becomes "R&&D", which Qt draws as "R&D".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace vantrel
