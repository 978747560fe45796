#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

namespace vantrel {

// The icon theme's icon of that name or, where the theme has none (a plain
// desktop often has no theme at all), the style's standard icon: never a
// blank space where a symbol belongs.
QIcon themedIcon(
    const QString &name, QStyle::StandardPixmap fallback, const QWidget *widget = nullptr);

} // namespace vantrel
