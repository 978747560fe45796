// Temporaries of operations a crash interrupted are removed by the next
// opening of the library.

#include "store/RecoveryStore.h"

#include "platform/DurableFile.h"
#include "platform/Uuid.h"
#include "support/StoreInspection.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

// A kill in the middle of a save or a backup restore leaves its temporary
// behind; the next opening removes exactly those: ".restore-" plus a UUID in
// the data root, ".vantrel-write-" plus a UUID beside a linked file and in
// the data root. Look-alikes with other names stay.
TEST(StoreInterruptedTemporaries, OpeningRemovesTemporariesOfInterruptedOperations)
{
    QTemporaryDir container;
    const QString root = container.filePath(QStringLiteral("library"));
    const QString user = container.filePath(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkpath(user));
    {
        RecoveryStore store(root);
        RecoveryDocument document = newDocument();
        document.externalPath = user + QStringLiteral("/notes.txt");
        commitText(store, document, QStringLiteral("text"));
    }
    const QString uuid = uuidString(newUuid());
    const QStringList removed {root + QStringLiteral("/.restore-") + uuid,
        user + QStringLiteral("/.vantrel-write-") + uuid,
        root + QStringLiteral("/.vantrel-write-") + uuid};
    const QStringList kept {root + QStringLiteral("/.restore-notes"),
        user + QStringLiteral("/.vantrel-write-") + uuid + QStringLiteral(".txt"),
        user + QStringLiteral("/.vantrel-original-") + uuid + QStringLiteral("-notes.txt"),
        user + QStringLiteral("/notes.txt")};
    ASSERT_TRUE(QDir().mkpath(removed[0]));
    DurableFile::writeNew(removed[0] + QStringLiteral("/recovery.sqlite"), "copy");
    for (const QString &path : removed.mid(1) + kept)
        DurableFile::writeNew(path, "bytes");

    RecoveryStore store(root);
    for (const QString &path : removed)
        EXPECT_FALSE(DurableFile::entryExists(path)) << path.toStdString();
    for (const QString &path : kept)
        EXPECT_TRUE(DurableFile::entryExists(path)) << path.toStdString();
}
