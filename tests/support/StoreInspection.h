#pragma once

// Looking into a library database from tests: whole-table snapshots for
// "nothing was written" checks, and a log of every row write.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace vantrel::test {

// The tables the store writes (the sync journal's tables excepted).
inline const QStringList &libraryTables()
{
    static const QStringList tables {"documents", "content", "chunks", "revisions", "outbox",
        "metadata", "windows", "library_items", "checkpoints", "checkpoint_revisions",
        "search_views"};
    return tables;
}

// The head texts of every live document stored in the library at `root`.
inline QStringList storedTexts(const QString &root)
{
    RecoveryStore store(root);
    const auto lock = store.lock();
    QStringList texts;
    for (const RecoveryDocument &document : store.documents(false))
        texts.append(store.revisionContent(document));
    texts.sort();
    return texts;
}

// Every row of every library table with its rowid, so that a row written
// again (a new rowid) shows as a change even when its content is the same.
inline QStringList databaseSnapshot(RecoveryStore &store)
{
    QStringList lines;
    for (const QString &table : libraryTables()) {
        const QList<TextRow> rows
            = store.textRows(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table));
        for (const TextRow &row : rows) {
            QStringList cells;
            for (const std::optional<QString> &cell : row)
                cells.append(cell.value_or(QStringLiteral("<null>")));
            lines.append(table + u'|' + cells.join(u'|'));
        }
    }
    return lines;
}

inline qint64 rowCount(RecoveryStore &store, const QString &table, const QString &where = {},
    const QStringList &texts = {})
{
    const QString sql
        = QStringLiteral("SELECT count(*) FROM %1%2")
              .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    return store.textRows(sql, texts).value(0).value(0).value_or(QStringLiteral("-1")).toLongLong();
}

// Records every insert (also "INSERT OR REPLACE"), update and delete on the
// library tables as "table op key", in order, through temporary triggers on
// the store's own connection. Writes that a rollback undoes vanish from the
// log with them.
class WriteLog
{
public:
    explicit WriteLog(RecoveryStore &store)
        : m_store(store)
    {
        m_store.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS write_log(entry TEXT)"));
        // Each key is an expression over the row, "R" standing for NEW or OLD.
        const QList<std::pair<QString, QString>> keys {{"documents", "R.id"}, {"content", "R.hash"},
            {"chunks", "R.hash"}, {"revisions", "R.id"}, {"outbox", "R.id"}, {"metadata", "R.key"},
            {"windows", "R.id"}, {"library_items", "R.kind || ':' || R.id"},
            {"checkpoints", "R.id"},
            {"checkpoint_revisions", "R.checkpoint_id || ':' || R.revision_id"},
            {"search_views", "R.id"}};
        const QList<std::pair<QString, QString>> operations {
            {"INSERT", "NEW."}, {"UPDATE", "NEW."}, {"DELETE", "OLD."}};
        for (const auto &[table, key] : keys) {
            for (const auto &[op, row] : operations) {
                QString expression = key;
                expression.replace(QStringLiteral("R."), row);
                m_store.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS log_%1_%2 AFTER "
                                               "%3 ON main.%1 BEGIN INSERT INTO write_log "
                                               "VALUES('%1 %2 ' || %4); END")
                                    .arg(table, op.toLower(), op, expression));
            }
        }
        clear();
    }

    QStringList entries()
    {
        QStringList result;
        for (const TextRow &row :
            m_store.textRows(QStringLiteral("SELECT entry FROM write_log ORDER BY rowid")))
            result.append(row.value(0).value_or(QString()));
        return result;
    }

    void clear() { m_store.execute(QStringLiteral("DELETE FROM write_log")); }

private:
    RecoveryStore &m_store;
};

// A moment given as seconds after 2001-01-01 00:00 UTC.
inline QDateTime referenceTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(978307200000LL + qint64(seconds * 1000.0), Qt::UTC);
}

// Commits as the registry does: in a transaction of its own.
inline RecoveryDocument commitText(RecoveryStore &store, const RecoveryDocument &document,
    const QString &text, const QDateTime &date = referenceTime(1000))
{
    return store.transaction([&] { return store.commitRevision(document, text, date); });
}

// Text whose every 64 KiB slice differs from every other (no accidental
// sharing between slices).
inline QString varied(qsizetype length, char16_t seed = u'a')
{
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QChar(char16_t(seed + (i * 7 + i / 977) % 26));
    return text;
}

// The digest of each 64 KiB slice of `bytes`, in order.
inline QStringList sliceHashes(const QByteArray &bytes)
{
    constexpr qsizetype slice = RecoveryStore::contentChunkSize;
    QStringList hashes;
    for (qsizetype offset = 0; offset < bytes.size(); offset += slice)
        hashes.append(sha256Hex(
            QByteArrayView(bytes).sliced(offset, std::min(slice, bytes.size() - offset))));
    return hashes;
}

// A new document record created at a fixed time.
inline RecoveryDocument newDocument(const QDateTime &date = referenceTime(500))
{
    RecoveryDocument document;
    document.createdAt = date;
    document.updatedAt = date;
    return document;
}

template <typename F> std::optional<RecoveryError> recoveryErrorOf(F &&f)
{
    try {
        f();
    } catch (const RecoveryError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace vantrel::test
