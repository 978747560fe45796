// The return-note reminder line read from the store: a 10 MB note beside a
// note of exactly one 64 KiB chunk. The line reads only the first 4096 bytes
// of the first chunk, so both take the same time however long the note is.
// And the line taken again from an open note after a pause in typing: a
// keystroke and the refresh, in a 10 MB note beside a 1 KB one; the refresh
// reads the note's beginning only, so the two take the same time too.

#include "registry/DocumentRegistry.h"

#include "BenchSupport.h"

#include "registry/RecoveryBuffer.h"
#include "store/RecoveryStore.h"
#include "text/EditorTextStorage.h"
#include "window/model/ReturnNoteReminderModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// Words of varied length, so that every chunk of the note differs.
QString noteText(qsizetype bytes)
{
    QString text;
    text.reserve(bytes);
    for (qsizetype i = 0; text.size() < bytes; ++i) {
        text.append(QStringLiteral("word%1 ").arg(i));
        if (i % 12 == 11)
            text.append(u'\n');
    }
    text.truncate(bytes);
    return text;
}

struct Notes
{
    QTemporaryDir folder {QDir::tempPath() + "/return-note-bench-XXXXXX"};
    RecoveryStore store {folder.path()};
    RecoveryDocument large;
    RecoveryDocument oneChunk;

    Notes()
    {
        const QDateTime date = QDateTime::currentDateTimeUtc();
        store.transaction([&] {
            large = store.commitRevision(large, noteText(10 * 1024 * 1024), date);
            oneChunk
                = store.commitRevision(oneChunk, noteText(RecoveryStore::contentChunkSize), date);
        });
    }
};

Notes &notes()
{
    static Notes stored;
    return stored;
}

void reminderLine(benchmark::State &state, const RecoveryDocument &note)
{
    RecoveryStore &store = notes().store;
    for (auto _ : state) {
        const auto lock = store.lock();
        const QString line = DocumentRegistry::loadReturnNoteLine(store, note);
        benchmark::DoNotOptimize(line.size());
    }
}

void reminderLineOfA10MBNote(benchmark::State &state)
{
    reminderLine(state, notes().large);
}
BENCHMARK(reminderLineOfA10MBNote)->Unit(benchmark::kMicrosecond);

// Baseline: a note that is one chunk long.
void reminderLineOfAOneChunkNote(benchmark::State &state)
{
    reminderLine(state, notes().oneChunk);
}
BENCHMARK(reminderLineOfAOneChunkNote)->Unit(benchmark::kMicrosecond);

// An open note of the session, linked, with its reminder; nothing is stored.
struct OpenNote
{
    DocumentRegistry registry;
    std::shared_ptr<RecoveryBuffer> buffer;
    std::unique_ptr<ReturnNoteReminderModel> reminder;

    explicit OpenNote(qsizetype bytes)
    {
        registry.autosaveInterval = std::chrono::hours(24);
        RecoveryDocument note;
        note.title = QStringLiteral("Note");
        registry.setHeaders({note});
        buffer = registry.installBuffer(note, noteText(bytes));
        VantrelSession session;
        session.returnNoteID = note.id;
        registry.modifyLibrary([&](SessionLibrary &library) { library.sessions.append(session); });
        reminder = std::make_unique<ReturnNoteReminderModel>(registry, session.id);
    }
};

// A keystroke that overtypes the note's last character, or (`atStart`) its
// first, which the line shows; the note keeps its length.
void typingRefresh(benchmark::State &state, qsizetype bytes, bool atStart = false)
{
    OpenNote open(bytes);
    EditorTextStorage &storage = open.buffer->storage();
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        storage.replaceCharacters(TextRange {atStart ? 0 : storage.length() - 1, 1},
            odd ? QStringLiteral("x") : QStringLiteral("y"));
        open.reminder->refreshFromBuffer();
        benchmark::DoNotOptimize(open.reminder->line().size());
    }
}

void typingRefreshInA10MBNote(benchmark::State &state)
{
    typingRefresh(state, 10 * 1024 * 1024);
}
BENCHMARK(typingRefreshInA10MBNote)->Unit(benchmark::kMicrosecond);

void typingRefreshAtTheStartOfA10MBNote(benchmark::State &state)
{
    typingRefresh(state, 10 * 1024 * 1024, true);
}
BENCHMARK(typingRefreshAtTheStartOfA10MBNote)->Unit(benchmark::kMicrosecond);

// Baseline: the same in a 1 KB note.
void typingRefreshInA1KBNote(benchmark::State &state)
{
    typingRefresh(state, 1024);
}
BENCHMARK(typingRefreshInA1KBNote)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
