#pragma once

#include "library/model/SessionDay.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace vantrel {

// One visit of the program on one device, with the calendar days it spans.
struct SessionRun
{
    // Stored by its raw value.
    enum class Status {
        // In progress, or its process ended without finishing it.
        running,
        // Ended at an orderly quit.
        finished,
        // Found still running for the same device when a later run started.
        recovered,
    };

    // "running", "finished" or "recovered".
    static QString rawValue(Status status);
    // The status of a raw value; none for any other text.
    static std::optional<Status> statusFromRawValue(QStringView rawValue);

    QUuid id = newUuid();
    // The device identity of the library that recorded the run.
    QUuid deviceID;
    QDateTime startedAt;
    // Absent while the run is running.
    std::optional<QDateTime> endedAt;
    Status status = Status::running;
    // Oldest first.
    QList<SessionDay> days;

    friend bool operator==(const SessionRun &, const SessionRun &) = default;
};

// Hashes the raw value.
size_t qHash(SessionRun::Status status, size_t seed = 0);

JsonValue toJson(const SessionRun &run);
SessionRun fromJson(const JsonValue &value, JsonTag<SessionRun>);

} // namespace vantrel
