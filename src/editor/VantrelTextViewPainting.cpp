#include "editor/VantrelTextView.h"

#include "registry/RecoveryBuffer.h"

#include <QPaintEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace vantrel {

// Comments take the palette's placeholder colour; the other kinds the
// system's red, purple, blue and teal in their light or dark form, chosen by
// the lightness of the text background, so any palette stays readable.
QColor VantrelTextView::syntaxColor(EditorSyntaxToken::Kind kind, const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
    switch (kind) {
    case EditorSyntaxToken::comment:
        return palette.color(QPalette::PlaceholderText);
    case EditorSyntaxToken::string:
        return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
    case EditorSyntaxToken::keyword:
        return dark ? QColor(0xbf, 0x5a, 0xf2) : QColor(0xaf, 0x52, 0xde);
    case EditorSyntaxToken::number:
        return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
    case EditorSyntaxToken::markup:
        return dark ? QColor(0x40, 0xc8, 0xe0) : QColor(0x30, 0xb0, 0xc7);
    }
    return {};
}

void VantrelTextView::setFindHighlight(const QString &pattern, Qt::CaseSensitivity sensitivity)
{
    if (pattern == m_findPattern && sensitivity == m_findSensitivity)
        return;
    m_findPattern = pattern;
    m_findSensitivity = sensitivity;
    updateViewport();
}

// ---- Painting

void VantrelTextView::paintEvent(QPaintEvent *event)
{
    if (!m_rendering)
        m_viewportDirty = false;
    QPainter painter(viewport());
    paintArea(painter, event->rect());
}

// The viewport's drawing of `asked` (in its coordinates), whether by its
// paint event or straight into the rows a keystroke sends early.
void VantrelTextView::paintArea(QPainter &painter, const QRect &asked)
{
    if (m_heightsWaiting) {
        rebuildWaitingHeights();
        updateScrollBars();
    }
    painter.fillRect(asked, palette().base());
    if (!m_document)
        return;
    // Lines not measured yet that show are measured first.
    const double totalBefore = lineHeights().total();
    const bool measured = measureVisibleLines();
    const double top = visibleTop();
    const double bottom = top + viewport()->height();

    // Lay out the visible blocks first: exact heights may move later ones.
    for (std::optional<TextBlock> block = blockAt(top); block && block->top < bottom;
         block = nextBlock(*block, true)) {
        if (block->height > 0)
            layoutFor(*block);
    }
    updateScrollBars();
    // Only the rows asked for are drawn. Should laying out have moved rows
    // outside them, the whole view follows at once.
    if ((measured || lineHeights().total() != totalBefore) && asked != viewport()->rect())
        updateViewport();
    const double paintTop = top + asked.top();
    const double paintBottom = top + asked.bottom() + 1;

    const QPointF origin = contentOrigin();
    const QColor highlight = palette().highlight().color().lighter(160);
    QColor extraHighlight = palette().highlight().color();
    extraHighlight.setAlphaF(0.35f);
    const QColor accent = palette().highlight().color();
    const QColor findHighlight(255, 200, 0, 110);
    const bool showCarets = hasFocus() || !isActiveWindow();
    const bool composing = hasMarkedText();
    const qsizetype primary = selectedRange().location;
    for (std::optional<TextBlock> block = blockAt(paintTop); block && block->top < paintBottom;
         block = nextBlock(*block, true)) {
        if (block->height == 0)
            continue;
        QTextLayout *layout = layoutFor(*block);
        const qsizetype start = block->start;
        const qsizetype end = block->end;
        const QPointF position = origin + QPointF(0, block->top);

        // The primary selection is drawn like the platform's own; the others
        // as overlays: translucent fills and accent-coloured carets.
        QList<QTextLayout::FormatRange> selectionFormats;
        // Matches of the find bar, under the selections.
        if (!m_findPattern.isEmpty()) {
            // A match may begin in the piece before or end in the next one:
            // the search reaches that far and keeps the part in this block.
            const qsizetype reach = m_findPattern.size() - 1;
            const qsizetype from = qMax<qsizetype>(0, start - reach);
            const QString around = textMid(from, end + reach - from);
            for (qsizetype at = around.indexOf(m_findPattern, 0, m_findSensitivity); at >= 0;
                 at = around.indexOf(m_findPattern, at + m_findPattern.size(), m_findSensitivity)) {
                const qsizetype matchStart = qMax(from + at, start);
                const qsizetype matchEnd = qMin(from + at + m_findPattern.size(), end);
                if (matchEnd <= matchStart)
                    continue;
                QTextLayout::FormatRange range;
                range.start = int(matchStart - start);
                range.length = int(matchEnd - matchStart);
                range.format.setBackground(findHighlight);
                selectionFormats.append(range);
            }
        }
        QList<std::pair<qsizetype, bool>> carets; // offset in the block, primary
        auto selection = std::lower_bound(m_selections.cbegin(), m_selections.cend(), start,
            [](const TextRange &range, qsizetype value) { return range.end() < value; });
        for (; selection != m_selections.cend() && selection->location <= end; ++selection) {
            const bool isPrimary = selection == m_selections.cbegin();
            if (selection->isEmpty()) {
                if (block->holds(selection->location))
                    carets.append({selection->location - start, isPrimary});
                continue;
            }
            const qsizetype from = qMax(selection->location, start);
            const qsizetype to = qMin(selection->end(), end);
            if (to <= from)
                continue;
            QTextLayout::FormatRange range;
            range.start = int(from - start);
            range.length = int(to - from);
            range.format.setBackground(isPrimary ? highlight : extraHighlight);
            selectionFormats.append(range);
        }
        // Rows outside the repainted area are not drawn at all.
        layout->draw(&painter, position, selectionFormats, QRectF(asked));
        if (!showCarets)
            continue;
        for (const auto &[caret, isPrimary] : std::as_const(carets)) {
            int at = int(caret);
            // Inside a composition the caret is the input method's, and text
            // after the composition is shifted by the marked text.
            if (composing && start + caret == primary)
                at += int(m_markedCursor);
            else if (composing && start + caret > primary && block->holds(primary))
                at += int(m_markedText.size());
            if (isPrimary) {
                layout->drawCursor(&painter, position, at, 2);
                continue;
            }
            const QTextLine textLine = layout->lineForTextPosition(at);
            if (!textLine.isValid())
                continue;
            const QPointF corner = position + QPointF(textLine.cursorToX(at), textLine.y());
            painter.fillRect(QRectF(corner, QSizeF(2, qMax(m_lineSpacing, 14.0))), accent);
        }
    }
    drawBracketOutlines(painter);
    if (m_options.whitespace)
        drawWhitespaceMarkers(painter);
}

// Outlines of the bracket pair at the caret, one unit wider on either side.
void VantrelTextView::drawBracketOutlines(QPainter &painter) const
{
    if (m_matchingBrackets.isEmpty())
        return;
    const TextRange visible = viewportRange();
    const QRectF bounds = viewport()->rect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().highlight().color(), 1));
    painter.setBrush(Qt::NoBrush);
    for (const TextRange &bracket : m_matchingBrackets) {
        if (bracket.location > visible.end() || bracket.end() < visible.location)
            continue;
        for (const QRectF &segment : segmentRects(bracket)) {
            const QRectF outline = segment.adjusted(-1, 0, 1, 0);
            if (outline.intersects(bounds))
                painter.drawRoundedRect(outline, 2, 2);
        }
    }
    painter.restore();
}

// Markers for the whitespace in view, drawn at each unit's place in its
// visual line; the examined units and the markers are bounded, however long
// the lines in view.
void VantrelTextView::drawWhitespaceMarkers(QPainter &painter)
{
    // A copy of the examined units, and the one before them that tells a
    // CR LF pair: the text's gap stays where the typing goes on.
    const TextRange visible = viewportRange();
    const qsizetype from = qMax<qsizetype>(0, visible.location - 1);
    const qsizetype to
        = qMin(textLength(), visible.location + qMin(visible.length, whitespaceUnitLimit));
    QList<EditorWhitespaceMarker> markers
        = whitespaceMarkers(textMid(from, qMax<qsizetype>(0, to - from)),
            TextRange {visible.location - from, visible.length});
    if (markers.isEmpty())
        return;
    for (EditorWhitespaceMarker &each : markers)
        each.offset += from;
    QColor colour = palette().color(QPalette::Text);
    colour.setAlphaF(0.3f);
    painter.save();
    painter.setFont(m_font);
    painter.setPen(colour);
    const QFontMetricsF metrics(m_font);
    const double top = visibleTop();
    const double bottom = top + viewport()->height();
    const QPointF origin = contentOrigin();
    auto marker = markers.cbegin();
    for (std::optional<TextBlock> block = blockAt(top);
         block && block->top < bottom && marker != markers.cend();
         block = nextBlock(*block, true)) {
        // Markers of hidden text and of units before this block are passed over.
        while (marker != markers.cend() && marker->offset < block->start)
            ++marker;
        if (block->height == 0)
            continue;
        QTextLayout *layout = layoutFor(*block);
        // The line break after a line's last piece is marked at the line's end.
        const qsizetype limit = block->last ? block->end + 1 : block->end;
        for (; marker != markers.cend() && marker->offset < limit; ++marker) {
            const int at = int(qMin(marker->offset, block->end) - block->start);
            const QTextLine textLine = layout->lineForTextPosition(at);
            if (!textLine.isValid())
                continue;
            const QPointF corner
                = origin + QPointF(textLine.cursorToX(at), block->top + textLine.y());
            painter.drawText(corner + QPointF(0, metrics.ascent()), QString(marker->glyph));
        }
    }
    painter.restore();
}

// ---- What to repaint

void VantrelTextView::updateRows(double top, double bottom)
{
    const double shown = visibleTop();
    // Other carets are drawn at least 14 pixels tall.
    bottom += qMax(0.0, 14 - m_lineSpacing);
    const QRect rows(
        0, int(std::floor(top - shown)), viewport()->width(), int(std::ceil(bottom - top)) + 1);
    const QRect visible = rows.intersected(viewport()->rect());
    if (visible.isEmpty())
        return;
    if (m_collectingRows)
        m_changedRows |= visible;
    else
        m_viewportDirty = true;
    viewport()->update(visible);
}

void VantrelTextView::updateViewport()
{
    if (m_collectingRows)
        m_wholeViewport = true;
    else
        m_viewportDirty = true;
    viewport()->update();
}

void VantrelTextView::updateSelectionRows(const QList<TextRange> &selections)
{
    // Before the heights are estimated nothing was drawn, and all is drawn
    // once they are.
    if (!m_document || selections.isEmpty() || m_heightsWaiting)
        return;
    // The selections that touch the lines in view; many of them: everything.
    const TextRange shown = viewportRange();
    auto selection = std::lower_bound(selections.cbegin(), selections.cend(), shown.location,
        [](const TextRange &range, qsizetype value) { return range.end() < value; });
    const qsizetype length = textLength();
    for (int counted = 0; selection != selections.cend() && selection->location <= shown.end();
         ++selection, ++counted) {
        if (counted == 256)
            return updateViewport();
        const qsizetype from
            = qBound<qsizetype>(0, qMax(selection->location, shown.location), length);
        const qsizetype to = qBound<qsizetype>(from, qMin(selection->end(), shown.end()), length);
        const TextBlock first = blockForOffset(from);
        const TextBlock last = to == from ? first : blockForOffset(to);
        updateRows(rowsAround(first, from).first, rowsAround(last, to).second);
    }
}

} // namespace vantrel
