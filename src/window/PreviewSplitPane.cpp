#include "window/PreviewSplitPane.h"

#include "window/SplitDivider.h"

#include "platform/widgets/KeyWindow.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Side by side, each side keeps at least this much; stacked, at least the
// second value. The preview goes beside the editor only when the area is at
// least `kSideBySideWidth` wide and a page of `kPageWidth` (at the preview's
// zoom) fits the preview's share.
constexpr double kMinimumSideBySide = 260;
constexpr double kMinimumStacked = 150;
constexpr double kSideBySideWidth = 640;
constexpr double kPageWidth = 340;

// Depth first, each widget before its children.
QWidget *findFirst(QWidget *root, const std::function<bool(QWidget *)> &matches)
{
    if (!root)
        return nullptr;
    if (matches(root))
        return root;
    for (QObject *child : root->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            if (QWidget *found = findFirst(widget, matches))
                return found;
        }
    }
    return nullptr;
}

} // namespace

PreviewSplitPane::PreviewSplitPane(QWidget *parent)
    : QWidget(parent)
    , m_editorHost(makeSplitHost(this))
    , m_divider(new SplitDivider(this))
{
    setObjectName(QStringLiteral("markdown.preview.split"));
    setAccessibleName(QStringLiteral("Editor and Markdown preview"));
    m_divider->setObjectName(QStringLiteral("markdown.preview.split.divider"));
    m_divider->hide();
    m_divider->pressed = [this] { m_trackingDivider = true; };
    m_divider->moved = [this](QPoint position) { dragTo(position); };
    m_divider->released = [this] {
        m_trackingDivider = false;
        recordDividerPosition();
    };
}

PreviewSplitPane::~PreviewSplitPane()
{
    m_changed = {};
}

double PreviewSplitPane::usableFraction(std::optional<double> stored)
{
    if (!stored || !std::isfinite(*stored))
        return defaultFraction;
    return std::clamp(*stored, minimumFraction, maximumFraction);
}

double PreviewSplitPane::usableZoom(double zoom)
{
    return std::isfinite(zoom) ? std::clamp(zoom, minimumZoom, maximumZoom) : 1.0;
}

int PreviewSplitPane::dividerThickness() const
{
    return m_expanded ? 0 : SplitDivider::thickness;
}

double PreviewSplitPane::availableLength() const
{
    const double length = m_vertical ? width() : height();
    const double divider = m_previewHost && !m_expanded ? SplitDivider::thickness : 0;
    return std::max(0.0, length - divider);
}

double PreviewSplitPane::minimumPaneLength() const
{
    return std::min(availableLength() / 2, m_vertical ? kMinimumSideBySide : kMinimumStacked);
}

void PreviewSplitPane::update(QWidget *editor, QWidget *preview,
    std::optional<double> storedFraction, bool expanded, double zoom,
    std::function<void(double)> changed)
{
    m_changed = std::move(changed);
    const bool wasExpanded = m_expanded;
    m_expanded = expanded && preview;
    m_previewZoom = usableZoom(zoom);
    setHostedView(m_editorHost, editor);
    if (!m_trackingDivider)
        m_preferredFraction = usableFraction(storedFraction);

    m_applyingLayout = true;
    if (preview) {
        if (!m_previewHost) {
            m_previewHost = makeSplitHost(this);
            m_previewHost->setObjectName(QStringLiteral("markdown.preview.split.preview"));
            m_previewHost->show();
        }
        setHostedView(m_previewHost, preview);
    } else if (m_previewHost) {
        delete m_previewHost.data();
    }
    m_divider->setVisible(m_previewHost && !m_expanded);
    m_applyingLayout = false;

    if (!m_trackingDivider)
        applyLayout();
    if (m_expanded != wasExpanded) {
        QTimer::singleShot(0, this, [pane = QPointer<PreviewSplitPane>(this)] {
            if (pane)
                pane->handOverFocus();
        });
    }
}

void PreviewSplitPane::resizeEvent(QResizeEvent *)
{
    applyLayout();
}

void PreviewSplitPane::applyLayout()
{
    if (m_trackingDivider || m_applyingLayout)
        return;
    m_applyingLayout = true;

    const double w = width() - (m_expanded ? 0 : SplitDivider::thickness);
    const double wc = std::max(0.0, w);
    const double upper = std::max(0.0, w - kMinimumSideBySide);
    const double sideBySidePreview
        = std::min(std::max(wc * m_preferredFraction, kMinimumSideBySide), upper);
    bool vertical = true;
    if (m_previewHost && !m_expanded) {
        vertical = wc >= kSideBySideWidth && kPageWidth * m_previewZoom <= sideBySidePreview;
    }
    if (vertical != m_vertical) {
        m_vertical = vertical;
        m_divider->setVertical(vertical);
    }
    m_editorHost->setVisible(!m_expanded);

    if (m_expanded) {
        if (m_previewHost)
            m_previewHost->setGeometry(rect());
    } else {
        double length = 0;
        if (m_previewHost) {
            const double available = availableLength();
            const double minimum = minimumPaneLength();
            length
                = std::min(std::max(available * m_preferredFraction, minimum), available - minimum);
        }
        placeSides(length);
    }
    m_applyingLayout = false;
}

// The editor first, then the divider, then the preview of `previewLength`.
void PreviewSplitPane::placeSides(double previewLength)
{
    const int available = int(std::lround(availableLength()));
    const int preview = int(std::lround(previewLength));
    const int editor = std::max(0, available - preview);
    if (m_vertical) {
        m_editorHost->setGeometry(0, 0, editor, height());
        if (m_previewHost) {
            m_divider->place(QRect(editor, 0, SplitDivider::thickness, height()));
            m_previewHost->setGeometry(editor + SplitDivider::thickness, 0, preview, height());
        }
    } else {
        m_editorHost->setGeometry(0, 0, width(), editor);
        if (m_previewHost) {
            m_divider->place(QRect(0, editor, width(), SplitDivider::thickness));
            m_previewHost->setGeometry(0, editor + SplitDivider::thickness, width(), preview);
        }
    }
}

void PreviewSplitPane::dragTo(QPoint position)
{
    if (!m_previewHost || m_expanded)
        return;
    const double available = availableLength();
    const double minimum = minimumPaneLength();
    const double editor = std::clamp(
        double(m_vertical ? position.x() : position.y()), minimum, available - minimum);
    placeSides(available - editor);
}

void PreviewSplitPane::setPosition(double editorLength)
{
    if (!m_previewHost || m_expanded)
        return;
    const double available = availableLength();
    const double minimum = minimumPaneLength();
    placeSides(available - std::clamp(editorLength, minimum, available - minimum));
    if (!m_trackingDivider)
        recordDividerPosition();
}

void PreviewSplitPane::recordDividerPosition()
{
    const double available = availableLength();
    if (m_applyingLayout || m_expanded || !m_previewHost || available <= 0)
        return;
    const double length = m_vertical ? m_previewHost->width() : m_previewHost->height();
    const double fraction = length / available;
    m_preferredFraction = std::isnan(fraction)
        ? minimumFraction
        : std::clamp(fraction, minimumFraction, maximumFraction);
    if (m_changed)
        m_changed(m_preferredFraction);
}

void PreviewSplitPane::endHandingBack()
{
    QObject::disconnect(m_handingBack);
    QObject::disconnect(m_handingBackEnd);
}

// After the preview expands, keyboard focus goes to its web page; after it
// collapses, back to the editor's text view (the first scroll area).
void PreviewSplitPane::handOverFocus()
{
    if (!window())
        return;
    QWidget *target = nullptr;
    if (m_expanded && m_previewHost) {
        target = findFirst(m_previewHost,
            [](QWidget *w) { return w->objectName() == QStringLiteral("markdown.preview.page"); });
    } else {
        target = findFirst(m_editorHost,
            [](QWidget *w) { return qobject_cast<QAbstractScrollArea *>(w) != nullptr; });
    }
    if (!target)
        return;
    endHandingBack();
    QWindow *own = window()->windowHandle();
    if (!m_expanded && own) {
        // The page is a window of its own within this one: when it had the
        // keys, this window takes them back first, or they would stay with
        // the page. The window system is asked directly: a window manager
        // ignores a request for a window it already sees as active, and
        // right after a menu closes the toolkit may not know yet which
        // window has the keys.
        QWidget *page = m_previewHost ? findFirst(m_previewHost,
                            [](QWidget *w) {
                                return w->objectName() == QStringLiteral("markdown.preview.page");
                            })
                                      : nullptr;
        const auto takeBack = [own] {
            if (!takeKeyboardFromEmbeddedWindows(own))
                own->requestActivate();
        };
        QWindow *focused = QGuiApplication::focusWindow();
        const bool taken = takeKeyboardFromEmbeddedWindows(own);
        const bool unsure = focused != own && (!focused || own->isAncestorOf(focused));
        if (!taken && unsure) {
            // Where the window system cannot be asked, it gives the keys
            // back to this window when the page's window is hidden a moment.
            if (page && page->isVisible()) {
                page->hide();
                page->show();
            }
            own->requestActivate();
        }
        // Until the person acts: the keys that come back to the page's window
        // without a click go to this window again, and when this window has
        // them but no widget does (the page's window took them on its way),
        // the text takes them. A click, another window or another widget
        // taking the keys ends it.
        if (taken || unsure) {
            m_handingBack = connect(qApp, &QGuiApplication::focusWindowChanged, target,
                [this, target, own, takeBack, page = QPointer<QWidget>(page)](QWindow *now) {
                    if (now && now != own && own->isAncestorOf(now)
                        && QGuiApplication::mouseButtons() == Qt::NoButton) {
                        takeBack();
                    } else if (now == own) {
                        QWidget *focus = QApplication::focusWidget();
                        if (!focus || focus == page)
                            target->setFocus(Qt::OtherFocusReason);
                    } else if (now) {
                        endHandingBack();
                    }
                });
            m_handingBackEnd = connect(qApp, &QApplication::focusChanged, target,
                [this, target, page = QPointer<QWidget>(page)](QWidget *, QWidget *now) {
                    if (now && now != target && now != page)
                        endHandingBack();
                });
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

} // namespace vantrel
