#pragma once

// A library with a bound account for the staging tests: settings, a small
// session library over committed documents, and readers of what the
// journal holds and of what one step changed in it.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "records/RecoveryWindow.h"
#include "store/SyncDocumentVersion.h"
#include "store/SyncSnapshot.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/SyncFixtures.h"
#include "support/TemporaryDataRoot.h"
#include "syncmodel/SyncSnapshotReference.h"
#include "syncmodel/SyncTab.h"

#include <QMap>

#include <functional>

#include <gtest/gtest.h>

namespace vantrel::test {

class StagingFixture : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
    const QString device = uuidString(store.deviceID());

    static SyncSettings bound() { return test::boundSyncSettings(); }

    void setSettings(const std::optional<SyncSettings> &settings)
    {
        store.transaction([&] {
            if (settings)
                store.setMetadataValue(QStringLiteral("syncSettings"), *settings);
            else
                store.execute(QStringLiteral("DELETE FROM metadata WHERE key='syncSettings'"));
        });
    }

    std::optional<SyncObject> object(const QString &kind, const QUuid &id)
    {
        return store.syncObject(kind + u':' + uuidString(id));
    }

    // Every stored object by id.
    QMap<QString, SyncObject> journal()
    {
        QMap<QString, SyncObject> objects;
        for (const SyncObject &object : store.allSyncObjects())
            objects.insert(object.id, object);
        return objects;
    }

    // One line per field whose atoms a step replaced: "<object id> <field>=<value>", "∅" for
    // a valueless atom, in id and field order.
    static QStringList changes(
        const QMap<QString, SyncObject> &before, const QMap<QString, SyncObject> &after)
    {
        QStringList lines;
        for (auto object = after.cbegin(); object != after.cend(); ++object) {
            const SyncObject old = before.value(object.key());
            for (auto field = object->fields.cbegin(); field != object->fields.cend(); ++field) {
                if (old.fields.value(field.key()) == field.value())
                    continue;
                for (const SyncAtom &atom : field.value()) {
                    if (old.fields.value(field.key()).contains(atom))
                        continue;
                    lines.append(object.key() + u' ' + field.key() + u'='
                        + (atom.value ? QString::fromUtf8(*atom.value) : QStringLiteral("∅")));
                }
            }
        }
        return lines;
    }

    static QString change(const QString &kind, const QUuid &id, const QString &field,
        const std::optional<QByteArray> &value)
    {
        return kind + u':' + uuidString(id) + u' ' + field + u'='
            + (value ? QString::fromUtf8(*value) : QStringLiteral("∅"));
    }

    static QByteArray jsonTrue() { return QByteArrayLiteral("true"); }
    static QByteArray jsonFalse() { return QByteArrayLiteral("false"); }

    RecoveryDocument commit(const QString &text, RecoveryDocument document = newDocument())
    {
        return commitText(store, document, text);
    }

    void save(const SessionLibrary &library) { store.saveLibraryTransaction(library); }

    // This device's counter in a clock (0 when absent).
    quint64 counter(const SyncClock &clock) const { return clock.counters.value(device); }
};

} // namespace vantrel::test
