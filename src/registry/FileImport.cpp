#include "registry/FileImport.h"

#include "registry/DocumentRegistry.h"

#include "platform/DurableFile.h"
#include "store/CanonicalFileURL.h"
#include "store/RecoveryFileAccess.h"
#include "store/RecoveryStore.h"

#include <QHash>

#include <mutex>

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

// The live documents by linked path; of two with one path the most recently
// updated (listed first) wins.
QHash<QString, RecoveryDocument> documentsByPath(RecoveryStore &store)
{
    QHash<QString, RecoveryDocument> index;
    const auto lock = store.lock();
    for (const RecoveryDocument &document : store.documents(false)) {
        if (document.externalPath && !index.contains(*document.externalPath))
            index.insert(*document.externalPath, document);
    }
    return index;
}

// What identifies the state of the documents table: every write of a record
// replaces its row, which takes a new, larger rowid.
struct DocumentRows
{
    QString count;
    QString last;

    friend bool operator==(const DocumentRows &, const DocumentRows &) = default;
};

// Each figure in a subquery of its own: SQLite counts the rows from the
// smallest index's pages and finds the largest rowid at the table's end, where
// the two in one query would step through every row of the table, twice per
// batch of an import into a growing library.
DocumentRows documentRows(RecoveryStore &store)
{
    const TextRow row = store
                            .textRows(QStringLiteral("SELECT (SELECT count(*) FROM documents), "
                                                     "(SELECT max(rowid) FROM documents)"))
                            .value(0);
    return {row.value(0).value_or(QString()), row.value(1).value_or(QString())};
}

// The path index of the last batch stored, with the documents table as it was
// right after: while no record was written since, the next batch takes it as
// it is instead of decoding every record of the library again. A long import
// would otherwise read the whole, growing library twice per batch.
struct PathIndexCache
{
    const RecoveryStore *store = nullptr;
    QString root;
    DocumentRows rows;
    QHash<QString, RecoveryDocument> index;
};

std::mutex pathIndexMutex;
PathIndexCache pathIndexCache;

// The index of the store's documents by path; call with the store locked.
// With `take` a current index leaves the cache rather than being copied: the
// batch that adds to it puts it back, and a copy would copy every entry for
// each batch.
QHash<QString, RecoveryDocument> currentPathIndex(RecoveryStore &store, bool take = false)
{
    {
        const std::lock_guard guard(pathIndexMutex);
        if (pathIndexCache.store == &store && pathIndexCache.root == store.root()
            && pathIndexCache.rows == documentRows(store)) {
            if (!take)
                return pathIndexCache.index;
            QHash<QString, RecoveryDocument> index = std::move(pathIndexCache.index);
            pathIndexCache = {};
            return index;
        }
    }
    return documentsByPath(store);
}

void rememberPathIndex(RecoveryStore &store, QHash<QString, RecoveryDocument> index)
{
    const std::lock_guard guard(pathIndexMutex);
    pathIndexCache = {&store, store.root(), documentRows(store), std::move(index)};
}

void forgetPathIndex()
{
    const std::lock_guard guard(pathIndexMutex);
    pathIndexCache = {};
}

struct PendingImport
{
    RecoveryDocument record;
    // None for a document the library held at the first look.
    std::optional<QString> text;
};

} // namespace

void releaseImportPathIndex()
{
    forgetPathIndex();
}

qsizetype heldImportPathIndexEntries()
{
    const std::lock_guard guard(pathIndexMutex);
    return pathIndexCache.index.size();
}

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
    QHash<QString, RecoveryDocument> index;
    {
        const auto lock = store.lock();
        index = currentPathIndex(store);
    }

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
        const QString canonical = canonicalFileURL(path);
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
                batch.failures.append({QUuid::createUuid(), DurableFile::lastComponentOf(path),
                    DocumentRegistry::describe(error)});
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
    // The table is read with the store still locked after the commit, so no
    // other write can slip between the two.
    const auto lock = store.lock();
    try {
        store.transaction([&] {
            // The first look's copy goes first, so the index taken is not shared.
            index = {};
            index = currentPathIndex(store, true);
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
    } catch (...) {
        forgetPathIndex();
        throw;
    }
    // Inside a transaction a caller keeps open, what was written may still
    // be taken back: nothing is remembered then.
    if (store.transactionDepth() == 0)
        rememberPathIndex(store, std::move(index));
    else
        forgetPathIndex();
    return batch;
}

} // namespace vantrel
