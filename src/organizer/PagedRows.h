#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QScrollArea;
class QWidget;

namespace vantrel {

// The pacing of a section whose rows are built lazily inside the organizer's
// detail: the registry's changes are coalesced into one refresh per turn of
// the event loop, and more rows are asked for once the detail scrolls within
// two pages of the end of those built (once per layout pass, since building
// changes the range, which asks again).
class PagedRows : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        // Follows the registry now; calls refreshed() first.
        std::function<void()> refresh;
        // Whether rows remain unbuilt.
        std::function<bool()> hasMore;
        // Builds the next page.
        std::function<void()> buildMore;
    };

    PagedRows(QWidget *section, QScrollArea *scroller, Hooks hooks);

    void scheduleRefresh();
    bool refreshPending() const { return m_refreshPending; }
    // A refresh ran: a queued one is no longer needed.
    void refreshed() { m_refreshPending = false; }

private:
    void buildMoreWhenNearTheEnd();

    QPointer<QScrollArea> m_scroller;
    Hooks m_hooks;
    bool m_refreshPending = false;
    bool m_growPending = false;
};

} // namespace vantrel
