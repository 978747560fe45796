/*
 * Lists closed items with the place where reopening would put them, and builds the command that
 * reopens one. The rows are texts made from the library as it stood at the call, so a destination
 * line is a forecast. The command carries just the item's id and asks the registry when it runs.
 */
#include "organizer/model/RecentlyClosedRows.h"

#include "library/model/VantrelSession.h"
#include "platform/DateFormatting.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"

#include <utility>

namespace vantrel {

QString recentlyClosedExplanation()
{
    return QStringLiteral(
        "Closing a tab or window removes it from its session's arrangement and search membership "
        "unless another tab or return-note pin keeps the document attached. Its text stays in "
        "Library. Reopen restores that membership; Close Session puts the arrangement aside "
        "intact.");
}

QString nothingRecentlyClosedText()
{
    return QStringLiteral("Nothing recently closed.");
}

QList<RecentlyClosedRow> recentlyClosedRows(
    const SessionLibrary &library, const DateFormatter &dates)
{
    QList<RecentlyClosedRow> rows;
    rows.reserve(library.recentlyClosed.size());
    for (const ClosedVantrelItem &item : library.recentlyClosed) {
        RecentlyClosedRow row;
        row.itemID = item.id;
        row.title = item.title;
        row.closedAtText = dates.format(item.closedAt);
        // Open or closed, the session it came from takes it back; without
        // it the registry picks the current session.
        if (const VantrelSession *session = library.session(item.sessionID)) {
            row.destinationText = QStringLiteral("Reopens in ")
                + sessionDisplayTitle(session->name, session->createdAt, dates);
        } else {
            row.destinationText = QStringLiteral(
                "Original session unavailable · Uses the current session, or creates one.");
        }
        // The id keeps the names of two items with the same title apart.
        row.destinationName = QStringLiteral("closed.destination.") + uuidString(item.id);
        rows.append(std::move(row));
    }
    return rows;
}

namespace {

// Parameters are taken by value because the coroutine can be suspended after the caller's copies
// are gone.
QCoro::Task<void> reopenItem(QPointer<DocumentRegistry> registry, QUuid itemID,
    std::function<void(const QUuid &windowID)> present)
{
    if (!registry)
        co_return;
    auto reopening = registry->reopenClosedItem(itemID);
    const std::optional<QUuid> windowID = co_await std::move(reopening);
    // The registry can be destroyed while the await is suspended, so it is tested a second time.
    // Calling an empty std::function would throw, hence the test of `present`.
    if (windowID && registry && present)
        present(*windowID);
}

} // namespace

std::function<QCoro::Task<void>()> reopenClosedItemOperation(QPointer<DocumentRegistry> registry,
    QUuid itemID, std::function<void(const QUuid &windowID)> present)
{
    // `present` is moved into the closure once but copied out at every call, so the operation
    // stays usable if it is run again.
    return [registry, itemID, present = std::move(present)] {
        return reopenItem(registry, itemID, present);
    };
}

} // namespace vantrel
