#include "registry/FileImport.h"

#include "registry/DocumentRegistry.h"

#include "platform/DurableFile.h"
#include "store/CanonicalFileURL.h"
#include "store/DocumentPathIndex.h"
#include "store/RecoveryFileAccess.h"
#include "store/RecoveryStore.h"

#include <QHash>

#include <utility>

namespace vantrel {

namespace {

// Length of the text in UTF-8 bytes, without making the UTF-8 copy.
qint64 utf8Length(const QString &text)
{
    qint64 length = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair is 4 bytes, 2 for each half.
        length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : QChar::isSurrogate(unit) ? 2 : 3;
    }
    return length;
}

// The live documents linked to `paths` (canonical file URLs), by path; of two
// with one path the most recently updated wins, then the earlier row. Only
// these paths are looked up, through the path index: a batch costs the same
// in a library of ten documents or of ten thousand.
QHash<QString, RecoveryDocument> documentsByPath(RecoveryStore &store, const QStringList &paths)
{
    QHash<QString, RecoveryDocument> index;
    if (paths.isEmpty())
        return index;
    const auto lock = store.lock();
    const QList<QByteArray> rows = store.query(
        QStringLiteral("SELECT json FROM documents WHERE " VANTREL_DOCUMENT_PATH " IN (%1) "
                       "ORDER BY rowid")
            .arg(QStringList(paths.size(), QStringLiteral("?")).join(QLatin1Char(','))),
        paths);
    for (const QByteArray &row : rows) {
        RecoveryDocument document = decodeJsonDocument<RecoveryDocument>(row);
        if (document.deleted || !document.externalPath)
            continue;
        const auto known = index.constFind(*document.externalPath);
        if (known == index.cend() || known->updatedAt < document.updatedAt)
            index.insert(*document.externalPath, std::move(document));
    }
    return index;
}

struct PendingImport
{
    RecoveryDocument record;
    // None for a document the library held at the first look.
    std::optional<QString> text;
};

} // namespace

QString FileImportProgress::statusText() const
{
    QString text;
    if (running) {
        text = cancelled ? QStringLiteral("Stopping · %1 opened").arg(opened)
                         : QStringLiteral("Opening files · %1 of %2").arg(processed).arg(total);
        return text;
    }
    text = cancelled ? QStringLiteral("Stopped · %1 opened").arg(opened)
                     : QStringLiteral("%1 opened").arg(opened);
    if (!failures.isEmpty())
        text += QStringLiteral(" · %1 couldn't open").arg(failures.size());
    return text;
}

ImportedDocumentBatch importFileBatch(RecoveryStore &store, const QStringList &paths,
    const FileImportCancellation &cancellation, qint64 fileSizeLimit)
{
    ImportedDocumentBatch batch;
    const QStringList batchPaths = paths.mid(0, importBatchFileLimit);
    QStringList canonicalPaths;
    for (const QString &path : batchPaths)
        canonicalPaths.append(canonicalFileURL(path));
    QHash<QString, RecoveryDocument> index = documentsByPath(store, canonicalPaths);

    // First pass, without the store's lock: the files are read and decoded.
    RecoveryFileAccessOptions options;
    options.cancellation = cancellation.flag();
    options.readLimit = fileSizeLimit;
    const RecoveryFileAccess files(store.root(), options);
    QList<PendingImport> pending;
    qint64 textTotal = 0;
    for (qsizetype at = 0; at < batchPaths.size(); ++at) {
        if (cancellation.stopped())
            break;
        const QString &path = batchPaths[at];
        const QString &canonical = canonicalPaths[at];
        if (const auto known = index.constFind(canonical); known != index.cend()) {
            pending.append({*known, std::nullopt});
        } else {
            try {
                auto [record, text] = files.read(path);
                textTotal += utf8Length(text);
                pending.append({std::move(record), std::move(text)});
            } catch (const std::exception &error) {
                // A read cut short by a stop is no failure of the file; the
                // file is left unconsumed.
                if (cancellation.stopped())
                    break;
                batch.failures.append(
                    {QUuid::createUuid(), DurableFile::lastComponentOf(path), DocumentRegistry::describe(error)});
            }
        }
        ++batch.processed;
        if (textTotal >= importBatchTextBudget)
            break;
    }
    if (pending.isEmpty())
        return batch;

    // Second pass, in one transaction: what changed in the library since the
    // first look is taken into account.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList pendingPaths;
    for (const PendingImport &entry : std::as_const(pending))
        pendingPaths.append(*entry.record.externalPath);
    store.transaction([&] {
        index = documentsByPath(store, pendingPaths);
        for (const PendingImport &entry : std::as_const(pending)) {
            const QString path = *entry.record.externalPath;
            if (const auto known = index.constFind(path); known != index.cend()) {
                batch.records.append(*known);
            } else if (!entry.text) {
                batch.failures.append({QUuid::createUuid(), entry.record.title,
                    QStringLiteral("The document was removed while opening. Try Open again.")});
            } else {
                const RecoveryDocument stored
                    = store.commitRevision(entry.record, *entry.text, now);
                batch.records.append(stored);
                index.insert(path, stored);
            }
        }
    });
    return batch;
}

} // namespace vantrel
