#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace vantrel {

// The installer's own symbols, drawn rather than loaded: the bolt beside the
// product's name (also the application's icon) and the check mark of a
// finished installation.
class InstallerSymbols
{
public:
    // A filled lightning bolt inside `box`, kept in its proportions.
    static void paintBolt(QPainter &painter, const QRectF &box, const QColor &color);
    // A filled circle with a check mark cut out of it.
    static void paintCheckmark(QPainter &painter, const QRectF &box, const QColor &color);

    // The symbols as pixmaps of `size` logical pixels at the screen's scale.
    static QPixmap bolt(int size, const QColor &color, qreal scale);
    static QPixmap checkmark(int size, const QColor &color, qreal scale);

    // The application's icon: the bolt on a rounded square, `size` pixels.
    static QImage applicationIcon(int size);
};

} // namespace vantrel
