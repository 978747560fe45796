#pragma once

#include <QPalette>
#include <QWidget>

namespace vantrel {

// A panel behind a notice or a row: a rounded wash of one of the palette's
// colours at a low opacity, so that it follows the theme.
class TintedPanel : public QWidget
{
public:
    TintedPanel(QPalette::ColorRole tint, qreal opacity, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPalette::ColorRole m_tint;
    qreal m_opacity;
};

} // namespace vantrel
