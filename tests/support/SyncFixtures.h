#pragma once

// Building sync objects in tests (atoms with a chosen clock and value,
// objects of one kind from named fields), and reading what a store operation
// ended with and left behind.

#include "platform/Uuid.h"
#include "records/RecoveryError.h"
#include "store/RecoveryStore.h"
#include "syncmodel/SyncObject.h"

#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace vantrel::test {

inline const QString &thisDevice()
{
    static const QString key = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000001");
    return key;
}

inline const QString &otherDevice()
{
    static const QString key = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000002");
    return key;
}

inline SyncClock clockOf(std::initializer_list<std::pair<QString, quint64>> counters)
{
    SyncClock clock;
    for (const auto &[device, counter] : counters)
        clock.counters.insert(device, counter);
    return clock;
}

inline SyncAtom atomWith(
    std::optional<QByteArray> value, const SyncClock &clock, const QUuid &id = newUuid())
{
    SyncAtom atom;
    atom.id = id;
    atom.clock = clock;
    atom.value = std::move(value);
    // Whole milliseconds, as dates read back from JSON are.
    atom.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000LL + 5000, Qt::UTC);
    return atom;
}

// One atom stamped by one device.
inline SyncAtom atomOf(
    std::optional<QByteArray> value, quint64 counter, const QString &device = thisDevice())
{
    return atomWith(std::move(value), clockOf({{device, counter}}));
}

// The canonical JSON of a value, as a field holds it.
template <typename T> QByteArray valueOf(const T &value)
{
    return encodeCanonicalJSON(value);
}

inline SyncObject objectOf(const QString &kind, const QUuid &entity,
    std::initializer_list<std::pair<QString, QList<SyncAtom>>> fields = {})
{
    SyncObject object;
    object.kind = kind;
    object.id = kind + u':' + uuidString(entity);
    for (const auto &[name, atoms] : fields)
        object.fields.insert(name, atoms);
    return object;
}

// The case of a SyncFailure as one word, with the text of invalid and the
// wait and text of retry.
// Sync settings bound to one account, sync left as stored.
inline SyncSettings boundSyncSettings()
{
    SyncSettings settings;
    settings.account = QStringLiteral("account-1");
    return settings;
}

inline QString syncFailureName(const SyncFailure &failure)
{
    switch (failure.kind()) {
    case SyncFailure::Kind::invalid:
        return QStringLiteral("invalid: ") + failure.text();
    case SyncFailure::Kind::retry:
        return QStringLiteral("retry %1: %2").arg(failure.retryAfter()).arg(failure.text());
    case SyncFailure::Kind::accountUnavailable:
        return QStringLiteral("accountUnavailable");
    case SyncFailure::Kind::accountChanged:
        return QStringLiteral("accountChanged");
    case SyncFailure::Kind::zoneReset:
        return QStringLiteral("zoneReset");
    case SyncFailure::Kind::busy:
        return QStringLiteral("busy");
    case SyncFailure::Kind::tokenExpired:
        return QStringLiteral("tokenExpired");
    case SyncFailure::Kind::conflict:
        return QStringLiteral("conflict");
    case SyncFailure::Kind::offline:
        return QStringLiteral("offline");
    case SyncFailure::Kind::quota:
        return QStringLiteral("quota");
    }
    return QStringLiteral("?");
}

// "ok", "missingContent", or the sentence of the failure it threw.
template <typename F> QString outcomeOf(F &&f)
{
    try {
        f();
        return QStringLiteral("ok");
    } catch (const RecoveryError &error) {
        if (error.kind() == RecoveryError::Kind::missingContent)
            return QStringLiteral("missingContent");
        return error.userMessage();
    } catch (const VantrelError &error) {
        return error.userMessage();
    }
}

// A row's cells joined by "|", an absent one as "<null>".
inline QString joinedCells(const TextRow &row)
{
    QStringList cells;
    for (const std::optional<QString> &cell : row)
        cells.append(cell.value_or(QStringLiteral("<null>")));
    return cells.join(u'|');
}

// Every row of every table, the sync journal's included, for "nothing was
// stored" checks.
inline QStringList everyRow(RecoveryStore &store)
{
    QStringList lines;
    for (const TextRow &table : store.textRows(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))) {
        const QString name = table.value(0).value_or(QString());
        for (const TextRow &row :
            store.textRows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(name))) {
            lines.append(name + u'|' + joinedCells(row));
        }
    }
    return lines;
}

// What defines the library's tables and indexes, apart from where they lie.
inline QStringList schemaRows(RecoveryStore &store)
{
    QStringList rows;
    for (const TextRow &row : store.textRows(
             QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name"))) {
        rows.append(joinedCells(row));
    }
    return rows;
}

} // namespace vantrel::test
