#include "editor/ImmediatePresenter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef VANTREL_HAS_XCB
#include <QtGui/qguiapplication_platform.h>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <system_error>
#include <thread>
#endif

namespace vantrel {

std::optional<int> ImmediatePresenter::Slots::take(const std::function<bool(unsigned)> &finished)
{
    for (int slot = 0; slot < slotCount; ++slot) {
        std::optional<unsigned> &marker = m_markers.at(slot);
        if (marker && !finished(*marker))
            continue;
        marker.reset();
        return slot;
    }
    return std::nullopt;
}

void ImmediatePresenter::Slots::markBusy(int slot, unsigned marker)
{
    m_markers.at(slot) = marker;
}

bool ImmediatePresenter::presentable(const QRect &rect, const QSize &window, double ratio)
{
    const QRect inside = rect.intersected(QRect(QPoint(0, 0), window));
    return ratio == 1.0 && inside == rect && !rect.isEmpty()
        && qint64(rect.width()) * rect.height() * 4 <= slotBytes;
}

namespace {

// Whether a widget other than `widget` and its children is shown over `rect`
// (in `widget`'s coordinates): a sibling stacked above it or above one of its
// ancestors.
bool coveredByOthers(const QWidget *widget, const QRect &rect)
{
    QRect area = rect;
    for (const QWidget *each = widget; !each->isWindow(); each = each->parentWidget()) {
        area.translate(each->pos());
        const QObjectList &siblings = each->parentWidget()->children();
        for (qsizetype k = siblings.indexOf(each) + 1; k < siblings.size(); ++k) {
            const auto *sibling = qobject_cast<const QWidget *>(siblings.at(k));
            if (sibling && !sibling->isWindow() && sibling->isVisible()
                && sibling->geometry().intersects(area))
                return true;
        }
    }
    return false;
}

// Whether a shown child of `widget` lies over `rect` (in `widget`'s coordinates).
bool coveredByChildren(const QWidget *widget, const QRect &rect)
{
    for (const QObject *child : widget->children()) {
        const auto *each = qobject_cast<const QWidget *>(child);
        if (each && !each->isWindow() && each->isVisible() && each->geometry().intersects(rect))
            return true;
    }
    return false;
}

// A widget's own drawing of its rows, held by the widget as a child.
class RowPainting : public QObject
{
public:
    RowPainting(QWidget *widget, ImmediatePresenter::Painting painting)
        : QObject(widget)
        , painting(std::move(painting))
    { }
    ImmediatePresenter::Painting painting;
};

const RowPainting *rowPainting(const QWidget *widget)
{
    for (QObject *child : widget->children()) {
        if (auto *painting = dynamic_cast<const RowPainting *>(child))
            return painting;
    }
    return nullptr;
}

} // namespace

void ImmediatePresenter::setPainting(QWidget *widget, Painting painting)
{
    delete rowPainting(widget);
    if (painting)
        new RowPainting(widget, std::move(painting));
}

void ImmediatePresenter::render(QWidget *widget, const QRect &rect, QImage &image)
{
    const bool alone = widget->autoFillBackground() && !coveredByOthers(widget, rect);
    // A widget that draws its own rows, with nothing over them, draws them
    // straight into the image, with a painter that starts as its paint
    // event's does: its pen, background, font, direction and resolution.
    const QPalette &palette = widget->palette();
    const RowPainting *own = alone ? rowPainting(widget) : nullptr;
    if (own && palette.brush(widget->backgroundRole()).isOpaque()
        && !coveredByChildren(widget, rect)) {
        image.setDotsPerMeterX(qRound(widget->logicalDpiX() / 0.0254));
        image.setDotsPerMeterY(qRound(widget->logicalDpiY() / 0.0254));
        QPainter painter(&image);
        painter.setPen(QPen(palette.brush(widget->foregroundRole()), 1));
        painter.setBackground(palette.brush(widget->backgroundRole()));
        painter.setFont(widget->font());
        painter.setLayoutDirection(widget->layoutDirection());
        painter.translate(-rect.topLeft());
        own->painting(painter, rect);
        return;
    }
    // A widget that fills its background and has nothing over the rows
    // draws them alone, without a walk through the whole window.
    if (alone) {
        widget->render(
            &image, QPoint(), QRegion(rect), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return;
    }
    QWidget *window = widget->window();
    window->render(&image, QPoint(),
        QRegion(QRect(widget->mapTo(window, rect.topLeft()), rect.size())),
        QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

#ifdef VANTREL_HAS_XCB

struct ImmediatePresenter::Connection
{
    enum class State { idle, creating, ready, failed };
    xcb_connection_t *connection = nullptr;
    State state = State::idle;
    unsigned creation = 0;
    uint32_t segment = 0;
    uchar *memory = nullptr;
    // Whether pixels of depth 24 go out as 32-bit words.
    bool wordPixels = false;
    Slots buffers;
    // The images over the slots, kept while their size stays, with the
    // painting engine each holds.
    std::array<QImage, slotCount> images;
    // The window last presented to, its root and depth once the server
    // answered, and the graphics context made on that root.
    xcb_window_t window = 0;
    std::optional<unsigned> geometry;
    xcb_window_t root = 0;
    uint8_t depth = 0;
    xcb_gcontext_t context = 0;
    xcb_window_t contextRoot = 0;
    // Whether rows went out since the last hand-over.
    bool sent = false;

    // Whether the server has answered the request of that sequence; the
    // answer is taken and dropped.
    bool answered(unsigned sequence) const
    {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error) == 0)
            return false;
        std::free(reply);
        std::free(error);
        return true;
    }

    // Whether the window's root and depth are known and fit: the first time
    // a window is seen they are asked for, never waited for.
    bool knows(xcb_window_t target)
    {
        if (target != window) {
            window = target;
            root = 0;
            geometry = xcb_get_geometry(connection, target).sequence;
            xcb_flush(connection);
        }
        if (geometry) {
            void *answer = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (xcb_poll_for_reply(connection, *geometry, &answer, &error) == 0)
                return false;
            geometry.reset();
            std::free(error);
            auto *reply = static_cast<xcb_get_geometry_reply_t *>(answer);
            if (!reply) {
                // Asked again at the next keystroke.
                window = 0;
                return false;
            }
            root = reply->root;
            depth = reply->depth;
            std::free(reply);
        }
        if (root == 0 || depth != 24 || !wordPixels)
            return false;
        // The context is made on the window's own root: on another screen
        // the puts would fail.
        if (context == 0 || contextRoot != root) {
            if (context != 0)
                xcb_free_gc(connection, context);
            context = xcb_generate_id(connection);
            const uint32_t noExposures = 0;
            xcb_create_gc(connection, context, root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
            contextRoot = root;
        }
        return true;
    }
};

ImmediatePresenter::ImmediatePresenter()
    : m_x11(std::make_unique<Connection>())
{ }

// The server's resources go with the connection when the program ends.
ImmediatePresenter::~ImmediatePresenter() = default;

ImmediatePresenter &ImmediatePresenter::shared()
{
    static ImmediatePresenter presenter;
    return presenter;
}

void ImmediatePresenter::prepare(QWidget *widget)
{
    Connection &x11 = *m_x11;
    if (x11.state == Connection::State::idle)
        setUp();
    if (widget && x11.state != Connection::State::failed && widget->window()->windowHandle())
        x11.knows(xcb_window_t(widget->window()->winId()));
    finishSetUp(0);
}

// The memory is mapped as soon as the server has made it, not by the first
// keystroke. Its answer comes within a round trip: asked again a few times
// a little later, never waited for.
void ImmediatePresenter::finishSetUp(int attempt)
{
    if (m_x11->state != Connection::State::creating || ready() || attempt >= 50)
        return;
    QTimer::singleShot(20, qGuiApp, [attempt] { shared().finishSetUp(attempt + 1); });
}

void ImmediatePresenter::setUp()
{
    Connection &x11 = *m_x11;
    x11.state = Connection::State::failed;
    if (QGuiApplication::platformName() != u"xcb")
        return;
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!native || !native->connection())
        return;
    x11.connection = native->connection();
    const xcb_setup_t *setup = xcb_get_setup(x11.connection);
    // Images go out as 32-bit little-endian pixels of depth 24 windows.
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        if (format.data->depth == 24)
            x11.wordPixels = format.data->bits_per_pixel == 32;
    }
    const xcb_query_extension_reply_t *extension
        = xcb_get_extension_data(x11.connection, &xcb_shm_id);
    if (!x11.wordPixels || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian || !extension || !extension->present)
        return;
    // The server makes the memory and passes it over; the answer is
    // collected later, never waited for.
    x11.segment = xcb_generate_id(x11.connection);
    x11.creation
        = xcb_shm_create_segment(x11.connection, x11.segment, uint32_t(slotCount) * slotBytes, 0)
              .sequence;
    xcb_flush(x11.connection);
    x11.state = Connection::State::creating;
}

bool ImmediatePresenter::ready()
{
    Connection &x11 = *m_x11;
    if (x11.state == Connection::State::idle)
        setUp();
    if (x11.state != Connection::State::creating)
        return x11.state == Connection::State::ready;
    void *answer = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (xcb_poll_for_reply(x11.connection, x11.creation, &answer, &error) == 0)
        return false;
    x11.state = Connection::State::failed;
    std::free(error);
    auto *reply = static_cast<xcb_shm_create_segment_reply_t *>(answer);
    if (!reply)
        return false;
    int *descriptors = xcb_shm_create_segment_reply_fds(x11.connection, reply);
    void *memory = MAP_FAILED;
    if (reply->nfd == 1) {
        memory = mmap(nullptr, size_t(slotCount) * slotBytes, PROT_READ | PROT_WRITE, MAP_SHARED,
            descriptors[0], 0);
    }
    for (int k = 0; k < reply->nfd; ++k)
        close(descriptors[k]);
    std::free(reply);
    if (memory == MAP_FAILED) {
        xcb_shm_detach(x11.connection, x11.segment);
        return false;
    }
    x11.memory = static_cast<uchar *>(memory);
    x11.state = Connection::State::ready;
#ifdef MADV_POPULATE_WRITE
    // The pages of the first slot, the one a keystroke's rows go to, are
    // made before a keystroke would make them: on first use each page costs
    // a fault that a keystroke's few rows pay many times over. Prefaulting
    // leaves the contents alone, so it can run beside the drawing; where it
    // cannot, the pages are made on first use as before.
    try {
        std::thread([memory] { madvise(memory, slotBytes, MADV_POPULATE_WRITE); }).detach();
    } catch (const std::system_error &) { }
#endif
    return true;
}

bool ImmediatePresenter::present(QWidget *widget, const QRect &rect)
{
    QWidget *window = widget->window();
    QWindow *handle = window->windowHandle();
    if (!handle || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface
        || handle->format().hasAlpha())
        return false;
    const QRect target(widget->mapTo(window, rect.topLeft()), rect.size());
    if (!presentable(target, window->size(), window->devicePixelRatioF()) || !ready())
        return false;
    Connection &x11 = *m_x11;
    if (!x11.knows(xcb_window_t(window->winId())))
        return false;
    const std::optional<int> slot
        = x11.buffers.take([&x11](unsigned marker) { return x11.answered(marker); });
    if (!slot)
        return false;
    const uint32_t offset = uint32_t(*slot) * slotBytes;
    QImage &image = x11.images.at(*slot);
    if (image.size() != target.size()) {
        image = QImage(x11.memory + offset, target.width(), target.height(), target.width() * 4,
            QImage::Format_ARGB32_Premultiplied);
    }
    render(widget, rect, image);
    // Drawn elsewhere should the image ever have copied its pixels away.
    if (image.constBits() != x11.memory + offset) {
        image = QImage();
        return false;
    }
    xcb_shm_put_image(x11.connection, xcb_window_t(window->winId()), x11.context,
        uint16_t(target.width()), uint16_t(target.height()), 0, 0, uint16_t(target.width()),
        uint16_t(target.height()), int16_t(target.x()), int16_t(target.y()), x11.depth,
        XCB_IMAGE_FORMAT_Z_PIXMAP, 0, x11.segment, offset);
    // The answer to this request tells that the server is done with the slot.
    x11.buffers.markBusy(*slot, xcb_get_input_focus(x11.connection).sequence);
    xcb_flush(x11.connection);
    x11.sent = true;
    return true;
}

void ImmediatePresenter::handOver()
{
    if (!m_x11->sent)
        return;
    m_x11->sent = false;
    sched_yield();
}

bool ImmediatePresenter::scroll(QWidget *widget, const QRect &rect, int dy)
{
    QWidget *window = widget->window();
    QWindow *handle = window->windowHandle();
    const QRect from = rect.intersected(rect.translated(0, -dy));
    if (!handle || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface
        || handle->format().hasAlpha() || from.isEmpty() || coveredByOthers(widget, rect))
        return false;
    const QRect source(widget->mapTo(window, from.topLeft()), from.size());
    const QRect inside(QPoint(0, 0), window->size());
    if (window->devicePixelRatioF() != 1.0 || !inside.contains(source)
        || !inside.contains(source.translated(0, dy)) || !ready())
        return false;
    Connection &x11 = *m_x11;
    if (!x11.knows(xcb_window_t(window->winId())))
        return false;
    xcb_copy_area(x11.connection, xcb_window_t(window->winId()), xcb_window_t(window->winId()),
        x11.context, int16_t(source.x()), int16_t(source.y()), int16_t(source.x()),
        int16_t(source.y() + dy), uint16_t(source.width()), uint16_t(source.height()));
    // Not flushed: the rows drawn next go out with it, so that the server
    // never shows the moved rows without them.
    return true;
}

#else

struct ImmediatePresenter::Connection
{ };

ImmediatePresenter::ImmediatePresenter() = default;
ImmediatePresenter::~ImmediatePresenter() = default;

ImmediatePresenter &ImmediatePresenter::shared()
{
    static ImmediatePresenter presenter;
    return presenter;
}

void ImmediatePresenter::prepare(QWidget *)
{ }

void ImmediatePresenter::finishSetUp(int)
{ }

void ImmediatePresenter::setUp()
{ }

bool ImmediatePresenter::ready()
{
    return false;
}

bool ImmediatePresenter::present(QWidget *, const QRect &)
{
    return false;
}

bool ImmediatePresenter::scroll(QWidget *, const QRect &, int)
{
    return false;
}

void ImmediatePresenter::handOver()
{ }

#endif

} // namespace vantrel
