/*
 * Derives a source's key and its display title from whichever optional parts are present.
 */
#include "searchmodel/TextSearchSource.h"

#include "platform/Uuid.h"

namespace vantrel {

QString textSearchSourceKey(TextSearchSourceKind kind, const std::optional<QUuid> &recordID,
    const std::optional<QUuid> &revisionID, const std::optional<QString> &path)
{
    switch (kind) {
    case TextSearchSourceKind::document:
        // The prefix keeps a document and a revision apart even if their ids were equal.
        return QStringLiteral("document:") + (recordID ? uuidString(*recordID) : QString());
    case TextSearchSourceKind::historical:
        return QStringLiteral("revision:") + (revisionID ? uuidString(*revisionID) : QString());
    case TextSearchSourceKind::file:
        return QStringLiteral("file:") + path.value_or(QString());
    }
    return {};
}

QString textSearchSourceDisplayTitle(const std::optional<QString> &path, bool hasRecord,
    const std::optional<QString> &externalPath, const std::optional<QString> &originPath,
    const QString &title)
{
    // Tested before the record, so a file without a record still shows its path rather than
    // "Untitled".
    if (path)
        return *path;
    if (!hasRecord)
        return QStringLiteral("Untitled");
    if (externalPath)
        return *externalPath;
    if (originPath)
        return *originPath;
    return title;
}

} // namespace vantrel
