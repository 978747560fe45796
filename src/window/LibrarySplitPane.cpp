/*
 * Places the library host, the divider and the content host by hand. m_preferredWidth holds the
 * width the user settled on, while the placed width is that value fitted to the current window, so
 * a narrow window shrinks the library without losing the preference. A drag places the sides
 * directly and sets m_tracking, which holds off applyLayout until the release records the result.
 */
#include "window/LibrarySplitPane.h"

#include "window/SplitDivider.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

LibrarySplitPane::LibrarySplitPane(QWidget *parent)
    : QWidget(parent)
    , m_contentHost(makeSplitHost(this))
    , m_divider(new SplitDivider(this))
{
    setObjectName(QStringLiteral("library.split"));
    setAccessibleName(QStringLiteral("Library and document"));
    m_divider->setObjectName(QStringLiteral("library.split.divider"));
    m_divider->hide();
    m_divider->pressed = [this] { m_tracking = true; };
    m_divider->moved = [this](QPoint position) { dragTo(position); };
    m_divider->released = [this] {
        m_tracking = false;
        recordLibraryWidth();
    };
}

LibrarySplitPane::~LibrarySplitPane()
{
    // Dropped before the child widgets go, so teardown reports no width.
    m_changed = {};
}

double LibrarySplitPane::usableWidth(std::optional<double> stored)
{
    // NaN would pass through std::clamp unchanged, since comparisons with it are false.
    if (!stored || !std::isfinite(*stored))
        return defaultWidth;
    return std::clamp(*stored, minimumWidth, maximumWidth);
}

double LibrarySplitPane::maximumLibraryWidth() const
{
    const double available
        = std::max(0.0, double(width()) - (m_libraryHost ? SplitDivider::thickness : 0));
    // With 600 available the library may take 280, with 1000 it is capped at 440, and with 250
    // nothing is left for it.
    return std::clamp(available - minimumContentWidth, 0.0, maximumWidth);
}

void LibrarySplitPane::update(QWidget *content, QWidget *library, std::optional<double> storedWidth,
    std::function<void(double)> changed)
{
    m_changed = std::move(changed);
    setHostedView(m_contentHost, content);
    // During a drag the preference stays as it is; the release sets it.
    if (!m_tracking)
        m_preferredWidth = usableWidth(storedWidth);

    // Swapping views can cause resizes; the flag keeps them from laying out or recording a
    // half-changed pane.
    m_applying = true;
    if (library) {
        if (!m_libraryHost) {
            m_libraryHost = makeSplitHost(this);
            m_libraryHost->setObjectName(QStringLiteral("library.split.library"));
            m_libraryHost->show();
        }
        setHostedView(m_libraryHost, library);
        m_divider->show();
    } else if (m_libraryHost) {
        // Deleting the host clears the QPointer, so showsLibrary turns false and the divider no
        // longer takes width.
        delete m_libraryHost.data();
        m_divider->hide();
    }
    m_applying = false;
    applyLayout();
}

void LibrarySplitPane::resizeEvent(QResizeEvent *)
{
    applyLayout();
}

void LibrarySplitPane::applyLayout()
{
    if (m_tracking || m_applying)
        return;
    m_applying = true;
    double width = 0;
    if (m_libraryHost) {
        const double maximum = maximumLibraryWidth();
        // A preference of 240 is placed as 240 when the maximum is 300, and as 100 when it is 100.
        width = std::min(std::max(m_preferredWidth, std::min(maximum, minimumWidth)), maximum);
    }
    placeSides(width);
    m_applying = false;
}

// Frames are always set: the library (when shown) at `libraryWidth`, the
// divider after it, the content taking the rest.
void LibrarySplitPane::placeSides(double libraryWidth)
{
    const int h = height();
    int x = 0;
    if (m_libraryHost) {
        const int w = int(std::lround(libraryWidth));
        m_libraryHost->setGeometry(0, 0, w, h);
        m_divider->place(QRect(w, 0, SplitDivider::thickness, h));
        x = w + SplitDivider::thickness;
    }
    m_contentHost->setGeometry(x, 0, std::max(0, width() - x), h);
}

void LibrarySplitPane::dragTo(QPoint position)
{
    if (!m_libraryHost)
        return;
    const double maximum = maximumLibraryWidth();
    const double proposed = position.x();
    // std::clamp needs its lower bound not above the upper one, so the minimum gives way when the
    // window is too narrow.
    placeSides(std::clamp(proposed, std::min(maximum, minimumWidth), maximum));
}

void LibrarySplitPane::setPosition(double libraryWidth)
{
    if (!m_libraryHost)
        return;
    const double maximum = maximumLibraryWidth();
    placeSides(std::clamp(libraryWidth, std::min(maximum, minimumWidth), maximum));
    if (!m_tracking)
        recordLibraryWidth();
}

void LibrarySplitPane::recordLibraryWidth()
{
    if (m_applying || !m_libraryHost)
        return;
    const double width = m_libraryHost->width();
    const double maximum = maximumLibraryWidth();
    if (width < (maximum < minimumWidth ? maximum : minimumWidth))
        return;
    // A width of 100, accepted because the window allows no more, is kept and reported as 180.
    m_preferredWidth = std::clamp(width, minimumWidth, maximumWidth);
    if (m_changed)
        m_changed(m_preferredWidth);
}

} // namespace vantrel
