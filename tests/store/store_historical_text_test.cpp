// Reading one stored version back for previews: the revision row and its
// text up to a byte limit.

#include "store/RecoveryStore.h"

#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The root is declared before the store, so the directory exists before the store opens in it and
// outlives the store at teardown.
class HistoricalTextTest : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    // Each call commits the text as a new document, so a second call gives a revision unrelated to
    // the first.
    RecoveryRevision headRevision(const QString &text)
    {
        const RecoveryDocument document = commitText(store, newDocument(), text);
        return store.revisionRecord(*document.head);
    }
};

TEST_F(HistoricalTextTest, RevisionRecordReadsTheRowOrFailsAsMissingContent)
{
    const RecoveryDocument document = commitText(store, newDocument(), QStringLiteral("kept"));
    const RecoveryRevision revision = store.revisionRecord(*document.head);
    EXPECT_EQ(revision.id, *document.head);
    EXPECT_EQ(revision.documentID, document.id);
    EXPECT_THROW(store.revisionRecord(QUuid::createUuid()), RecoveryError);
    // EXPECT_THROW checks only the type, so a second call catches the error to compare which one
    // it is.
    try {
        store.revisionRecord(QUuid::createUuid());
    } catch (const RecoveryError &error) {
        EXPECT_EQ(error, RecoveryError::missingContent());
    }
}

TEST_F(HistoricalTextTest, ReadsUpToTheLimitAcrossChunks)
{
    // Three chunks; "é" is two UTF-8 bytes straddling the chunk boundary.
    const qsizetype chunk = RecoveryStore::contentChunkSize;
    // The bytes add up to (chunk - 1) + 2 + chunk = 2 * chunk + 1, so the third chunk holds a
    // single byte.
    const QString text = QString(chunk - 1, u'a') + QStringLiteral("\u00E9") + QString(chunk, u'b');
    const RecoveryRevision revision = headRevision(text);
    // The limit counts UTF-8 bytes; text.size() would be one less, because "é" is one QChar.
    const qint64 size = text.toUtf8().size();

    const auto whole = store.historicalText(revision, size);
    EXPECT_EQ(whole.text, text);
    EXPECT_FALSE(whole.truncated); // exactly the limit is not a cut

    const auto cut = store.historicalText(revision, chunk);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text, QString(chunk - 1, u'a') + QChar(0xFFFD)); // cut inside "é"

    const auto none = store.historicalText(revision, 0);
    EXPECT_TRUE(none.truncated);
    EXPECT_TRUE(none.text.isEmpty());
}

TEST_F(HistoricalTextTest, ARevisionThatDiffersFromTheStoredOneIsMissingContent)
{
    RecoveryRevision revision = headRevision(QStringLiteral("text"));
    // Only the caller's copy changes; the id still names a stored row.
    revision.contentHash = QString(64, u'0');
    EXPECT_THROW(store.historicalText(revision, 100), RecoveryError);
    revision = headRevision(QStringLiteral("other"));
    // Here the revision matches its row, but its bytes are gone.
    store.execute(QStringLiteral("DELETE FROM chunks"));
    EXPECT_THROW(store.historicalText(revision, 100), RecoveryError);
}

} // namespace
