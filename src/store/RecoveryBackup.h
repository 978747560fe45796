#pragma once

#include "library/model/SessionLibrary.h"

#include "toolsmodel/EditorTool.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

namespace vantrel {

// What a restored backup gives back: the library with the backup's copies
// added (the caller publishes it) and the backup's tools catalog, for the
// user to review. The tools are never installed by the store.
struct RestoredBackup
{
    SessionLibrary library;
    // None when the backup carries no catalog; an empty list when it carries
    // an empty one.
    std::optional<QList<EditorTool>> tools;
};

// Copies database "main" of `source` into a new file at `path` with SQLite's
// online backup, checks the copy with "PRAGMA integrity_check" and, when
// `catalog` is given, stores it under "backupEditorToolsV1". Returns only
// when every statement is finalized and the copy is closed; any failure
// throws (RecoveryError::storage or missingContent) and the caller removes
// the file. Takes no lock: the caller serializes use of `source`.
void backupDatabase(
    sqlite3 *source, const QString &path, const std::optional<QByteArray> &catalog = std::nullopt);

} // namespace vantrel
