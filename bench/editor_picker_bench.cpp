// A picker filters its rows at every keystroke on the main thread. An
// outline of 10,000 symbols filtered by each prefix of a typed query, beside
// a plain loop of case-folded `contains` over the same strings.
#include "BenchSupport.h"
#include "tools/EditorPickerModel.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// Shared by the model's rows and the baseline's strings; both benchmark labels spell out 10,000,
// so they must change with it.
constexpr int symbolCount = 10000;

QList<EditorPickerItem> outlineItems()
{
    static const char *const kinds[] = {"Function", "Struct", "Heading 2", "Class", "Def"};
    QList<EditorPickerItem> items;
    items.reserve(symbolCount);
    for (int index = 0; index < symbolCount; ++index) {
        items.append({QString::number(index * 40), QStringLiteral("symbolName%1Handler").arg(index),
            QStringLiteral("%1 · Line %2")
                .arg(QString::fromLatin1(kinds[index % 5]))
                .arg(index + 1),
            [] {}});
    }
    return items;
}

// The query as typed, one keystroke at a time.
QStringList keystrokes()
{
    const QString typed = QStringLiteral("name12 line 3");
    QStringList prefixes;
    // Starts at length 1, so the empty query is never measured; the 13 typed characters give 13
    // prefixes.
    for (qsizetype length = 1; length <= typed.size(); ++length)
        prefixes.append(typed.left(length));
    return prefixes;
}

void BM_PickerFilterPerKeystroke(benchmark::State &state)
{
    EditorPickerModel model(outlineItems());
    const QStringList queries = keystrokes();
    qsizetype next = 0;
    qsizetype kept = 0;
    for (auto _ : state) {
        model.setQuery(queries.at(next));
        kept += model.rowCount();
        // After the full query this wraps to "n", so one step in 13 widens the filter instead of
        // narrowing it.
        next = (next + 1) % queries.size();
    }
    benchmark::DoNotOptimize(kept);
    state.SetLabel("10,000 rows, one keystroke");
}

void BM_PlainFoldedContainsLoop(benchmark::State &state)
{
    QStringList haystacks;
    // Folding the rows happens once, before timing; the loop below folds only the query. The
    // joining space keeps a word from matching across title and detail.
    for (const EditorPickerItem &item : outlineItems())
        haystacks.append(item.title.toCaseFolded() + u' ' + item.detail.toCaseFolded());
    const QStringList queries = keystrokes();
    qsizetype next = 0;
    qsizetype kept = 0;
    for (auto _ : state) {
        const QStringList words = queries.at(next).toCaseFolded().split(u' ', Qt::SkipEmptyParts);
        QList<qsizetype> shown;
        for (qsizetype index = 0; index < haystacks.size(); ++index) {
            bool all = true;
            for (const QString &word : words)
                all = all && haystacks.at(index).contains(word);
            if (all)
                shown.append(index);
        }
        kept += shown.size();
        next = (next + 1) % queries.size();
    }
    benchmark::DoNotOptimize(kept);
    state.SetLabel("baseline: the same strings, folded contains");
}

} // namespace

// Both use the same unit and wall-clock time, so their figures compare directly.
BENCHMARK(BM_PickerFilterPerKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFoldedContainsLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
