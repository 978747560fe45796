/*
 * Checks which loaded buffers a DocumentRegistry gives up when trimBuffers runs, and what it can
 * still say about a document afterwards. TabbedWindow registers one window, loads its documents in
 * tab order and ends with a first trim, so a test built on it starts from the trimmed state.
 * trimBuffers(true) keeps the selected tab and recent visible ones within a count and a byte
 * budget, while trimBuffers(false) keeps just the selection. Text that still needs storing goes to
 * the store before its buffer is let go.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// One visible window showing `count` stored documents as tabs, the first
// selected, each loaded in tab order.
struct TabbedWindow
{
    OpenRegistry open;
    RecoveryWindow window;
    QList<QUuid> documents;

    // Document i is filled with `textUnits` copies of the letter 'a' + i, so document 1 reads back
    // as a run of 'b'. `count` must be at least 1, because the first document becomes the
    // selection.
    explicit TabbedWindow(int count, qsizetype textUnits = 16)
    {
        DocumentRegistry &registry = *open.registry;
        // With an hour between autosaves, typed text stays unstored until a test stores or trims.
        registry.autosaveInterval = std::chrono::hours(1);
        for (int i = 0; i < count; ++i)
            documents.append(open.storedDocument(QString(textUnits, QChar(u'a' + i))).id);
        window.documents = documents;
        window.selected = documents.first();
        window.sessionID = registry.ensureActiveSession();
        window.normalizeTabIDs();
        // The window is registered before the final trim, so the documents count as visible tabs
        // there and not as shown nowhere.
        registry.setWindows({window});
        for (const QUuid &id : documents)
            runFallible(registry.buffer(id));
        runFallible(registry.trimBuffers(true));
    }

    DocumentRegistry &registry() { return *open.registry; }
    // loadedBuffer looks without loading, unlike buffer(id), so asking does not bring a released
    // document back.
    bool loaded(int index) { return registry().loadedBuffer(documents.at(index)) != nullptr; }
};

TEST(BufferTrim, KeepsTheSelectedAndTheFourMostRecentVisibleTabs)
{
    // Loaded in the order 0 to 5, tab 0 is the oldest and stays only because it is selected; 2 to
    // 5 are the four most recent, which leaves 1 to go.
    TabbedWindow tabs(6);
    EXPECT_TRUE(tabs.loaded(0)) << "selected in a window on screen";
    EXPECT_FALSE(tabs.loaded(1)) << "the least recently used one goes";
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(tabs.loaded(i)) << i;
    EXPECT_TRUE(tabs.registry().evictedFileEdits.contains(tabs.documents.at(1)));

    // Memory pressure keeps only the selection.
    runFallible(tabs.registry().trimBuffers(false));
    EXPECT_EQ(tabs.registry().buffers().size(), 1);
    EXPECT_TRUE(tabs.loaded(0));
}

TEST(BufferTrim, ReleasedTabsStillShowUnsavedFileChangesOfTheirHead)
{
    TabbedWindow tabs(2);
    DocumentRegistry &registry = tabs.registry();
    const QUuid second = tabs.documents.at(1);
    std::shared_ptr<RecoveryBuffer> buffer = registry.loadedBuffer(second);
    ASSERT_TRUE(buffer);
    EXPECT_FALSE(registry.tabStatus(second));
    typeAtEnd(*buffer, QStringLiteral("!"));
    EXPECT_TRUE(registry.tabStatus(second)) << "needs storing";
    // Storing clears the first reason for a mark, so that the one seen further down can come only
    // from the file.
    runFallible(registry.storeBuffer(buffer));
    EXPECT_FALSE(registry.tabStatus(second));

    // Its own file differs from the text: modified, also once released.
    RecoveryDocument linked = buffer->record();
    linked.externalPath = QStringLiteral("/notes/plan.txt");
    buffer->setRecord(linked);
    buffer->setFileMatchesSavedVersion(false);
    EXPECT_TRUE(registry.tabStatus(second));
    int released = 0;
    QObject::connect(&registry, &DocumentRegistry::buffersChanged, [&] { ++released; });
    // From here the test holds no buffer, so the status after the trim has to come from what the
    // registry recorded at release.
    buffer.reset();
    runFallible(registry.trimBuffers(false));
    ASSERT_FALSE(tabs.loaded(1));
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(registry.tabStatus(second));

    // A newer head than the one released: nothing recorded for it.
    RecoveryDocument moved = *registry.header(second);
    moved.head = QUuid::createUuid();
    registry.updateHeader(moved);
    EXPECT_FALSE(registry.tabStatus(second));
    EXPECT_FALSE(registry.tabStatus(QUuid::createUuid()));
}

// Five tabs would all pass the count limit, being the selection and four others, so only the byte
// budget can release any. Three buffers make about 24 MiB and fit; a fourth would make about 32
// MiB and does not.
TEST(BufferTrim, ByteBudgetKeepsOnlyWhatFits)
{
    // About 8 MiB each by the estimate (4 bytes per unit).
    TabbedWindow tabs(5, 2 * 1024 * 1024 - 64);
    EXPECT_TRUE(tabs.loaded(0));
    EXPECT_FALSE(tabs.loaded(1));
    EXPECT_FALSE(tabs.loaded(2));
    EXPECT_TRUE(tabs.loaded(3));
    EXPECT_TRUE(tabs.loaded(4));
}

TEST(BufferTrim, DocumentsShownNowhereAreReleasedUnlessRetained)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid loose = open.storedDocument("loose").id;
    const QUuid retained = open.storedDocument("history").id;
    // No window is registered here, so this entry is the one thing that tells the two documents
    // apart.
    registry.retainedDocumentIDs.insert(retained);
    runFallible(registry.buffer(loose));
    runFallible(registry.buffer(retained));
    runFallible(registry.trimBuffers(true));
    EXPECT_FALSE(registry.loadedBuffer(loose));
    EXPECT_TRUE(registry.loadedBuffer(retained));
}

TEST(BufferTrim, UnstoredTextIsStoredBeforeReleaseAndNeverReleasedWhenStoringFails)
{
    TabbedWindow tabs(2);
    DocumentRegistry &registry = tabs.registry();
    const QUuid dirtyID = tabs.documents.at(1);
    auto dirty = registry.loadedBuffer(dirtyID);
    ASSERT_TRUE(dirty);
    typeAtEnd(*dirty, " typed");
    CommitFailure failure(tabs.open.store());
    failure.set(true);

    EXPECT_THROW(runFallible(registry.trimBuffers(false)), RecoveryError);
    EXPECT_EQ(registry.loadedBuffer(dirtyID), dirty) << "a buffer that could not be stored stays";
    EXPECT_TRUE(dirty->needsStoring());
    // The flag has to drop on failure too: a call made while it is set merely asks for another
    // pass, so a later trim would do nothing itself.
    EXPECT_FALSE(registry.isTrimming());

    failure.set(false);
    runFallible(registry.trimBuffers(false));
    EXPECT_FALSE(registry.loadedBuffer(dirtyID));
    EXPECT_EQ(tabs.open.storedHeadText(dirtyID), QString(16, 'b') + " typed");
}

TEST(BufferTrim, TypingWhileTheEvictionWaitsKeepsTheBufferAndARequestRunsOneMorePass)
{
    TabbedWindow tabs(2);
    DocumentRegistry &registry = tabs.registry();
    const QUuid id = tabs.documents.at(1);
    auto buffer = registry.loadedBuffer(id);
    typeAtEnd(*buffer, "1");

    auto pass = registry.trimBuffers(false); // waits for the store of `buffer`
    EXPECT_TRUE(registry.isTrimming());
    // The store under way covers the text up to "1", so releasing the buffer once it finishes
    // would lose the "2".
    typeAtEnd(*buffer, "2"); // edited during the wait
    auto request = registry.trimBuffers(false);
    runFallible(std::move(request)); // returns at once: only asks for a pass
    EXPECT_TRUE(registry.isTrimming());
    runFallible(std::move(pass));
    // The repeat pass stores the newer text and then releases the buffer.
    EXPECT_FALSE(registry.isTrimming());
    EXPECT_FALSE(registry.loadedBuffer(id));
    EXPECT_EQ(tabs.open.storedHeadText(id), QString(16, 'b') + "12");
}

} // namespace
} // namespace vantrel
