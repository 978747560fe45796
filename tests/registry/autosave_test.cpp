#include "registry/DocumentRegistry.h"
#include "registry/RegistryNotifications.h"

#include "platform/NotificationCenter.h"

#include "RegistryTestSupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace test;

TEST(Autosave, TypingForTwoSecondsStoresSeveralRevisionsTheFirstAfterAbout350ms)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument record = open.storedDocument("start");
    auto buffer = open.openInWindow(record.id);
    ASSERT_EQ(open.revisionCount(record.id), 1);

    int searchChanges = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        RegistryNotification::textSearchChanged, [&](const Notification &) { ++searchChanges; },
        &registry);

    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> firstCommitAt;
    QTimer keystrokes;
    int typed = 0;
    QObject::connect(&keystrokes, &QTimer::timeout, [&] {
        if (!firstCommitAt && buffer->saving)
            firstCommitAt = clock.elapsed();
        typeAtEnd(*buffer, QString(QChar(u'a' + typed % 26)));
        ++typed;
        // Two seconds of typing; on a starved machine, on until the first
        // commit has been seen (a timer restarted by every keystroke would
        // never fire while typing goes on).
        if (clock.elapsed() >= 2000 && (firstCommitAt || clock.elapsed() >= 10000))
            keystrokes.stop();
    });
    keystrokes.start(20);
    ASSERT_TRUE(waitUntil([&] { return !keystrokes.isActive(); }));
    ASSERT_TRUE(waitUntil([&] { return !buffer->needsStoring() && !buffer->saving; }));
    NotificationCenter::defaultCenter().removeObserver(token);

    const qint64 revisions = open.revisionCount(record.id) - 1;
    EXPECT_GE(revisions, 3) << "commits during the burst, not one at the end";
    EXPECT_LT(revisions, typed / 2) << "one commit per burst of keystrokes, not one per keystroke";
    // The first commit starts about 350 ms after the first keystroke (seen at
    // the next keystroke, 20 ms apart; a loaded machine delays timers).
    ASSERT_TRUE(firstCommitAt) << "no commit while typing went on";
    EXPECT_GE(*firstCommitAt, 340);
    EXPECT_EQ(open.storedHeadText(record.id), buffer->text());
    EXPECT_EQ(buffer->retention(), DocumentRetention::stored);
    EXPECT_EQ(buffer->record().head, registry.header(record.id)->head);
    EXPECT_EQ(searchChanges, typed);
}

// Twice as many busy threads as the machine has cores, beside the test, and
// every upkeep thread kept busy, until it goes away.
struct BusyMachine
{
    std::atomic<bool> stop {false};
    std::vector<std::thread> loops;
    std::vector<QCoro::Task<void>> upkeep;

    BusyMachine()
    {
        for (int k = 0; k < 2 * QThread::idealThreadCount(); ++k) {
            loops.emplace_back([this] {
                while (!stop.load(std::memory_order_relaxed)) { }
            });
        }
        auto spin = [this] {
            while (!stop.load(std::memory_order_relaxed)) { }
        };
        for (int k = 0; k < utilityPool()->maxThreadCount(); ++k)
            upkeep.push_back(runInBackground(utilityPool(), spin));
    }
    ~BusyMachine()
    {
        stop = true;
        for (std::thread &loop : loops)
            loop.join();
        for (QCoro::Task<void> &each : upkeep)
            runTask(std::move(each));
    }
};

// A timing check: it runs from scripts/kill-under-load (which sets
// VANTREL_LOAD_CHECKS), never beside a full parallel test run, whose own load
// would decide it. That the store keeps the process's priority is checked
// directly by the async tests.
TEST(Autosave, UnderALoadOfTwiceTheCoresAKeyIsStoredAtTheProcesssPriority)
{
    if (qEnvironmentVariableIsEmpty("VANTREL_LOAD_CHECKS"))
        GTEST_SKIP() << "set VANTREL_LOAD_CHECKS=1 (scripts/kill-under-load)";
    OpenRegistry open;
    // A text of a few thousand lines: what is measured is the wait for the
    // processors, not the size of the commit.
    QString text;
    for (qsizetype i = 0; text.size() < 128 * 1024; ++i)
        text += QStringLiteral("line %1 of a large text that is typed into\n").arg(i);
    const RecoveryDocument record = open.storedDocument(text);
    auto buffer = open.openInWindow(record.id);
    // The first store after loading reads the whole text; the keys after it
    // are the ones measured.
    typeAtEnd(*buffer, "a");
    runTask(open.registry->storeBuffer(buffer));

    // How long each of five keys takes from the edit until its commit ends.
    QChar next = u'b';
    const auto storeTimes = [&] {
        QList<qint64> took;
        for (int key = 0; key < 5; ++key) {
            QElapsedTimer clock;
            clock.start();
            typeAtEnd(*buffer, QString(next));
            next = QChar(next.unicode() + 1);
            EXPECT_TRUE(buffer->needsStoring());
            EXPECT_TRUE(waitUntil([&] { return !buffer->needsStoring() && !buffer->saving; }));
            took.append(clock.elapsed());
            EXPECT_EQ(open.storedHeadText(record.id), buffer->text());
        }
        std::sort(took.begin(), took.end());
        return took;
    };
    const auto delay
        = std::chrono::duration_cast<std::chrono::milliseconds>(open.registry->autosaveInterval);
    // The same keys with nothing beside them: the delay and the commit's own
    // time in this build.
    const QList<qint64> quiet = storeTimes();
    QList<qint64> loaded;
    {
        const BusyMachine busy;
        loaded = storeTimes();
    }
    EXPECT_GE(loaded.first(), delay.count());
    // The store keeps the process's priority: its own work may take its
    // share of processors run by twice as many busy threads as there are
    // (about four times as long here, beside the machine's other load), and
    // a tenth of a second more; at the upkeep's lower priority it would
    // take about ten times as long again.
    const qint64 work = qMax<qint64>(0, quiet.at(2) - delay.count());
    EXPECT_LE(loaded.at(2), delay.count() + 4 * work + 100)
        << "median " << loaded.at(2) << " ms under load, " << quiet.at(2) << " ms without";
    std::printf("autosave: median %lld ms without load, %lld ms with %d busy threads beside "
                "(delay %lld ms)\n",
        static_cast<long long>(quiet.at(2)), static_cast<long long>(loaded.at(2)),
        2 * QThread::idealThreadCount(), static_cast<long long>(delay.count()));
}

TEST(Autosave, AKeyTypedInALargeTextIsStoredByHashingOnlyTheSliceItChanged)
{
    constexpr qsizetype slice = RecoveryStore::contentChunkSize;
    OpenRegistry open;
    QString text;
    for (qsizetype i = 0; text.size() < 40 * slice; ++i)
        text += QString::number(i) + (i % 9 == 0 ? u'\n' : u' ');
    const RecoveryDocument record = open.storedDocument(text);
    auto buffer = open.openInWindow(record.id);

    // The first store after loading hashes the whole text once.
    typeAtEnd(*buffer, "a");
    runTask(open.registry->storeBuffer(buffer));
    ASSERT_TRUE(buffer->storedImage);
    for (const QString &key : {QStringLiteral("b"), QStringLiteral("\n")}) {
        const qint64 before = buffer->storedImage->hashedBytes();
        typeAtEnd(*buffer, key);
        runTask(open.registry->storeBuffer(buffer));
        ASSERT_TRUE(buffer->storedImage);
        EXPECT_LE(buffer->storedImage->hashedBytes() - before, 2 * slice);
        EXPECT_EQ(open.storedHeadText(record.id), buffer->text());
    }
    // An edit at the start is stored whole and right, from its own place.
    buffer->storage().replaceCharacters(TextRange {3, 2}, "start");
    runTask(open.registry->storeBuffer(buffer));
    EXPECT_EQ(open.storedHeadText(record.id), buffer->text());
    EXPECT_EQ(buffer->retention(), DocumentRetention::stored);
}

TEST(Autosave, ATrimDuringAStoreReleasesTheStoredImageForGood)
{
    OpenRegistry open;
    const RecoveryDocument record = open.storedDocument(QString(4096, u'x'));
    auto buffer = open.openInWindow(record.id);
    typeAtEnd(*buffer, "a");
    runTask(open.registry->storeBuffer(buffer));
    ASSERT_TRUE(buffer->storedImage);

    // Memory pressure trims the buffer while its next store runs.
    typeAtEnd(*buffer, "b");
    QCoro::Task<void> storing = open.registry->storeBuffer(buffer);
    ASSERT_TRUE(buffer->saving);
    buffer->releaseResources();
    runTask(std::move(storing));
    EXPECT_EQ(open.storedHeadText(record.id), buffer->text());
    EXPECT_FALSE(buffer->storedImage);

    // The next store builds the image again from the whole text.
    buffer->storage().replaceCharacters(TextRange {0, 1}, "start");
    runTask(open.registry->storeBuffer(buffer));
    ASSERT_TRUE(buffer->storedImage);
    EXPECT_EQ(buffer->storedImage->bytes(), buffer->text().toUtf8());
    EXPECT_EQ(open.storedHeadText(record.id), buffer->text());
}

TEST(Autosave, FailedCommitKeepsTheTextAndTheNextEditStoresIt)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    CommitFailure failure(open.store());
    const RecoveryDocument record = open.storedDocument("kept");
    auto buffer = open.openInWindow(record.id);

    failure.set(true);
    typeAtEnd(*buffer, " and typed");
    ASSERT_TRUE(waitUntil(
        [&] { return buffer->retention() == DocumentRetention::failed && registry.error(); }));
    const QString expected = RecoveryError::storage("disk full").userMessage();
    EXPECT_EQ(buffer->error(), expected);
    EXPECT_EQ(registry.error(), expected);
    EXPECT_EQ(buffer->text(), "kept and typed");
    EXPECT_TRUE(buffer->needsStoring());
    EXPECT_EQ(open.revisionCount(record.id), 1);
    EXPECT_EQ(open.storedHeadText(record.id), "kept");
    // Nothing retries by itself.
    spinFor(std::chrono::milliseconds(600));
    EXPECT_EQ(buffer->retention(), DocumentRetention::failed);
    EXPECT_FALSE(buffer->timer);

    failure.set(false);
    typeAtEnd(*buffer, "!");
    EXPECT_EQ(buffer->retention(), DocumentRetention::pending);
    ASSERT_TRUE(waitUntil([&] { return buffer->retention() == DocumentRetention::stored; }));
    EXPECT_EQ(open.storedHeadText(record.id), "kept and typed!");
    EXPECT_EQ(open.revisionCount(record.id), 2);
    EXPECT_FALSE(buffer->error());
    EXPECT_FALSE(registry.error()) << "the error line goes with the failure it reported";

    // A message of another operation stays after a successful store.
    failure.set(true);
    typeAtEnd(*buffer, "?");
    ASSERT_TRUE(waitUntil(
        [&] { return buffer->retention() == DocumentRetention::failed && registry.error(); }));
    registry.setError(QStringLiteral("The session could not be renamed."));
    failure.set(false);
    typeAtEnd(*buffer, "?");
    ASSERT_TRUE(waitUntil([&] { return buffer->retention() == DocumentRetention::stored; }));
    EXPECT_EQ(registry.error(), QStringLiteral("The session could not be renamed."));
}

TEST(Autosave, TextWithAnUnpairedSurrogateIsKeptAsFailedNotStoredAltered)
{
    OpenRegistry open;
    const RecoveryDocument record = open.storedDocument("kept");
    auto buffer = open.openInWindow(record.id);

    typeAtEnd(*buffer, QString(QChar(0xD83D)));
    ASSERT_TRUE(waitUntil([&] { return buffer->retention() == DocumentRetention::failed; }));
    EXPECT_EQ(buffer->error(),
        QStringLiteral("Vantrel could not complete the operation: The text holds a character that "
                       "cannot be stored (an unpaired surrogate). The text stays open; delete "
                       "that character to store it."));
    EXPECT_EQ(buffer->text(), QString("kept") + QChar(0xD83D));
    EXPECT_TRUE(buffer->needsStoring());
    EXPECT_EQ(open.revisionCount(record.id), 1);
    EXPECT_EQ(open.storedHeadText(record.id), "kept");

    // Completing the pair makes the text storable again.
    typeAtEnd(*buffer, QString(QChar(0xDE00)));
    ASSERT_TRUE(waitUntil([&] { return buffer->retention() == DocumentRetention::stored; }));
    EXPECT_EQ(open.storedHeadText(record.id), QString("kept") + QChar(0xD83D) + QChar(0xDE00));
}

TEST(Autosave, ConcurrentStoresCommitOnceAndAnEditDuringACommitFollowsInTheSameLoop)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument record = open.storedDocument("base");
    auto buffer = open.openInWindow(record.id);
    // Keep the autosave out of the way: the test drives the stores.
    registry.autosaveInterval = std::chrono::hours(1);

    typeAtEnd(*buffer, "1");
    const qint64 beforeCommit = buffer->generation();
    // Hold the commit until an edit has happened during it.
    std::atomic<bool> release {false};
    open.store().setBeforeCommit([&] {
        while (!release.load())
            QThread::msleep(1);
    });
    int finished = 0;
    auto first = [&]() -> QCoro::Task<void> {
        co_await registry.storeBuffer(buffer);
        ++finished;
    };
    auto firstTask = first();
    auto secondTask = first();
    EXPECT_TRUE(buffer->saving);
    buffer->setLanguage(EditorLanguage::markdown); // a record change during the commit
    release = true;
    runTask(std::move(firstTask));
    runTask(std::move(secondTask));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(open.revisionCount(record.id), 2) << "one text commit; the record change follows";
    EXPECT_EQ(buffer->record().languageName, "Markdown") << "the newer record is kept";
    EXPECT_FALSE(buffer->needsStoring());
    EXPECT_GT(buffer->savedGeneration(), beforeCommit);
    const auto lock = open.store().lock();
    EXPECT_EQ(open.store().document(record.id)->languageName, "Markdown");
}

TEST(Autosave, StoreBufferWithNothingToStoreOrNoLibrary)
{
    OpenRegistry open;
    const RecoveryDocument record = open.storedDocument("same");
    auto buffer = open.openInWindow(record.id);
    runTask(open.registry->storeBuffer(buffer));
    EXPECT_EQ(open.revisionCount(record.id), 1);

    DocumentRegistry closed;
    auto orphan = std::make_shared<RecoveryBuffer>(RecoveryDocument {}, "text");
    try {
        runFallible(closed.storeBuffer(orphan));
        FAIL() << "stored without a library";
    } catch (const RecoveryError &error) {
        EXPECT_EQ(error.message(), "The library is not open.");
    }
}

TEST(Autosave, EditingADiscardedDocumentRestoresIt)
{
    OpenRegistry open;
    RecoveryDocument record = open.storedDocument("old");
    record.deleted = true;
    record = commitText(open.store(), record, "old", QDateTime::currentDateTimeUtc());
    auto buffer = open.registry->installBuffer(record, "old");
    EXPECT_FALSE(open.registry->header(record.id));
    typeAtEnd(*buffer, "+");
    EXPECT_FALSE(buffer->record().deleted);
    ASSERT_TRUE(waitUntil([&] { return buffer->retention() == DocumentRetention::stored; }));
    EXPECT_TRUE(open.registry->header(record.id));
    const auto lock = open.store().lock();
    EXPECT_FALSE(open.store().document(record.id)->deleted);
}

TEST(BufferLoading, ConcurrentRequestsShareOneLoadAndFailuresAreNotRemembered)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument record = open.storedDocument("# Shared\n");
    registry.retainedDocumentIDs.insert(record.id); // kept loaded by the trim after a load
    auto first = registry.buffer(record.id);
    auto second = registry.buffer(record.id);
    auto a = runTask(std::move(first));
    auto b = runTask(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->text(), "# Shared\n");
    const quint64 stamp = registry.bufferAccess().value(record.id);
    EXPECT_EQ(runTask(registry.buffer(record.id)), a);
    EXPECT_GT(registry.bufferAccess().value(record.id), stamp);

    const QUuid unknown = QUuid::createUuid();
    EXPECT_THROW(runFallible(registry.buffer(unknown)), RecoveryError);
    EXPECT_THROW(runFallible(registry.buffer(unknown)), RecoveryError)
        << "tried again, not remembered";
    EXPECT_FALSE(registry.loadedBuffer(unknown));
}

TEST(BufferLoading, CancelledCallerInstallsNothingWhileTheOtherGetsTheBuffer)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument record = open.storedDocument("text");
    CancellationFlag cancelled;
    cancelled.cancel();
    auto giveUp = registry.buffer(record.id, cancelled);
    auto wait = registry.buffer(record.id);
    EXPECT_THROW(runFallible(std::move(giveUp)), OperationCancelled);
    EXPECT_EQ(runTask(std::move(wait))->text(), "text");
}

TEST(NewDocument, AppearsAtOnceAndIsStoredRightAfter)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid windowID = registry.newDocument();
    ASSERT_EQ(registry.windows().size(), 1);
    const RecoveryWindow &window = registry.windows().first();
    EXPECT_EQ(window.id, windowID);
    ASSERT_EQ(window.documents.size(), 1);
    const QUuid documentID = window.documents.first();
    EXPECT_EQ(window.selected, documentID);
    EXPECT_EQ(window.sessionID, registry.library().activeSessionID);
    ASSERT_TRUE(window.tabIDs && window.tabIDs->contains(documentID));
    auto buffer = registry.loadedBuffer(documentID);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(buffer->needsStoring()) << "in memory until the store succeeds";

    ASSERT_TRUE(waitUntil([&] { return open.revisionCount(documentID) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !buffer->needsStoring(); }));
    ASSERT_TRUE(waitUntil([&] { return open.store().windows().size() == 1; }));
    EXPECT_EQ(open.store().windows().first().documents, QList<QUuid> {documentID});

    // A second document joins the same window.
    EXPECT_EQ(registry.newDocument(windowID), windowID);
    EXPECT_EQ(registry.windows().first().documents.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return open.store().windows().first().documents.size() == 2; }));
}

TEST(Autosave, WorkInFlightDoesNothingOnceTheRegistryIsGone)
{
    OpenRegistry open;
    const QUuid windowID = open.registry->newDocument();
    const QUuid documentID = open.registry->windows().first().documents.first();
    auto buffer = open.registry->loadedBuffer(documentID);
    typeAtEnd(*buffer, "typed before quitting");
    auto save = open.registry->saveWindows();
    open.registry.reset();
    spinFor(std::chrono::milliseconds(600));
    // Let the store work already started finish before the process ends.
    open.pools.waitForLibraryWork();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(buffer->text(), "typed before quitting");
    EXPECT_FALSE(windowID.isNull());
}

} // namespace
} // namespace vantrel
