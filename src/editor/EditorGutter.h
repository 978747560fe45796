#pragma once

#include "text/EditorStructure.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace vantrel {

class VantrelTextView;

// The narrow strip left of the editor text view: the number of every visible
// line and a fold marker beside every line that starts a foldable region
// ("▼") or a folded one ("▶"); a click on a marker folds or unfolds. Drawing
// visits only the lines from the top of the viewport to the first one below
// the strip, so its cost follows the visible lines.
class EditorGutter : public QWidget
{
    Q_OBJECT

public:
    // A clickable marker found by the last drawing, in the gutter's coordinates.
    struct FoldTarget
    {
        QRectF rect;
        EditorFoldRegion region;
        bool folded = false;
    };

    static constexpr int lineNumbersWidth = 72;

    explicit EditorGutter(QWidget *parent = nullptr);

    VantrelTextView *editor() const;
    // The gutter never keeps the view alive.
    void setEditor(VantrelTextView *editor);

    const QList<FoldTarget> &foldTargets() const { return m_foldTargets; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<VantrelTextView> m_editor;
    QList<FoldTarget> m_foldTargets;
};

} // namespace vantrel
