// Staging that runs inside every autosave: committing a 1 MB text with one
// typed character changed, with no account bound (the baseline), with an
// account, and with selected sessions over 100 and over 5,000 synced library
// objects, whose scope check reads every one of them. And restaging 5,000
// documents with their library beside committing the same 5,000 texts once.
#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "syncmodel/SyncObject.h"
#include "syncmodel/SyncTab.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

using namespace vantrel;

// Keys the clock of every atom made by remoteAtom, so those atoms count as edits from a computer
// other than this one.
const QString kElsewhere = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000002");

// Wraps an encoded value as another computer's edit: a fresh id, and a clock that holds one
// counter, kElsewhere at 5. The creation time is fixed, so atoms differ only in id and value.
SyncAtom remoteAtom(const QByteArray &value)
{
    SyncAtom result;
    result.id = newUuid();
    result.clock.counters.insert(kElsewhere, 5);
    result.value = value;
    result.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000LL, Qt::UTC);
    return result;
}

// Sets the account and leaves every other setting at its default; makeLibrary adds the selected
// sessions itself.
SyncSettings boundSettings()
{
    SyncSettings settings;
    settings.account = QStringLiteral("bench-account");
    return settings;
}

// Appends whole lines until the text holds at least 1,048,576 UTF-16 units, so it overshoots by
// less than one line. The text is all ASCII, so its size in UTF-8 bytes is the same.
QString megabyteText()
{
    QString text;
    text.reserve(1 << 20);
    for (int line = 0; text.size() < (1 << 20); ++line)
        text
            += QStringLiteral("Line %1 of a long draft, with words enough to fill it.\n").arg(line);
    return text;
}

// Members are destroyed in reverse order, so the store goes before the temporary folder that holds
// its files. Keep folder declared first.
struct Library
{
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<RecoveryStore> store;
    RecoveryDocument document;
};

// One session holding the benchmarked document, saved; `mode` 0: no
// account, 1: an account, 2 and 3: an account with that session selected and
// 100 or 5,000 synced library objects from another computer (a fifth of them
// sessions nested below the selected one, the rest their windows of five
// tabs).
Library makeLibrary(int mode)
{
    Library library;
    library.folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/staging-bench-XXXXXX");
    library.store = std::make_unique<RecoveryStore>(library.folder->path());
    RecoveryStore &store = *library.store;
    // The document and its session are saved before any account is configured, so all modes start
    // from the same local content.
    library.document = store.transaction([&] {
        return store.commitRevision(
            RecoveryDocument {}, megabyteText(), QDateTime::currentDateTimeUtc());
    });
    SessionLibrary sessions;
    VantrelSession session;
    RecoveryWindow window;
    window.documents = {library.document.id};
    session.windows = {window};
    sessions.sessions = {session};
    store.saveLibraryTransaction(sessions);
    // Mode 0 leaves before configureSyncTransport, which keeps the baseline free of an account.
    if (mode == 0)
        return library;

    SyncSettings settings = boundSettings();
    if (mode >= 2)
        settings.selectedSessions = QSet<QUuid> {session.id};
    store.configureSyncTransport(settings, false);
    const int objects = mode == 2 ? 100 : mode == 3 ? 5000 : 0;
    store.transaction([&] {
        QList<QUuid> remoteSessions;
        // A fifth are sessions: 20 of 100, or 1,000 of 5,000. The second loop adds the other 80 or
        // 4,000 as windows, four to each session.
        for (int i = 0; i < objects / 5; ++i) {
            remoteSessions.append(newUuid());
            SyncObject object;
            object.kind = QStringLiteral("session");
            object.id = QStringLiteral("session:") + uuidString(remoteSessions.last());
            object.fields.insert(
                QStringLiteral("parent"), {remoteAtom(encodeCanonicalJSON(session.id))});
            store.writeSyncObject(object, false);
        }
        for (int i = 0; i < objects - objects / 5; ++i) {
            SyncObject object;
            object.kind = QStringLiteral("window");
            object.id = QStringLiteral("window:") + uuidString(newUuid());
            // Windows are dealt to the sessions in turn. In mode 1 both loops run zero times, so
            // the remainder is never taken with an empty list.
            object.fields.insert(QStringLiteral("session"),
                {remoteAtom(encodeCanonicalJSON(remoteSessions[i % remoteSessions.size()]))});
            for (int t = 0; t < 5; ++t) {
                object.fields.insert(QStringLiteral("tab/") + uuidString(newUuid()),
                    {remoteAtom(encodeCanonicalJSON(SyncTab {newUuid(), t}))});
            }
            store.writeSyncObject(object, false);
        }
    });
    return library;
}

// The library is built before the loop, so the timing covers only the one-character edit and its
// commit.
void BM_AutosaveCommit(benchmark::State &state)
{
    Library library = makeLibrary(int(state.range(0)));
    QString text = megabyteText();
    RecoveryDocument document = *library.store->document(library.document.id);
    int typed = 0;
    for (auto _ : state) {
        ++typed;
        // Overwrites one character, so the length stays the same. The offset runs from 0 to 999 *
        // 997 = 996,003, which lies inside the text; the first pass writes 'b' at 997.
        text[qsizetype(typed % 1000) * 997] = QChar(u'a' + typed % 26);
        // Each commit starts from the document the previous one returned, so the revisions follow
        // one another.
        document = library.store->transaction([&] {
            return library.store->commitRevision(document, text, QDateTime::currentDateTimeUtc());
        });
        benchmark::DoNotOptimize(document);
    }
    const qint64 staged
        = library.store->query(QStringLiteral("SELECT id FROM sync_objects")).size();
    state.counters["syncObjects"] = double(staged);
    // The benchmark's argument indexes this array directly, so the labels must match the range
    // registered below, 0 to 3 inclusive.
    state.SetLabel(std::array {"no account", "account", "selected, 100 objects",
        "selected, 5000 objects"}[state.range(0)]);
}
BENCHMARK(BM_AutosaveCommit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 5,000 small documents in 50 windows of 100 tabs.
struct Documents
{
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<RecoveryStore> store;
};

QString smallText(int i, int round)
{
    return QStringLiteral("Note %1 (%2): a few lines of text.\nAnd one more.\n").arg(i).arg(round);
}

// Commits all texts in one transaction. With a library, every 100 documents become a session with
// one window; a remainder is left out, so 250 documents would give two sessions and 50 documents
// in none. With null, the documents are only committed.
void commitDocuments(RecoveryStore &store, int count, SessionLibrary *library, int round = 0)
{
    store.transaction([&] {
        RecoveryWindow window;
        for (int i = 0; i < count; ++i) {
            const RecoveryDocument document = store.commitRevision(
                RecoveryDocument {}, smallText(i, round), QDateTime::currentDateTimeUtc());
            window.documents.append(document.id);
            if (library && window.documents.size() == 100) {
                VantrelSession session;
                session.windows = {window};
                library->sessions.append(session);
                window = RecoveryWindow {};
            }
        }
    });
}

// Times configureSyncTransport alone, on a store that already holds the documents and their
// library.
void BM_RestageAll(benchmark::State &state)
{
    Documents documents;
    documents.folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/staging-bench-XXXXXX");
    documents.store = std::make_unique<RecoveryStore>(documents.folder->path());
    RecoveryStore &store = *documents.store;
    SessionLibrary library;
    commitDocuments(store, 5000, &library);
    store.saveLibraryTransaction(library);
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the staged objects, the pending rows and the stored settings while the clock is
        // paused, so that each iteration has the whole library to stage again.
        store.transaction([&] {
            store.execute(QStringLiteral("DELETE FROM sync_objects"));
            store.execute(QStringLiteral("DELETE FROM sync_pending"));
            store.execute(QStringLiteral("DELETE FROM metadata WHERE key='syncSettings'"));
        });
        state.ResumeTiming();
        store.configureSyncTransport(boundSettings(), false);
    }
    state.counters["syncObjects"]
        = double(store.query(QStringLiteral("SELECT id FROM sync_objects")).size());
}
BENCHMARK(BM_RestageAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: committing the same 5,000 texts once, as new documents.
void BM_CommitFiveThousandTexts(benchmark::State &state)
{
    // One store serves all three iterations, so the last one commits into a store that already
    // holds 10,000 documents. The round number keeps the texts of each iteration distinct.
    Documents documents;
    documents.folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/staging-bench-XXXXXX");
    documents.store = std::make_unique<RecoveryStore>(documents.folder->path());
    int round = 0;
    for (auto _ : state)
        commitDocuments(*documents.store, 5000, nullptr, ++round);
}
BENCHMARK(BM_CommitFiveThousandTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
