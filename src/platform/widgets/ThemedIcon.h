#pragma once

#include <QIcon>
#include <QStyle>

class QAbstractButton;
class QWidget;

namespace vantrel {

// The icon theme's icon of that name or, where the theme has none (a plain
// desktop often has no theme at all), the style's standard icon: never a
// blank space where a symbol belongs.
QIcon themedIcon(
    const QString &name, QStyle::StandardPixmap fallback, const QWidget *widget = nullptr);

// The icon theme's icon of that name, else `fallback` (one drawn here).
QIcon themedIcon(const QString &name, const QIcon &fallback);

// A button whose symbol no standard icon stands in for ("more", "add", a
// side pane): the theme's icon when there is one, else `word` in its place.
// Any style icon would leave such a button unlabelled.
void setThemedSymbolOrWord(QAbstractButton &button, const QString &name, const QString &word);

} // namespace vantrel
