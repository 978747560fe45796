// Headings & Symbols… on a document whose outline is stale computes the
// outline off the main thread, then shows the picker. From the command to
// the picker shown on a Markdown document of 2 Mi UTF-16 units (the largest
// that is outlined), beside computing the outline of the same text alone.
#include "WidgetBenchSupport.h"
#include "editor/VantrelTextView.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorStructure.h"
#include "text/EditorTextStorage.h"
#include "tools/views/EditorPickerView.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vantrel;

// Headings with a paragraph under each, cut to exactly the outline limit.
QString outlinedMarkdown()
{
    QString text;
    text.reserve(EditorStructure::maximumTextLength);
    const QString paragraph = QStringLiteral(
        "Some words of a paragraph under the heading, long enough to wrap once or twice in a "
        "window of ordinary width, with *emphasis* and a [link](https://example.com).\n\n");
    for (int index = 0; text.size() < EditorStructure::maximumTextLength; ++index) {
        text += (index % 4 == 0 ? QStringLiteral("# Chapter %1\n\n")
                                : QStringLiteral("## Section %1\n\n"))
                    .arg(index);
        for (int line = 0; line < 3; ++line)
            text += paragraph;
    }
    text.truncate(EditorStructure::maximumTextLength);
    return text;
}

QDialog *shownPicker(const QWidget &window)
{
    for (QDialog *dialog : window.findChildren<QDialog *>(QStringLiteral("editorPicker"))) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs events until `done` holds; false when a minute passes first.
template<typename Done>
bool processUntil(Done done)
{
    const QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void BM_SymbolPickerShownOnStaleOutline(benchmark::State &state)
{
    RecoveryDocument record;
    record.languageName = EditorLanguage(EditorLanguage::markdown).rawValue();
    RecoveryBuffer buffer(record, outlinedMarkdown());
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new VantrelTextView(EditorServices::current());
    layout->addWidget(view);
    view->setDocument(&buffer);
    window.resize(900, 660);
    window.show();
    view->setFocus();
    qint64 symbols = 0;
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // An edit elsewhere that keeps the length: the outline is stale again.
        const TextRange first {2, 1};
        buffer.storage().beginEditing();
        buffer.storage().replaceCharacters(
            first, (++flip % 2) ? QStringLiteral("D") : QStringLiteral("C"));
        buffer.storage().endEditing();
        state.ResumeTiming();

        view->performCommand("goToSymbol:", nullptr);
        if (!processUntil([&] { return shownPicker(window) != nullptr; })) {
            state.SkipWithError("the picker did not show");
            break;
        }

        state.PauseTiming();
        EditorPickerView *picker = shownPicker(window)->findChild<EditorPickerView *>();
        symbols = picker->model().rowCount();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(picker->queryField(), &escape);
        if (!processUntil([&] { return shownPicker(window) == nullptr; })) {
            state.SkipWithError("the picker did not close");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["symbols"] = static_cast<double>(symbols);
    state.SetLabel("2 Mi units of Markdown, stale outline");
}

void BM_OutlineComputedAlone(benchmark::State &state)
{
    const QString text = outlinedMarkdown();
    qsizetype symbols = 0;
    for (auto _ : state)
        symbols = computeEditorStructure(text, EditorLanguage::markdown).symbols.size();
    state.counters["symbols"] = static_cast<double>(symbols);
    state.SetLabel("baseline: the same text's outline");
}

} // namespace

BENCHMARK(BM_SymbolPickerShownOnStaleOutline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlineComputedAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    return vantrel::bench::runWidgetBenchmarks(argc, argv);
}
