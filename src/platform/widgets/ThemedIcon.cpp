/*
 * Looks a name up in the icon theme and, when that gives a null icon, falls back to a standard
 * icon, the caller's icon or a word.
 */
#include "platform/widgets/ThemedIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace vantrel {

QIcon themedIcon(const QString &name, QStyle::StandardPixmap fallback, const QWidget *widget)
{
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        return themed;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    return style->standardIcon(fallback, nullptr, widget);
}

QIcon themedIcon(const QString &name, const QIcon &fallback)
{
    const QIcon themed = QIcon::fromTheme(name);
    return themed.isNull() ? fallback : themed;
}

void setThemedSymbolOrWord(QAbstractButton &button, const QString &name, const QString &word)
{
    const QIcon themed = QIcon::fromTheme(name);
    // The null icon is set as well, so a symbol set earlier does not stay beside the word.
    button.setIcon(themed);
    button.setText(themed.isNull() ? word : QString());
}

} // namespace vantrel
