/*
 * Draws the installer's bolt, check mark and application icon as vector shapes, so they stay sharp
 * at any size. The two paint functions fit a shape into the largest centred square of a box; the
 * pixmap and icon functions prepare a transparent surface and call them.
 */
#include "installer/InstallerSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace vantrel {

namespace {

// The bolt's outline in a unit square, clockwise from its top.
const QPolygonF &boltOutline()
{
    static const QPolygonF outline {QPointF(0.62, 0.0), QPointF(0.14, 0.58), QPointF(0.45, 0.58),
        QPointF(0.36, 1.0), QPointF(0.86, 0.40), QPointF(0.55, 0.40), QPointF(0.64, 0.0)};
    return outline;
}

QPixmap paintedPixmap(int size, qreal scale, const std::function<void(QPainter &)> &paint)
{
    // The pixmap holds device pixels while painting stays in logical ones: size 30 at scale 2
    // gives 60 by 60 pixels, still addressed as 0 to 30.
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return pixmap;
}

} // namespace

void InstallerSymbols::paintBolt(QPainter &painter, const QRectF &box, const QColor &color)
{
    // The shorter side sets the size: a box of 40 by 30 gives a side of 30, starting 5 from the
    // left.
    const qreal side = qMin(box.width(), box.height());
    const QPointF origin = box.center() - QPointF(side / 2, side / 2);
    QPolygonF outline;
    for (const QPointF &point : boltOutline())
        outline.append(origin + point * side);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(outline);
    painter.restore();
}

void InstallerSymbols::paintCheckmark(QPainter &painter, const QRectF &box, const QColor &color)
{
    const qreal side = qMin(box.width(), box.height());
    const QRectF circle(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    QPainterPath tick;
    tick.moveTo(circle.topLeft() + QPointF(0.27, 0.52) * side);
    tick.lineTo(circle.topLeft() + QPointF(0.44, 0.69) * side);
    tick.lineTo(circle.topLeft() + QPointF(0.74, 0.35) * side);
    QPainterPathStroker stroker;
    stroker.setWidth(side * 0.11);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath disc;
    disc.addEllipse(circle);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The tick is turned into an outline and subtracted from the disc, so whatever lies behind the
    // symbol shows through it.
    painter.drawPath(disc.subtracted(stroker.createStroke(tick)));
    painter.restore();
}

QPixmap InstallerSymbols::bolt(int size, const QColor &color, qreal scale)
{
    return paintedPixmap(size, scale,
        [&](QPainter &painter) { paintBolt(painter, QRectF(0, 0, size, size), color); });
}

QPixmap InstallerSymbols::checkmark(int size, const QColor &color, qreal scale)
{
    return paintedPixmap(size, scale,
        [&](QPainter &painter) { paintCheckmark(painter, QRectF(0, 0, size, size), color); });
}

QImage InstallerSymbols::applicationIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x2a, 0x3a));
    painter.drawRoundedRect(square, size * 0.2, size * 0.2);
    // For size 100 the square runs from 4 to 96, which leaves the bolt a box of 56 by 60 and thus
    // a side of 56.
    paintBolt(painter, square.adjusted(size * 0.18, size * 0.16, -size * 0.18, -size * 0.16),
        QColor(0xf5, 0xb8, 0x2e));
    return image;
}

} // namespace vantrel
