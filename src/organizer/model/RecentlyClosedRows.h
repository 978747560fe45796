#pragma once

#include "library/model/SessionLibrary.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vantrel {

class DateFormatter;
class DocumentRegistry;

// What the organizer's "Recently Closed" section shows of one closed window
// or tab.
struct RecentlyClosedRow
{
    QUuid itemID;
    QString title;
    // When it was closed.
    QString closedAtText;
    // Where Reopen brings it back.
    QString destinationText;
    // The destination line's name, one per item.
    QString destinationName;

    friend bool operator==(const RecentlyClosedRow &, const RecentlyClosedRow &) = default;
};

// The section's explanation, shown above the rows, and the line shown
// instead of rows when nothing is listed.
QString recentlyClosedExplanation();
QString nothingRecentlyClosedText();

// One row per closed item, in the library's order. `dates` gives the
// abbreviated date and short time of the closing times and of the titles of
// unnamed sessions.
QList<RecentlyClosedRow> recentlyClosedRows(
    const SessionLibrary &library, const DateFormatter &dates);

// Reopen, for the guarded command runner: brings the item back through the
// registry and hands the id of the window that shows it to `present` (not
// called when no window comes back or the registry is gone).
std::function<QCoro::Task<void>()> reopenClosedItemOperation(QPointer<DocumentRegistry> registry,
    QUuid itemID, std::function<void(const QUuid &windowID)> present);

} // namespace vantrel
