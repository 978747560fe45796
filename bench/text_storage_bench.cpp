// One keystroke in a large document: the text storage's replacement with the
// owner's line-index update, beside a plain QString::replace of the same edit
// (the baseline) and the line-index update alone. The text has 2 Mi UTF-16
// units in 50,000 lines; the keystroke types one character and the next
// iteration deletes it again, at the start of the text or in its middle.
#include "BenchSupport.h"

#include "text/EditorLineIndex.h"
#include "text/EditorTextStorage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

constexpr qsizetype textUnits = 2 * 1024 * 1024;
constexpr qsizetype lineCount = 50000;

QString largeText()
{
    QString text;
    text.reserve(textUnits);
    const qsizetype base = textUnits / lineCount;
    const qsizetype longer = textUnits % lineCount;
    for (qsizetype line = 0; line < lineCount; ++line) {
        const qsizetype length = base + (line < longer ? 1 : 0);
        for (qsizetype i = 0; i + 1 < length; ++i)
            text.append(QChar(u'a' + char16_t((line + i) % 26)));
        text.append(u'\n');
    }
    return text;
}

qsizetype editOffset(const benchmark::State &state, qsizetype length)
{
    return state.range(0) == 0 ? 0 : length / 2 + 3; // inside a line
}

void setLabel(benchmark::State &state)
{
    state.SetLabel(state.range(0) == 0 ? "start" : "middle");
}

// What the buffer does per keystroke: one replacement, with the line index
// updated from the after-replacement hook.
void BM_StorageKeystroke(benchmark::State &state)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, largeText());
    EditorLineIndex lines = EditorLineIndex::build(storage.string());
    storage.setDidReplace([&](TextRange range, qsizetype newLength) {
        lines.update(range.location, range.length, newLength, storage.string());
    });
    const QString typed = QStringLiteral("x");
    const QString nothing;
    const qsizetype at = editOffset(state, storage.length());
    bool inserted = false;
    for (auto _ : state) {
        if (inserted)
            storage.replaceCharacters({at, 1}, nothing);
        else
            storage.replaceCharacters({at, 0}, typed);
        inserted = !inserted;
        benchmark::DoNotOptimize(lines.starts.constData());
    }
    if (lines.count() != lineCount + 1)
        state.SkipWithError("line index out of step");
    setLabel(state);
}

// The same edits with the line-index update alone on a plain string.
void BM_StringReplaceWithLineIndex(benchmark::State &state)
{
    QString text = largeText();
    EditorLineIndex lines = EditorLineIndex::build(text);
    const QString typed = QStringLiteral("x");
    const qsizetype at = editOffset(state, text.size());
    bool inserted = false;
    for (auto _ : state) {
        if (inserted) {
            text.remove(at, 1);
            lines.update(at, 1, 0, text);
        } else {
            text.insert(at, typed);
            lines.update(at, 0, 1, text);
        }
        inserted = !inserted;
        benchmark::DoNotOptimize(lines.starts.constData());
    }
    setLabel(state);
}

// Baseline: QString::replace of the same edits, nothing else.
void BM_StringReplace(benchmark::State &state)
{
    QString text = largeText();
    const QString typed = QStringLiteral("x");
    const QString nothing;
    const qsizetype at = editOffset(state, text.size());
    bool inserted = false;
    for (auto _ : state) {
        if (inserted)
            text.replace(at, 1, nothing);
        else
            text.replace(at, 0, typed);
        inserted = !inserted;
        benchmark::DoNotOptimize(text.constData());
    }
    setLabel(state);
}

// The line-index update alone, alternating between the text with and without
// the typed character.
void BM_LineIndexUpdate(benchmark::State &state)
{
    const QString without = largeText();
    const qsizetype at = editOffset(state, without.size());
    QString with = without;
    with.insert(at, u'x');
    EditorLineIndex lines = EditorLineIndex::build(without);
    bool inserted = false;
    for (auto _ : state) {
        if (inserted)
            lines.update(at, 1, 0, without);
        else
            lines.update(at, 0, 1, with);
        inserted = !inserted;
        benchmark::DoNotOptimize(lines.starts.constData());
    }
    setLabel(state);
}

// For scale: the full scan a buffer makes once when it loads the text.
void BM_LineIndexFullScan(benchmark::State &state)
{
    const QString text = largeText();
    for (auto _ : state)
        benchmark::DoNotOptimize(EditorLineIndex::build(text));
}

} // namespace

BENCHMARK(BM_StorageKeystroke)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringReplaceWithLineIndex)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringReplace)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineIndexUpdate)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineIndexFullScan)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
