/*
 * Paints a rounded, translucent background, looking the colour up at each paint so that no stale
 * colour is kept.
 */
#include "ui/TintedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrel {

TintedPanel::TintedPanel(QPalette::ColorRole tint, qreal opacity, QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
    , m_opacity(opacity)
{ }

void TintedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(m_tint);
    // Replaces the palette colour's own alpha.
    fill.setAlphaF(m_opacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, fill);
}

} // namespace vantrel
