#pragma once

#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QImage;
class QPainter;
class QWidget;

namespace vantrel {

// Puts the pixels a keystroke changed on the screen at once, ahead of the
// window's own repaint. On X11 the toolkit's backing store waits for the
// server before it paints over pixels it sent last (a round trip that queues
// behind whatever else the server is doing); this sends the changed rows from
// shared memory of its own, rendered the way the repaint renders them, and
// never waits. The normal repaint still follows with the same pixels, so the
// window's backing store stays whole. Where it cannot (another platform, a
// scaled, translucent or OpenGL window, a large area, every buffer still
// being read) it presents nothing and the normal repaint does it all.
// Main thread only.
class ImmediatePresenter
{
public:
    static constexpr int slotCount = 3;
    static constexpr int slotBytes = 4 * 1024 * 1024;

    // The shared-memory slots: the next image goes to the first slot that no
    // put still reads, so that keystrokes keep drawing into the same memory,
    // whose pages are made and cached already.
    class Slots
    {
    public:
        // `finished(marker)` answers whether the server has got past the put
        // marked by that request sequence.
        std::optional<int> take(const std::function<bool(unsigned)> &finished);
        void markBusy(int slot, unsigned marker);

    private:
        std::array<std::optional<unsigned>, slotCount> m_markers;
    };

    // Whether a rectangle in window coordinates can go out directly from a
    // window of that size and device pixel ratio: a non-empty part of the
    // window at scale 1 whose pixels fit one slot.
    static bool presentable(const QRect &rect, const QSize &window, double ratio);

    // How a widget draws an area of itself (in its own coordinates) with a
    // painter set up as its paint event's is: every pixel of the area, its
    // background included, exactly as its paint event does.
    using Painting = std::function<void(QPainter &painter, const QRect &area)>;
    // Lets `render` draw rows of `widget` with `painting` straight into the
    // image, without the toolkit's paint event and its walk through the
    // widgets, when nothing else is drawn over them. Kept as long as the
    // widget lives; an empty function takes it back.
    static void setPainting(QWidget *widget, Painting painting);

    // Draws `rect` of `widget` (in its own coordinates) into `image`, of the
    // rectangle's size, as the window's repaint draws it: with the window
    // background and every widget over it.
    static void render(QWidget *widget, const QRect &rect, QImage &image);

    static ImmediatePresenter &shared();
    ~ImmediatePresenter();

    // Asks the server for the shared memory, and for the root and depth of
    // the widget's window when one is given, and maps the memory once the
    // server has made it, ahead of the first keystroke.
    void prepare(QWidget *widget = nullptr);
    // Renders `rect` of `widget` (in its own coordinates) with everything
    // drawn over it and sends it to the server; false when nothing was sent.
    bool present(QWidget *widget, const QRect &rect);
    // Moves the pixels shown in `rect` of `widget` (in its own coordinates)
    // by `dy` rows on the screen, within the rectangle; false when nothing
    // was moved. The request leaves with the next present (or the window's
    // next repaint). Only sound when the screen shows the widget's last
    // paint.
    bool scroll(QWidget *widget, const QRect &rect, int dy);
    // Once a keystroke's rows went out, gives the processor up for a moment
    // when something else waits for it. The server's write of the key wakes
    // this thread on the server's own processor, and the rest of the key's
    // work (the window's repaint, status texts) would keep the server from
    // taking the rows until this thread sleeps or its time is up; yielding
    // lets the server draw them first. Nothing happens when nothing was sent
    // since the last call.
    void handOver();

private:
    ImmediatePresenter();
    void setUp();
    void finishSetUp(int attempt);
    bool ready();

    struct Connection;
    std::unique_ptr<Connection> m_x11;
};

} // namespace vantrel
