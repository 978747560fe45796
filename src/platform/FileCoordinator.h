#pragma once

#include "platform/Async.h"

#include <QString>

#include <functional>
#include <optional>

namespace vantrel {

// Coordinated access to one file within this process: any number of readers
// of a path at once, or one writer and nobody else. Paths are compared as
// given, so callers hand over canonical paths (links resolved). There is no
// system-wide coordinator on Linux; other programs are not held back, which
// is why writers still check digests and keep backups.
//
// Writers are preferred: once a writer waits, new readers queue behind it, so
// a stream of digest checks cannot starve a save. A coordinator is made per
// use; the bookkeeping it shares with the others is process-wide. Access is
// not re-entrant: an accessor must not coordinate its own path again.
class FileCoordinator
{
public:
    // A coordinator whose waits end, without running the accessor, once
    // `cancellation` is cancelled.
    explicit FileCoordinator(std::optional<CancellationFlag> cancellation = std::nullopt);

    // Runs `accessor` with `path` while no writer of that path runs. Returns
    // false when cancelled before the accessor could run; an exception of the
    // accessor passes through, after the path is released.
    bool coordinateReading(
        const QString &path, const std::function<void(const QString &)> &accessor);
    // Runs `accessor` with `path` while nobody else reads or writes it.
    bool coordinateWriting(
        const QString &path, const std::function<void(const QString &)> &accessor);

private:
    bool coordinate(
        const QString &path, bool writing, const std::function<void(const QString &)> &accessor);

    std::optional<CancellationFlag> m_cancellation;
};

} // namespace vantrel
