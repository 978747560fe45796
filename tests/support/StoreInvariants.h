#pragma once

// The checks a library must pass after any crash or failed write: each
// violation is one line that starts with the invariant it breaks (the
// numbered block of the commit path, RecoveryStoreDocuments.cpp), so a
// failing test says which promise was broken.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace vantrel::test {

// A data root for crash and fault tests, in memory (/dev/shm) where the
// system offers it: these tests simulate their crashes themselves, so the
// disk's fsync adds nothing but time. Same shape as TemporaryDataRoot.
class InMemoryDataRoot
{
public:
    InMemoryDataRoot()
        : m_container(
            (QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                : QDir::tempPath())
            + QStringLiteral("/vantrel-store-XXXXXX"))
    { }

    QString path() const { return m_container.filePath(QStringLiteral("library")); }
    QString filePath(const QString &name) const { return path() + u'/' + name; }
    QString containerPath() const { return m_container.path(); }

private:
    QTemporaryDir m_container;
};

template <typename F> QString failureOf(F &&f)
{
    try {
        f();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Whole-file checks of the database: SQLite's own integrity and the foreign
// keys (a revision names stored content, a checkpoint link a stored revision).
inline QStringList databaseViolations(RecoveryStore &store)
{
    QStringList violations;
    const QString failure = failureOf([&] {
        if (!store.integrityCheck())
            violations.append(QStringLiteral("integrity: PRAGMA integrity_check is not ok"));
        for (const TextRow &row : store.textRows(QStringLiteral("PRAGMA foreign_key_check")))
            violations.append(QStringLiteral("C4: dangling reference in %1")
                                  .arg(row.value(0).value_or(QString())));
    });
    if (!failure.isEmpty())
        violations.append(QStringLiteral("integrity: ") + failure);
    return violations;
}

// How far `libraryViolations` reads: the rows every head, checkpoint and
// link needs (C4), or also each head's and linked text proven by its digests
// (C6), or also the text of every stored revision.
enum class CheckDepth { rows, headTexts, everyRevision };

// C4 without reading texts: the revision row, its content row and every
// chunk row the content lists are there.
inline QString missingRows(RecoveryStore &store, const QUuid &revisionID)
{
    const std::optional<RecoveryRevision> revision = store.revision(revisionID);
    if (!revision)
        return QStringLiteral("no revision row");
    const QList<QByteArray> content = store.query(
        QStringLiteral("SELECT body FROM content WHERE hash=?"), {revision->contentHash});
    if (content.isEmpty())
        return QStringLiteral("no content row");
    for (const QString &chunk : decodeJsonDocument<QStringList>(content.first())) {
        if (store.textRows(QStringLiteral("SELECT 1 FROM chunks WHERE hash=?"), {chunk}).isEmpty())
            return QStringLiteral("no chunk row ") + chunk;
    }
    return QString();
}

// Every head, every checkpoint and its links, the session library, the
// windows and the saved Views read back, to the given depth.
inline QStringList libraryViolations(RecoveryStore &store, CheckDepth depth = CheckDepth::headTexts)
{
    const bool everyRevision = depth == CheckDepth::everyRevision;
    const RecoveryStore::Lock locked = store.lock();
    QStringList violations = databaseViolations(store);
    auto check = [&](const QString &invariant, const QString &what, auto &&body) {
        const QString failure = failureOf(body);
        if (!failure.isEmpty())
            violations.append(invariant + u' ' + what + QStringLiteral(": ") + failure);
    };

    QList<RecoveryDocument> documents;
    check(QStringLiteral("C3"), QStringLiteral("documents"),
        [&] { documents = store.documents(true); });
    for (const RecoveryDocument &document : documents) {
        check(QStringLiteral("C4"), QStringLiteral("head of ") + uuidString(document.id), [&] {
            if (depth != CheckDepth::rows) {
                store.revisionContent(document);
            } else if (document.head) {
                const QString missing = missingRows(store, *document.head);
                if (!missing.isEmpty())
                    throw std::runtime_error(missing.toStdString());
            }
        });
    }
    if (depth != CheckDepth::rows) {
        for (const TextRow &row : store.textRows(QStringLiteral("SELECT id FROM checkpoints"))) {
            const QString id = row.value(0).value_or(QString());
            check(QStringLiteral("C7"), QStringLiteral("checkpoint ") + id,
                [&] { store.checkpoint(parseUuid(id).value_or(QUuid())); });
        }
        for (const TextRow &row : store.textRows(QStringLiteral(
                 "SELECT DISTINCT r.hash FROM checkpoint_revisions c JOIN revisions r "
                 "ON r.id=c.revision_id"))) {
            const QString hash = row.value(0).value_or(QString());
            check(QStringLiteral("C7"), QStringLiteral("checkpoint text ") + hash,
                [&] { store.contentText(hash); });
        }
    }
    const QString linkCount
        = store
              .textRows(QStringLiteral("SELECT count(*) FROM checkpoint_revisions WHERE "
                                       "revision_id NOT IN (SELECT id FROM revisions)"))
              .value(0)
              .value(0)
              .value_or(QStringLiteral("0"));
    if (linkCount != QStringLiteral("0"))
        violations.append(QStringLiteral("C7 checkpoint links without revision: ") + linkCount);
    check(
        QStringLiteral("library"), QStringLiteral("session library"), [&] { store.loadLibrary(); });
    check(QStringLiteral("library"), QStringLiteral("windows"), [&] { store.windows(); });
    check(QStringLiteral("library"), QStringLiteral("saved Views"), [&] { store.searchViews(); });
    if (everyRevision) {
        for (const TextRow &row :
            store.textRows(QStringLiteral("SELECT DISTINCT hash FROM revisions"))) {
            const QString hash = row.value(0).value_or(QString());
            check(QStringLiteral("C6"), QStringLiteral("text ") + hash, [&] {
                if (sha256Hex(store.contentText(hash)) != hash)
                    throw std::runtime_error("digest differs");
            });
        }
    }
    return violations;
}

// Temporaries a finished or interrupted operation must not leave behind:
// ".vantrel-write-" files in `folder`, ".restore-" folders in the data root.
inline QStringList leftoverEntries(const QString &root, const QStringList &folders)
{
    QStringList found;
    const QDir::Filters filter
        = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &entry : QDir(root).entryList({QStringLiteral(".restore-*")}, filter))
        found.append(root + u'/' + entry);
    for (const QString &folder : folders) {
        for (const QString &entry :
            QDir(folder).entryList({QStringLiteral(".vantrel-write-*")}, filter))
            found.append(folder + u'/' + entry);
    }
    return found;
}

// "PRAGMA integrity_check" of a database file opened read-only beside the
// store (a backup), or the reason it could not be checked.
inline QString fileIntegrity(const QString &path)
{
    sqlite3 *db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        result = QStringLiteral("cannot open");
    } else {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        else
            result = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

} // namespace vantrel::test
