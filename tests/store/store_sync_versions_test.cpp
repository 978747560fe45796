// The versions of a document conflict: a preview from the first stored chunk
// only, and a whole version recovered as a new document, all or nothing.

#include "store/RecoveryStore.h"

#include "store/SyncDocumentVersion.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/SyncFixtures.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kNote
    = QStringLiteral("\n… Preview shortened. Recover as New Document to inspect the full version.");

// ASCII text of `size` bytes whose lines differ.
QByteArray asciiText(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = i % 61 == 60 ? '\n' : char('a' + (i * 7 + i / 61) % 26);
    return bytes;
}

class SyncVersions : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    std::unique_ptr<RecoveryStore> store = std::make_unique<RecoveryStore>(root.path());

    // A version from another computer whose content this library holds.
    SyncDocumentVersion versionOf(const QByteArray &bytes, const QString &title = "Notes")
    {
        SyncDocumentVersion version;
        version.document.title = title;
        version.document.displayTitle = QStringLiteral("Shown otherwise");
        version.document.head = QUuid::createUuid();
        version.revision.id = *version.document.head;
        version.revision.documentID = version.document.id;
        version.revision.createdAt = referenceTime(100);
        version.revision.contentHash
            = store->transaction([&] { return store->storeSyncContent(bytes, {}); });
        return version;
    }
};

TEST_F(SyncVersions, PreviewShowsTheFirstChunksOpeningAndSaysWhenItIsShortened)
{
    const QByteArray multiByte = asciiText(16383) + QByteArray("\xC3\xA9 tail");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        {"empty", QByteArray(), QStringLiteral("(Empty document)")},
        {"short text whole", asciiText(10000), QString::fromLatin1(asciiText(10000))},
        {"exactly the limit", asciiText(16384), QString::fromLatin1(asciiText(16384))},
        {"one chunk past the limit", asciiText(20000),
            QString::fromLatin1(asciiText(16384)) + kNote},
        {"two chunks", asciiText(RecoveryStore::contentChunkSize + 10),
            QString::fromLatin1(asciiText(16384)) + kNote},
        {"a character cut by the limit", multiByte,
            QString::fromLatin1(asciiText(16383)) + QChar(0xFFFD) + kNote},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store->versionPreview(versionOf(c.bytes)), c.expected);
    }
}

TEST_F(SyncVersions, PreviewReadsOnlyTheFirstChunk)
{
    // The second chunk is gone; the preview does not need it.
    const QByteArray bytes = asciiText(RecoveryStore::contentChunkSize + 500);
    const SyncDocumentVersion version = versionOf(bytes);
    const QStringList chunks = store->syncManifest(version.revision.contentHash).chunks;
    ASSERT_EQ(chunks.size(), 2);
    store->execute(QStringLiteral("DELETE FROM chunks WHERE hash=?"), {chunks.at(1)});
    EXPECT_EQ(store->versionPreview(version), QString::fromLatin1(asciiText(16384)) + kNote);

    store->execute(QStringLiteral("DELETE FROM chunks WHERE hash=?"), {chunks.at(0)});
    EXPECT_EQ(outcomeOf([&] { store->versionPreview(version); }), "missingContent");

    SyncDocumentVersion unknown = version;
    unknown.revision.contentHash = QString(64, u'0');
    EXPECT_EQ(outcomeOf([&] { store->versionPreview(unknown); }), "missingContent");
}

TEST_F(SyncVersions, RecoveringMakesANewDocumentWithTheWholeVersion)
{
    const QByteArray bytes = asciiText(RecoveryStore::contentChunkSize * 2 + 77);
    SyncDocumentVersion version = versionOf(bytes);
    version.document.encoding = RecoveryEncoding::utf16LE;
    version.document.languageName = QStringLiteral("Markdown");
    const qint64 before = rowCount(*store, QStringLiteral("documents"));

    const RecoveryDocument recovered = store->recoverDocumentVersion(version);
    EXPECT_NE(recovered.id, version.document.id);
    EXPECT_EQ(recovered.title, QStringLiteral("Notes — recovered version"));
    EXPECT_EQ(recovered.displayTitle, QStringLiteral("Notes — recovered version"));
    EXPECT_EQ(recovered.encoding, RecoveryEncoding::utf16LE);
    EXPECT_EQ(recovered.languageName, QStringLiteral("Markdown"));
    EXPECT_FALSE(recovered.externalPath);
    EXPECT_FALSE(recovered.commandOrigin);
    EXPECT_FALSE(recovered.deleted);
    ASSERT_TRUE(recovered.head);
    EXPECT_EQ(rowCount(*store, QStringLiteral("documents")), before + 1);
    // As committed: the stored record and its text are the version's.
    EXPECT_EQ(store->document(recovered.id), recovered);
    EXPECT_EQ(store->revisionContent(recovered), QString::fromLatin1(bytes));
}

TEST_F(SyncVersions, ARecoveredVersionTakesNoPathFromTheOtherComputer)
{
    // A version carrying paths was written by hand: real ones travel without.
    struct Case
    {
        const char *name;
        std::optional<QString> externalPath;
        std::optional<QString> originPath;
        std::optional<QString> language;
    };
    const Case cases[] = {
        {"linked file", QStringLiteral("/root/.bashrc"), std::nullopt, std::nullopt},
        {"linked file and origin", QStringLiteral("/p/a.py"), QStringLiteral("/p/b.md"),
            std::nullopt},
        {"origin only", std::nullopt, QStringLiteral("/p/b.md"), std::nullopt},
        {"named language kept", QStringLiteral("/p/a.py"), std::nullopt,
            QStringLiteral("Markdown")},
        {"no file", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncDocumentVersion version = versionOf("text");
        version.document.externalPath = c.externalPath;
        version.document.originPath = c.originPath;
        version.document.languageName = c.language;
        const RecoveryDocument recovered = store->recoverDocumentVersion(version);
        EXPECT_EQ(recovered.originPath, std::nullopt);
        EXPECT_EQ(recovered.externalPath, std::nullopt);
        EXPECT_EQ(recovered.languageName, c.language);
        EXPECT_EQ(store->document(recovered.id), recovered);
    }
}

TEST_F(SyncVersions, AVersionThatCannotBecomeADocumentWritesNothing)
{
    SyncDocumentVersion notText = versionOf(QByteArray("caf\xE9 latin-1", 12));
    // One chunk that does not decompress, one whose bytes are another's.
    SyncDocumentVersion damaged = versionOf(asciiText(300));
    store->execute(QStringLiteral("UPDATE chunks SET body=? WHERE hash=?"),
        {QString(), store->syncManifest(damaged.revision.contentHash).chunks.first()});
    SyncDocumentVersion swapped = versionOf(asciiText(400));
    store->execute(QStringLiteral("UPDATE chunks SET body=(SELECT body FROM chunks WHERE hash=?) "
                                  "WHERE hash=?"),
        {store->syncManifest(notText.revision.contentHash).chunks.first(),
            store->syncManifest(swapped.revision.contentHash).chunks.first()});
    SyncDocumentVersion unknown = versionOf("x");
    unknown.revision.contentHash = QString(64, u'1');

    const QStringList before = everyRow(*store);
    for (const SyncDocumentVersion *version : {&notText, &damaged, &swapped, &unknown}) {
        EXPECT_EQ(outcomeOf([&] { store->recoverDocumentVersion(*version); }), "missingContent");
    }
    EXPECT_EQ(everyRow(*store), before);
}

} // namespace
