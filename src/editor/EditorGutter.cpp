/*
 * Draws line numbers and fold markers beside the editor's text and turns clicks on the markers
 * into folds. Painting records a rectangle and a fold region for each marker it draws, and a mouse
 * press searches that record, so a click can only reach what the last painting left. Lines, folds
 * and structure are read afresh from the view and its document at each painting.
 */
#include "editor/EditorGutter.h"

#include "editor/VantrelTextView.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLineIndex.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>

namespace vantrel {

EditorGutter::EditorGutter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("editorGutter"));
    setFixedWidth(lineNumbersWidth);
}

VantrelTextView *EditorGutter::editor() const
{
    return m_editor;
}

// Null detaches the gutter: the next painting only fills the background, and clicks do nothing.
void EditorGutter::setEditor(VantrelTextView *editor)
{
    m_editor = editor;
    if (editor)
        editor->setGutter(this);
    update();
}

void EditorGutter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.fillRect(rect(), palette().window());
    // Emptied before the early return, so markers of a former editor or document can't be clicked.
    m_foldTargets.clear();
    VantrelTextView *editor = m_editor;
    if (!editor || !editor->document())
        return;
    RecoveryBuffer *buffer = editor->document();

    QFont numberFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    numberFont.setPointSizeF(11);
    QFont markerFont = font();
    markerFont.setPointSizeF(10);
    const QColor numberColor = palette().color(QPalette::PlaceholderText);
    const QColor accent = palette().color(QPalette::Highlight);
    // A structure made for another generation of the text may hold stale positions, so no unfolded
    // marker is taken from it.
    const bool structureCurrent = buffer->structureGeneration() == buffer->generation();
    const EditorLineIndex &lines = buffer->lines();
    const qsizetype textLength = editor->textLength();
    // Document y to gutter y: through the view's viewport.
    const double shift = mapFromGlobal(editor->viewport()->mapToGlobal(QPointF(0, 0))).y()
        + editor->contentOrigin().y();

    editor->enumerateFragments(
        editor->viewportRange().location, [&](const EditorLineFragment &fragment) {
            if (fragment.hidden)
                return true;
            const double top = fragment.frame.top() + shift;
            if (top > height())
                return false;
            const qsizetype start = fragment.range.location;
            // A folded body is looked up where the next line starts; for the last line that is the
            // end of the text.
            const qsizetype nextStart = fragment.line + 1 < lines.count()
                ? lines.starts.at(fragment.line + 1)
                : textLength;
            std::optional<FoldTarget> target;
            const QRectF targetRect(0, top, 20, qMax(fragment.frame.height(), 16.0));
            // Folds are asked first and without the generation check, so a folded block can still
            // be opened while the structure is out of date.
            if (const auto folded = editor->folding().foldedRange(nextStart)) {
                target = FoldTarget {targetRect, EditorFoldRegion {start, *folded}, true};
            } else if (structureCurrent) {
                if (const auto region = buffer->structure().fold(start))
                    target = FoldTarget {targetRect, *region, false};
            }
            if (target) {
                m_foldTargets.append(*target);
                painter.setFont(markerFont);
                painter.setPen(accent);
                painter.drawText(QRectF(4, top, 16, editor->lineSpacing()),
                    Qt::AlignLeft | Qt::AlignTop,
                    target->folded ? QStringLiteral("\u25B6") : QStringLiteral("\u25BC"));
            }
            painter.setFont(numberFont);
            painter.setPen(numberColor);
            // Line indexes count from zero, so index 0 is drawn as 1.
            painter.drawText(QRectF(0, top, width() - 10, editor->lineSpacing()),
                Qt::AlignRight | Qt::AlignTop, QString::number(fragment.line + 1));
            return true;
        });
}

void EditorGutter::mousePressEvent(QMouseEvent *event)
{
    VantrelTextView *editor = m_editor;
    if (!editor || editor->hasMarkedText())
        return;
    const QPointF point = event->position();
    const auto target = std::find_if(m_foldTargets.cbegin(), m_foldTargets.cend(),
        [&](const FoldTarget &candidate) { return candidate.rect.contains(point); });
    if (target == m_foldTargets.cend())
        return;
    // Copied because the calls below may lead to a painting, which clears the list the iterator
    // points into.
    const FoldTarget chosen = *target;
    editor->setFocus(Qt::MouseFocusReason);
    editor->endSnippet();
    if (!chosen.folded) {
        editor->folding().foldBlock(chosen.region.header, chosen.region.body);
        return;
    }
    // Unfolding sets the whole list again without this one body, so the other folds stay.
    QList<TextRange> remaining;
    for (const TextRange &range : editor->folding().foldedRanges()) {
        if (range != chosen.region.body)
            remaining.append(range);
    }
    editor->folding().setFoldedRanges(remaining, true);
}

} // namespace vantrel
