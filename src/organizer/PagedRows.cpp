/*
 * Grows a section page by page: a scroll or range change queues one build, whose own range change
 * prompts the next check.
 */
#include "organizer/PagedRows.h"

#include "organizer/RowColumn.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace vantrel {

PagedRows::PagedRows(QWidget *section, QScrollArea *scroller, Hooks hooks)
    : QObject(section)
    , m_scroller(scroller)
    , m_hooks(std::move(hooks))
{
    if (m_scroller) {
        QScrollBar *bar = m_scroller->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &PagedRows::buildMoreWhenNearTheEnd);
        connect(bar, &QScrollBar::rangeChanged, this, &PagedRows::buildMoreWhenNearTheEnd);
    }
}

void PagedRows::scheduleRefresh()
{
    scheduleOnce(this, m_refreshPending, [this] { m_hooks.refresh(); });
}

void PagedRows::buildMoreWhenNearTheEnd()
{
    if (m_growPending || !m_scroller || !m_hooks.hasMore())
        return;
    const QScrollBar *bar = m_scroller->verticalScrollBar();
    // With a page step of 400 and a maximum of 2000, building starts at value 1200; a maximum of 0
    // also passes, so content too short to scroll still grows.
    if (bar->value() + 2 * bar->pageStep() < bar->maximum())
        return;
    m_growPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so a range change during buildMore can queue the next page.
            m_growPending = false;
            m_hooks.buildMore();
        },
        Qt::QueuedConnection);
}

} // namespace vantrel
