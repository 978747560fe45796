/*
 * Runs DocumentHistoryController against a store filled with versions and checks what a caller
 * sees after each step. ControllerFixture commits the versions, gets a buffer from the registry
 * and builds the controller on both. load fills the entries and compares the selected version with
 * the buffer's text; after setSelected the tests call compare themselves. runTask carries either
 * one to its end.
 */
#include "HistoryTestSupport.h"

#include "history/service/DocumentHistoryController.h"

#include "platform/lzfse.h"
#include "registry/RegistryTestSupport.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

struct ControllerFixture
{
    OpenRegistry open;
    RecoveryDocument record;
    std::shared_ptr<RecoveryBuffer> buffer;
    std::unique_ptr<DocumentHistoryController> controller;

    explicit ControllerFixture(int versions)
    {
        // The versions go straight into the store, so the registry is given the header and the
        // retained id by hand before it is asked for the buffer.
        record = documentWithVersions(open.store(), versions);
        open.registry->updateHeader(record);
        open.registry->retainedDocumentIDs.insert(record.id);
        buffer = runTask(open.registry->buffer(record.id));
        controller = std::make_unique<DocumentHistoryController>(buffer, *open.registry);
    }
    // Runs before any member is destroyed, so the controller goes first whatever the member order.
    ~ControllerFixture() { controller.reset(); }
};

TEST(HistoryController, LoadsPagesOfAHundredAndSelectsTheCurrentVersion)
{
    ControllerFixture f(250);
    DocumentHistoryController &c = *f.controller;
    runTask(c.load(false));
    EXPECT_EQ(c.entries().size(), 100);
    EXPECT_TRUE(c.hasMore());
    EXPECT_FALSE(c.loading());
    EXPECT_EQ(c.selected(), f.record.head);
    ASSERT_TRUE(c.diff().has_value());
    EXPECT_TRUE(c.diff()->identical);
    EXPECT_TRUE(c.comparedAt().has_value());

    // 250 versions in pages of 100 give 100, 200 and then 250 entries: true appends the next page,
    // false starts over.
    runTask(c.load(true));
    EXPECT_EQ(c.entries().size(), 200);
    EXPECT_TRUE(c.hasMore());
    runTask(c.load(true));
    EXPECT_EQ(c.entries().size(), 250);
    EXPECT_FALSE(c.hasMore());
    EXPECT_EQ(c.entries().last().revision.createdAt,
        QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));

    // A kept selection survives a reload; a refresh starts from the newest.
    const QUuid older = c.entries()[150].revision.id;
    // Entry 150 is outside the 100 entries that the refresh brings back, so the selection returns
    // to the head.
    c.setSelected(older);
    runTask(c.load(false));
    EXPECT_EQ(c.entries().size(), 100);
    EXPECT_EQ(c.selected(), f.record.head);
}

TEST(HistoryController, StoresTypingFirstSoTheNewestVersionIsTheText)
{
    ControllerFixture f(3);
    typeAtEnd(*f.buffer, QStringLiteral(" and more"));
    DocumentHistoryController &c = *f.controller;

    runTask(c.load(false));

    ASSERT_EQ(c.entries().size(), 4);
    // f.record was filled before the typing, so the new head has to come from the buffer.
    EXPECT_EQ(c.entries().first().revision.id, f.buffer->record().head);
    EXPECT_EQ(c.selected(), f.buffer->record().head);
    ASSERT_TRUE(c.diff().has_value());
    EXPECT_TRUE(c.diff()->identical);

    // An older version differs in its one line.
    c.setSelected(c.entries().last().revision.id);
    runTask(c.compare());
    ASSERT_TRUE(c.diff().has_value());
    EXPECT_FALSE(c.diff()->identical);
    EXPECT_EQ(c.diff()->lines.size(), 2);
}

TEST(HistoryController, OnlyTheLatestComparisonIsShown)
{
    ControllerFixture f(3);
    DocumentHistoryController &c = *f.controller;
    runTask(c.load(false));
    const QUuid oldest = c.entries().last().revision.id;
    const QUuid newest = c.entries().first().revision.id;

    c.setSelected(oldest);
    auto first = c.compare();
    c.setSelected(newest);
    auto second = c.compare();
    EXPECT_FALSE(c.diff().has_value());
    // The newer comparison is run first, which leaves the older one to come last. Its diff would
    // not be identical, so the check below shows that it was dropped.
    runTask(std::move(second));
    runTask(std::move(first));
    ASSERT_TRUE(c.diff().has_value());
    EXPECT_TRUE(c.diff()->identical);
    EXPECT_EQ(c.previewSerial(), 3);

    // A cancelled comparison is dropped too.
    CancellationFlag cancelled;
    cancelled.cancel();
    c.setSelected(oldest);
    runTask(c.compare(cancelled));
    EXPECT_FALSE(c.diff().has_value());
}

TEST(HistoryController, DamagedVersionShowsTheMissingContentSentence)
{
    ControllerFixture f(2);
    DocumentHistoryController &c = *f.controller;
    runTask(c.load(false));
    const QUuid oldest = c.entries().last().revision.id;
    const RecoveryRevision revision = storedRevision(f.open.store(), oldest);
    const QStringList chunks = decodeJsonDocument<QStringList>(
        f.open.store()
            .query(QStringLiteral("SELECT body FROM content WHERE hash=?"), {revision.contentHash})
            .first());
    // ?1 is the hash and ?2 the body, numbered by binding order and not by their place in the
    // statement. The new body is properly compressed, so only its content is wrong. The two
    // versions have different texts, so the newest one stays readable.
    f.open.store().execute(QStringLiteral("UPDATE chunks SET body=?2 WHERE hash=?1"),
        {chunks.first()}, lzfse::compress(QByteArray("damaged")));

    c.setSelected(oldest);
    runTask(c.compare());

    EXPECT_FALSE(c.diff().has_value());
    EXPECT_EQ(c.error(), RecoveryError::missingContent().userMessage());
    EXPECT_EQ(c.entries().size(), 2);

    // The next successful comparison clears the message.
    c.setSelected(c.entries().first().revision.id);
    runTask(c.compare());
    EXPECT_FALSE(c.error().has_value());
}

TEST(HistoryController, ASecondLoadWhileOneRunsDoesNothing)
{
    ControllerFixture f(120);
    DocumentHistoryController &c = *f.controller;
    auto first = c.load(false);
    EXPECT_TRUE(c.loading());
    runTask(c.load(true));
    runTask(std::move(first));
    // The 20 versions left would have made this 120 if the second load had run.
    EXPECT_EQ(c.entries().size(), 100);
}

} // namespace
} // namespace vantrel::test
