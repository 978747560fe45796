/*
 * Paints one document row of the library sidebar: a page symbol in the highlight colour and, for
 * the selected document, a tinted background. The base class gets the title and the measurements
 * and calls back for the background and the symbol. Selection is read from the row data given at
 * construction; LibraryNavigator replaces the buttons when that data changes.
 */
#include "sidebar/LibraryNavigator.h"

#include "platform/ShownText.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrel {

namespace {

constexpr int kDocumentSymbolSide = 14;
constexpr int kDocumentRowPaddingX = 5;
constexpr int kDocumentRowPaddingY = 4;
constexpr int kDocumentSymbolGap = 6;

// A page with a folded corner and three lines of text.
void paintDocumentSymbol(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const qreal side = box.height();
    const qreal left = box.left() + side * 0.15;
    const qreal right = box.right() - side * 0.15;
    const qreal fold = side * 0.28;
    QPainterPath page;
    page.moveTo(left, box.top());
    page.lineTo(right - fold, box.top());
    page.lineTo(right, box.top() + fold);
    page.lineTo(right, box.bottom());
    page.lineTo(left, box.bottom());
    page.closeSubpath();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, side * 0.08));
    painter.drawPath(page);
    for (int i = 0; i < 3; ++i) {
        // The lines sit at 0.45, 0.62 and 0.79 of the height, which is 6.3, 8.68 and 11.06 in a
        // box 14 high.
        const qreal y = box.top() + side * (0.45 + 0.17 * i);
        painter.drawLine(QPointF(left + side * 0.15, y), QPointF(right - side * 0.15, y));
    }
}

} // namespace

LibraryDocumentRowButton::LibraryDocumentRowButton(const LibraryDocumentRow &row, QWidget *parent)
    : TwoLineRowButton(row.title,
        {kDocumentSymbolSide, kDocumentRowPaddingX, kDocumentRowPaddingY, kDocumentSymbolGap, 4},
        parent)
    , m_row(row)
{
    setObjectName(QStringLiteral("library.document"));
    setToolTip(plainToolTip(row.toolTip));
}

void LibraryDocumentRowButton::paintBackground(QPainter &painter, const QRectF &shape)
{
    if (!m_row.selected) {
        TwoLineRowButton::paintBackground(painter, shape);
        return;
    }
    QColor wash = palette().color(QPalette::Highlight);
    // At 15 percent opacity the sidebar's own background still shows through the highlight colour.
    wash.setAlphaF(0.15);
    QPainterPath path;
    path.addRoundedRect(shape, 4, 4);
    painter.fillPath(path, wash);
}

void LibraryDocumentRowButton::paintSymbol(QPainter &painter, const QRectF &box)
{
    paintDocumentSymbol(painter, box, palette().color(QPalette::Highlight));
}

} // namespace vantrel
