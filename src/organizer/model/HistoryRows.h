#pragma once

#include "organizer/model/RegistryOperation.h"

#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionDay.h"
#include "library/model/SessionRun.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

class DateFormatter;
class DocumentRegistry;

// The organizer's History section as text: one group per visit of the
// program, last stored first, each holding its days; then one row per
// stored checkpoint. Dates use one formatter opened by the caller
// (abbreviated date, short time).

// "Current visit", "Finished" or "Recovered after interruption": the stored
// status alone decides.
QString historyRunStatusText(SessionRun::Status status);
// Start date and time, " · ", the status text.
QString historyRunLabel(const SessionRun &run, const DateFormatter &dates);
// The runs' positions in the library's list, the run stored last first.
QList<qsizetype> historyRunOrder(const QList<SessionRun> &runs);

struct HistoryDayRow
{
    QUuid id;
    // The day key and its time zone: "2026-03-05 · Europe/Berlin".
    QString label;
    // The checkpoint its "Restore as New Copy" restores; none when the day
    // has no checkpoint, which then reads `stateText`.
    std::optional<QUuid> restoreID;
    // "Expired" or "In progress" without a checkpoint, else empty.
    QString stateText;

    friend bool operator==(const HistoryDayRow &, const HistoryDayRow &) = default;
};
HistoryDayRow historyDayRow(const SessionDay &day);

struct HistoryCheckpointRow
{
    QUuid id;
    // Its name, or its creation date and time when it has none.
    QString title;
    // What "Rename…" starts from: the name, empty when it has none.
    QString name;
    // "1 document", "N documents".
    QString countText;
    bool pinned = false;
    // "Pin" or "Unpin".
    QString pinTitle;

    friend bool operator==(const HistoryCheckpointRow &, const HistoryCheckpointRow &) = default;
};
HistoryCheckpointRow historyCheckpointRow(
    const CheckpointHeader &header, const DateFormatter &dates);

// The rows' library commands, for the guarded command runner: pinning or
// unpinning, and restoring a checkpoint as new copies beside the current
// work. Nothing once the registry is gone.
RegistryOperation pinCheckpointOperation(
    QPointer<DocumentRegistry> registry, QUuid checkpointID, bool pinned);
RegistryOperation restoreCheckpointOperation(
    QPointer<DocumentRegistry> registry, QUuid checkpointID);

} // namespace vantrel
