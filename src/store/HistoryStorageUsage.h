#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// The storage figures the history settings and the organizer show. The four
// counted figures come from the library; the rest are set only by a clean-up.
struct HistoryStorageUsage
{
    // Sum of the byte lengths of every stored, compressed chunk.
    qint64 compressedBytes = 0;
    // Size of "recovery.sqlite"; 0 when it cannot be read.
    qint64 databaseBytes = 0;
    qint64 revisionCount = 0;
    qint64 checkpointCount = 0;
    // After a clean-up that could not get under the budget: everything that
    // remains is protected, so this is `compressedBytes`; else 0.
    qint64 protectedBytes = 0;
    qint64 removedRevisions = 0;
    qint64 removedCheckpoints = 0;
    // Present only after a clean-up whose removals are committed but which
    // could not finish everything after them: the file could not be compacted
    // ("VACUUM" failed) or the figures could not be read again.
    std::optional<QString> reclamationWarning;

    friend bool operator==(const HistoryStorageUsage &, const HistoryStorageUsage &) = default;
};

} // namespace vantrel
