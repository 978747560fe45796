// A command tool's run (one thread polling the child's three pipes, with
// every limit checked each pass) beside the plainest way to run the same
// script: "zsh -f -c" on blocking pipes, one thread writing the input and
// two reading the output streams. Also how long a cancel takes until the
// child's whole process group is gone.
#include "BenchSupport.h"
#include "platform/AllocatorTuning.h"
#include "platform/ChildProcess.h"
#include "tools/EditorCommandRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vantrel;

struct Script
{
    const char *script;
    qsizetype inputSize;
};

// "cat" round trip and "Sort lines" on 4 MiB (the output limit), "Count
// words" on 8 MiB (the input limit).
const Script scripts[] = {
    {"cat", 4194304 - 1},
    {"/usr/bin/sort", 4194304 - 1},
    {"/usr/bin/wc -w", 8388608 - 1},
};

QString inputText(qsizetype size)
{
    QString line = QStringLiteral("delta alpha charlie bravo 0123456789 echo foxtrot golf\n");
    QString text = line.repeated(size / line.size() + 1);
    text.truncate(size);
    return text;
}

void BM_CommandRunner(benchmark::State &state)
{
    const Script &script = scripts[state.range(0)];
    const QString input = inputText(script.inputSize);
    const EditorCommandRunner runner;
    for (auto _ : state) {
        const EditorCommandRun token;
        const EditorCommandResult result
            = runner.run(QString::fromLatin1(script.script), input, std::nullopt, 30, token);
        if (result.failure)
            state.SkipWithError(result.failure->toUtf8().constData());
    }
    state.SetBytesProcessed(state.iterations() * script.inputSize);
    state.SetLabel(script.script);
}

void BM_BlockingPipesBaseline(benchmark::State &state)
{
    const Script &script = scripts[state.range(0)];
    const QByteArray input = inputText(script.inputSize).toUtf8();
    for (auto _ : state) {
        auto child = ChildProcess::start({QStringLiteral("/bin/zsh"),
            {QStringLiteral("-f"), QStringLiteral("-c"), QString::fromLatin1(script.script)}, {},
            true});
        QByteArray output;
        QByteArray errors;
        std::thread writer([&] {
            qsizetype written = 0;
            while (written < input.size()) {
                const ssize_t n = ::write(child->inputDescriptor(), input.constData() + written,
                    size_t(input.size() - written));
                if (n <= 0)
                    break;
                written += n;
            }
            child->closeInput();
        });
        std::thread errorReader([&] {
            char buffer[16384];
            while (const qsizetype n = child->readError(buffer, sizeof buffer))
                errors.append(buffer, n);
        });
        char buffer[16384];
        while (const qsizetype n = child->readOutput(buffer, sizeof buffer))
            output.append(buffer, n);
        writer.join();
        errorReader.join();
        if (child->waitForExit().status() != 0)
            state.SkipWithError("the baseline's command failed");
        benchmark::DoNotOptimize(QString::fromUtf8(output));
    }
    state.SetBytesProcessed(state.iterations() * script.inputSize);
    state.SetLabel(script.script);
}

// From the cancel to the run's end, which comes after the whole group was
// killed and the shell reaped.
void BM_CancelToGroupGone(benchmark::State &state)
{
    QTemporaryDir folder;
    const QByteArray started = QFile::encodeName(folder.filePath(QStringLiteral("started")));
    if (::mkfifo(started.constData(), 0600) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        EditorCommandRun token;
        std::optional<EditorCommandResult> result;
        QElapsedTimer elapsed;
        std::thread runner([&] {
            result = EditorCommandRunner().run(
                QStringLiteral("sleep 100 & echo started > started; sleep 100"), {}, folder.path(),
                30, token);
        });
        QFile pipe(QFile::decodeName(started));
        if (!pipe.open(QIODevice::ReadOnly))
            state.SkipWithError("the child never started");
        pipe.readAll();
        state.ResumeTiming();
        elapsed.start();
        token.cancel();
        runner.join();
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        if (!result || result->failure != QStringLiteral("Command cancelled."))
            state.SkipWithError("the run was not cancelled");
    }
    state.SetLabel("cancel until the group is killed and reaped");
}

} // namespace

BENCHMARK(BM_CommandRunner)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockingPipesBaseline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CancelToGroupGone)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    // As the program does: large buffers are then fresh mappings whatever
    // ran before. Without it, glibc's threshold rises with the largest buffer
    // freed so far, and a benchmark that runs after the 8 MiB input reuses an
    // already touched heap while one that runs before it does not.
    if (!qEnvironmentVariableIsSet("NO_TUNE"))
        vantrel::tuneAllocatorForLargeTexts();
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
