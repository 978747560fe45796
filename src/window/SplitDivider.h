#pragma once

#include <QWidget>

#include <functional>

namespace vantrel {

// The thin, draggable divider of the window's two splits. It reports the
// press, each move (as the pointer's position in the split's coordinates)
// and the release; the split moves its sides itself.
class SplitDivider : public QWidget
{
    Q_OBJECT

public:
    // The thin style's thickness, in pixels.
    static constexpr int thickness = 1;
    static constexpr int grip = 2;

    explicit SplitDivider(QWidget *split);

    // Places the divider over `line` (thickness wide), with a wider invisible
    // grip on either side so the thin line can be grabbed.
    void place(const QRect &line);
    void setVertical(bool vertical);
    bool isVertical() const { return m_vertical; }
    bool isDragging() const { return m_dragging; }

    std::function<void()> pressed;
    std::function<void(QPoint)> moved;
    std::function<void()> released;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_vertical = true;
    bool m_dragging = false;
};

// A side of a split: a plain container whose one hosted view fills it.
QWidget *makeSplitHost(QWidget *split);
// Hosts `view` (none leaves the host empty); the view hosted before, when it
// is another one, is deleted.
void setHostedView(QWidget *host, QWidget *view);
QWidget *hostedView(QWidget *host);

} // namespace vantrel
