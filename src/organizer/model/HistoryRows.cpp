/*
 * Turns stored runs, days and checkpoints into display rows, and wraps two checkpoint commands as
 * registry operations. The row functions depend only on their arguments. The commands hold the
 * registry through a QPointer and receive it as a reference only when they run.
 */
#include "organizer/model/HistoryRows.h"

#include "organizer/model/RegistryOperation.h"

#include "platform/DateFormatting.h"
#include "registry/DocumentRegistry.h"

namespace vantrel {

QString historyRunStatusText(SessionRun::Status status)
{
    switch (status) {
    case SessionRun::Status::running:
        return QStringLiteral("Current visit");
    case SessionRun::Status::finished:
        return QStringLiteral("Finished");
    case SessionRun::Status::recovered:
        return QStringLiteral("Recovered after interruption");
    }
    // Reached only by a value outside the enumerators above, which then yields an empty text.
    return QString();
}

QString historyRunLabel(const SessionRun &run, const DateFormatter &dates)
{
    return dates.format(run.startedAt) + QStringLiteral(" \u00B7 ")
        + historyRunStatusText(run.status);
}

QList<qsizetype> historyRunOrder(const QList<SessionRun> &runs)
{
    QList<qsizetype> order;
    order.reserve(runs.size());
    // Three runs give 2, 1, 0. The index is signed, so an empty list starts at -1 and the loop
    // never runs.
    for (qsizetype i = runs.size() - 1; i >= 0; --i)
        order.append(i);
    return order;
}

HistoryDayRow historyDayRow(const SessionDay &day)
{
    HistoryDayRow row;
    row.id = day.id;
    row.label = day.dayKey + QStringLiteral(" \u00B7 ") + day.timeZoneID;
    row.restoreID = day.checkpointID;
    // A checkpoint takes precedence: `expired` is consulted only without one, and otherwise
    // stateText stays empty.
    if (!day.checkpointID)
        row.stateText = day.expired ? QStringLiteral("Expired") : QStringLiteral("In progress");
    return row;
}

HistoryCheckpointRow historyCheckpointRow(
    const CheckpointHeader &header, const DateFormatter &dates)
{
    HistoryCheckpointRow row;
    row.id = header.id;
    // A missing name and an empty one become the same empty string, so the title needs a single
    // test.
    row.name = header.name.value_or(QString());
    // A name emptied by a rename titles nothing: the date stands in.
    row.title = row.name.isEmpty() ? dates.format(header.createdAt) : row.name;
    // Only a count of exactly 1 is singular; zero reads "0 documents".
    row.countText = QString::number(header.documentCount)
        + (header.documentCount == 1 ? QStringLiteral(" document") : QStringLiteral(" documents"));
    row.pinned = header.pinned;
    row.pinTitle = header.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin");
    return row;
}

RegistryOperation pinCheckpointOperation(
    QPointer<DocumentRegistry> registry, QUuid checkpointID, bool pinned)
{
    return registryOperation(registry, [checkpointID, pinned](DocumentRegistry &r) {
        return r.setCheckpointPinned(checkpointID, pinned);
    });
}

RegistryOperation restoreCheckpointOperation(
    QPointer<DocumentRegistry> registry, QUuid checkpointID)
{
    return registryOperation(registry,
        [checkpointID](DocumentRegistry &r) { return r.restoreCheckpointAsCopy(checkpointID); });
}

} // namespace vantrel
