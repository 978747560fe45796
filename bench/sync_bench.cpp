// Sync bookkeeping that runs while the user waits: the summary the sync
// status shows (on the main thread) over a journal of 5,000 document and
// 1,000 library objects, with and without selected sessions, beside reading
// and decoding the same rows; and merging two copies of a 5,000-field
// object beside decoding both copies.
#include "store/RecoveryStore.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "syncmodel/SyncObject.h"
#include "syncmodel/SyncTab.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vantrel;

// The two device names that key the vector clocks. A counter under one name says nothing about the
// other, so atoms stamped by different devices are concurrent, as {kHere: 3} and {kThere: 3} are.
const QString kHere = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000001");
const QString kThere = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000002");

// Stamps the value with a clock that holds a single device's counter. The creation time is a fixed
// base plus one second per count, so counter 3 lands 3,000 ms after the base whatever the wall
// clock says; only the atom's id differs from run to run.
SyncAtom atom(const QByteArray &value, quint64 counter, const QString &device = kHere)
{
    SyncAtom result;
    result.id = newUuid();
    result.clock.counters.insert(device, counter);
    result.value = value;
    result.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000LL + counter * 1000, Qt::UTC);
    return result;
}

// The id repeats the kind before the UUID, as in "window:<uuid>". The "exists" atom takes counter
// 1, and callers add their own fields with counters 2 or 3.
SyncObject object(const QString &kind, const QUuid &id)
{
    SyncObject result;
    result.kind = kind;
    result.id = kind + u':' + uuidString(id);
    result.fields.insert(QStringLiteral("exists"), {atom(encodeCanonicalJSON(true), 1)});
    return result;
}

struct Journal
{
    // Declared before the store because members are destroyed in reverse order: the store has to
    // go before the temporary directory under it is removed.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<RecoveryStore> store;
};

// 1,000 library objects (200 sessions, 400 windows of five tabs, 400
// projects), 5,000 document objects (one in ten with two concurrent titles),
// half of everything queued, a few received objects waiting, and a local
// library of 50 sessions. `selected`: the first ten sessions are chosen.
Journal makeJournal(bool selected)
{
    Journal journal;
    journal.folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/sync-bench-XXXXXX");
    journal.store = std::make_unique<RecoveryStore>(journal.folder->path());
    RecoveryStore &store = *journal.store;

    // The ids are drawn up front because library windows, return notes, tabs and document objects
    // all pick documents by index from this one list.
    QList<QUuid> documents;
    for (int i = 0; i < 5000; ++i)
        documents.append(newUuid());
    SessionLibrary library;
    // Session i takes documents i * 10 to i * 10 + 9, so the 50 sessions cover documents 0 to 499
    // and the modulo does not wrap at these sizes.
    for (int i = 0; i < 50; ++i) {
        VantrelSession session;
        RecoveryWindow window;
        for (int d = 0; d < 10; ++d)
            window.documents.append(documents[(i * 10 + d) % documents.size()]);
        session.windows = {window};
        library.sessions.append(session);
    }
    // The first 50 session objects reuse the ids of the local library's sessions, so those exist
    // on both sides; the other 150 are known only to the journal.
    QList<QUuid> sessions;
    for (int i = 0; i < 200; ++i)
        sessions.append(i < 50 ? library.sessions[i].id : newUuid());

    // One transaction around the library, all 6,000 objects, the inbox and the settings, instead
    // of one for each write.
    store.transaction([&] {
        store.saveLibraryTransaction(library);
        int written = 0;
        // The counter runs on across all kinds, so odd-numbered writes are queued: 3,000 of 6,000.
        // Document i is write 1001 + i, which queues the even documents and with them each
        // document that gets two titles. Adding or removing an object before the documents can
        // flip that.
        const auto write
            = [&](const SyncObject &o) { store.writeSyncObject(o, ++written % 2 == 1); };
        for (int i = 0; i < 200; ++i) {
            SyncObject session = object(QStringLiteral("session"), sessions[i]);
            // Sessions 0 to 9 are roots. For the rest i / 10 is smaller than i, so the parents
            // form no cycle: session 57 hangs under 5, and 123 under 12, which hangs under 1.
            if (i >= 10)
                session.fields.insert(
                    QStringLiteral("parent"), {atom(encodeCanonicalJSON(sessions[i / 10]), 2)});
            // Takes every 25th document, up to 199 * 25 = 4975, so no two sessions share a return
            // note.
            session.fields.insert(QStringLiteral("returnNote"),
                {atom(encodeCanonicalJSON(documents[(i * 25) % 5000]), 2)});
            // A fresh id, which matches none of the project objects written below.
            session.fields.insert(QStringLiteral("project/") + uuidString(newUuid()),
                {atom(encodeCanonicalJSON(true), 2)});
            write(session);
        }
        for (int i = 0; i < 400; ++i) {
            SyncObject window = object(QStringLiteral("window"), newUuid());
            // Each session gets two windows: session 3 owns windows 3 and 203.
            window.fields.insert(
                QStringLiteral("session"), {atom(encodeCanonicalJSON(sessions[i % 200]), 2)});
            for (int t = 0; t < 5; ++t) {
                // The field is keyed by document and its value carries a new id and t. Window 3
                // holds documents 15 to 19, and the last window ends at 1999, so documents from
                // 2000 on are in no window.
                window.fields.insert(
                    QStringLiteral("tab/") + uuidString(documents[(i * 5 + t) % 5000]),
                    {atom(encodeCanonicalJSON(SyncTab {newUuid(), t}), 2)});
            }
            write(window);
        }
        for (int i = 0; i < 400; ++i) {
            SyncObject project = object(QStringLiteral("project"), newUuid());
            project.fields.insert(QStringLiteral("name"),
                {atom(encodeCanonicalJSON(QStringLiteral("Project %1").arg(i)), 2)});
            write(project);
        }
        for (int i = 0; i < 5000; ++i) {
            SyncObject document = object(QStringLiteral("document"), documents[i]);
            QList<SyncAtom> title {
                atom(encodeCanonicalJSON(QStringLiteral("Notes on chapter %1").arg(i)), 3)};
            // Both atoms have counter 3 but on different devices, so neither clock covers the
            // other and the field keeps two values. This gives 500 such documents: 0, 10, up to
            // 4990.
            if (i % 10 == 0)
                title.append(
                    atom(encodeCanonicalJSON(QStringLiteral("Chapter %1").arg(i)), 3, kThere));
            document.fields.insert(QStringLiteral("title"), title);
            // 7 and 200 share no factor, so the sessions are used evenly, 25 documents each:
            // document 30 names session 210 % 200 = 10. The ten selectable sessions are named by
            // 250 documents.
            document.fields.insert(QStringLiteral("scope"),
                {atom(encodeCanonicalJSON(QList<QUuid> {sessions[(i * 7) % 200]}), 3)});
            // Filler for size, not a real revision: 400 bytes become 536 base64 characters. The
            // quotes added by hand make it a JSON string, which works because base64 needs no
            // escaping.
            document.fields.insert(QStringLiteral("revision"),
                {atom(QByteArray(400, 'r').toBase64().prepend('"').append('"'), 3)});
            write(document);
        }
        for (int i = 0; i < 20; ++i) {
            const SyncObject window = object(QStringLiteral("window"), newUuid());
            // Inserted straight into the inbox table, so these 20 are not among the 6,000 rows of
            // sync_objects.
            store.execute("INSERT INTO sync_inbox(id,payload) VALUES(?,?)", {window.id},
                encodeCanonicalJSON(window));
        }
        SyncSettings settings;
        settings.enabled = true;
        // Left unset otherwise, which is the case labelled "all". The ten chosen are the
        // parentless sessions, and they are also in the local library.
        if (selected)
            settings.selectedSessions = QSet<QUuid>(sessions.cbegin(), sessions.cbegin() + 10);
        store.setMetadataValue(QStringLiteral("syncSettings"), settings);
    });
    return journal;
}

void BM_SyncSummary(benchmark::State &state)
{
    // Built before the loop, so filling the store is not timed.
    const Journal journal = makeJournal(state.range(0) == 1);
    qint64 pending = 0;
    for (auto _ : state) {
        const SyncSummary summary = journal.store->syncSummary();
        pending = summary.pending;
        benchmark::DoNotOptimize(summary.conflicts.size());
    }
    state.SetLabel(QStringLiteral("%1 sessions; %2 pending in scope")
                       .arg(state.range(0) == 1 ? "selected" : "all")
                       .arg(pending)
                       .toStdString());
}

// The floor: every journal row read and decoded once.
void BM_ReadAndDecodeJournal(benchmark::State &state)
{
    const Journal journal = makeJournal(false);
    for (auto _ : state) {
        // Taken once per pass and held across both the query and the decoding.
        const auto locked = journal.store->lock();
        qsizetype fields = 0;
        for (const QByteArray &payload :
            journal.store->query("SELECT payload FROM sync_objects ORDER BY id"))
            fields += decodeJsonDocument<SyncObject>(payload).fields.size();
        benchmark::DoNotOptimize(fields);
    }
}

// Two copies of one object with 5,000 fields: every tenth field changed on
// both sides concurrently, every tenth (other) field changed on one side.
std::pair<QByteArray, QByteArray> largeCopies()
{
    SyncObject base = object(QStringLiteral("workspace"), newUuid());
    for (int i = 0; i < 5000; ++i) {
        base.fields.insert(QStringLiteral("window/") + uuidString(newUuid()),
            {atom(encodeCanonicalJSON(true), 1)});
    }
    SyncObject here = base;
    SyncObject there = base;
    int i = 0;
    // Only values are replaced: `here` through the iterator, `there` by a key it already has. The
    // count includes the "exists" field, so it runs from 0 to 5000.
    for (auto it = here.fields.begin(); it != here.fields.end(); ++it, ++i) {
        if (i % 10 == 0) {
            *it = {atom(encodeCanonicalJSON(false), 2)};
            there.fields[it.key()] = {atom(encodeCanonicalJSON(false), 2, kThere)};
        } else if (i % 10 == 5) {
            there.fields[it.key()] = {atom(encodeCanonicalJSON(false), 2, kThere)};
        }
    }
    // Returned encoded, so one benchmark can time the decoding and the other can do it beforehand.
    return {encodeCanonicalJSON(here), encodeCanonicalJSON(there)};
}

void BM_MergeLargeObject(benchmark::State &state)
{
    // Decoding stays outside the loop, so only the merge is timed, on the same unchanged inputs
    // each pass.
    const auto [first, second] = largeCopies();
    const SyncObject here = decodeJsonDocument<SyncObject>(first);
    const SyncObject there = decodeJsonDocument<SyncObject>(second);
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncObject::merge(here, there).fields.size());
}

void BM_DecodeLargeObjects(benchmark::State &state)
{
    const auto [first, second] = largeCopies();
    // Each pass decodes both copies, the work that has to come before one merge.
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeJsonDocument<SyncObject>(first).fields.size());
        benchmark::DoNotOptimize(decodeJsonDocument<SyncObject>(second).fields.size());
    }
}

} // namespace

// The argument picks the journal: 0 leaves the sessions unselected, 1 selects ten.
BENCHMARK(BM_SyncSummary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecodeJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeLargeObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLargeObjects)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
