/*
 * Lays out and paints a row whose height depends on its width. Measuring and painting both go
 * through textWidth and nameLines, so the height reserved fits the lines drawn. Each paint lays
 * down the background, then the subclass's symbol, then the name, so the text ends up on top.
 */
#include "ui/TwoLineRowButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace vantrel {

TwoLineRowButton::TwoLineRowButton(const QString &name, Metrics metrics, QWidget *parent)
    : QAbstractButton(parent)
    , m_name(name)
    , m_metrics(metrics)
{
    // An ampersand in a name is shown, not taken as a mnemonic.
    setText(QString(name).replace(u'&', QStringLiteral("&&")));
    // Set from the raw name, so the doubled ampersands of the button text are not read out.
    setAccessibleName(name);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int TwoLineRowButton::textWidth(int rowWidth) const
{
    // With a row of 180, paddingX 8, a symbol of 16 and a gap of 6, 142 remain. The floor of 1
    // keeps the width positive in a very narrow row.
    return qMax(1, rowWidth - 2 * m_metrics.paddingX - m_metrics.symbolSide - m_metrics.gap);
}

QStringList TwoLineRowButton::nameLines(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    QTextLayout layout(m_name, font());
    QTextOption option;
    // A single word wider than the row is broken inside rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest of the name, elided.
            lines.append(metrics.elidedText(m_name.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(m_name.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    // Callers can count on at least one line, even for an empty name.
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int TwoLineRowButton::heightForWidth(int width) const
{
    const int lines = int(nameLines(textWidth(width)).size());
    // The taller of symbol and text decides: two lines of 17 beside a symbol of 16, with paddingY
    // 4, give 34 + 8 = 42.
    return qMax(m_metrics.symbolSide, lines * fontMetrics().lineSpacing()) + 2 * m_metrics.paddingY;
}

QSize TwoLineRowButton::sizeHint() const
{
    const int width = 180;
    return {width, heightForWidth(width)};
}

void TwoLineRowButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    QAbstractButton::enterEvent(event);
    // The hover flag is only read while painting, so a change needs a repaint to show.
    update();
}

void TwoLineRowButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    QAbstractButton::leaveEvent(event);
    update();
}

void TwoLineRowButton::paintBackground(QPainter &painter, const QRectF &shape)
{
    if (!m_hovered && !isDown() && !hasFocus())
        return;
    QColor wash = palette().color(QPalette::Text);
    // Pressed wins over hovered and focused, which share the fainter wash.
    wash.setAlphaF(isDown() ? 0.14 : 0.07);
    QPainterPath path;
    path.addRoundedRect(shape, m_metrics.cornerRadius, m_metrics.cornerRadius);
    painter.fillPath(path, wash);
}

void TwoLineRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter, QRectF(rect()));
    const QStringList lines = nameLines(textWidth(width()));
    const int lineHeight = fontMetrics().lineSpacing();
    // Centres the block of lines: in a height of 42, two lines of 17 start at 4.
    const int top = (height() - int(lines.size()) * lineHeight) / 2;
    const int side = m_metrics.symbolSide;
    paintSymbol(painter, QRectF(m_metrics.paddingX, (height() - side) / 2.0, side, side));
    painter.setPen(palette().color(QPalette::Text));
    const int left = m_metrics.paddingX + side + m_metrics.gap;
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(left, top + int(i) * lineHeight, textWidth(width()), lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
}

} // namespace vantrel
