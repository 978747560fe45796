// Highlighting and document structure of a 1 MiB text in each language,
// beside a line-start scan of the same text (the baseline). The texts repeat
// a typical snippet of the language; the highlighter runs with a clock that
// never moves, so the time is that of a complete run, to compare with the
// 0.15 s the editor allows. Two adversarial texts show the worst case: one
// unclosed string over the whole text, and one word without a break.
#include "BenchSupport.h"

#include "text/EditorLineIndex.h"
#include "text/EditorStructure.h"
#include "text/EditorSyntaxHighlighter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// The size counts UTF-16 units of a QString, not bytes in memory. The snippets are plain ASCII, so
// one unit matches one byte of the same text in UTF-8, and the benchmarks pass it to
// SetBytesProcessed as such.
constexpr qsizetype textUnits = 1024 * 1024;

// Each snippet closes the strings, block comments, braces and code fences it opens, so every
// repeated copy starts in the same state as the first. An opener left unclosed here would turn the
// copies after it into one long token and change what is measured.
const char *sample(EditorLanguage language)
{
    // There is no default branch, so the compiler can warn when a language is added without a
    // snippet.
    switch (language.value()) {
    case EditorLanguage::markdown:
        return "# Release notes\n\nSome *text* with **bold words**, a [link](https://example.org)\n"
               "and `inline code`. <!-- a remark -->\n\n## Changes\n\n- first item\n"
               "- second item with `code`\n  * nested item\n\n```swift\nlet x = 1\n```\n\n"
               "A paragraph of plain prose that runs on for a while, as prose does, without "
               "any markup at all until the line ends.\n\n";
    case EditorLanguage::python:
        return "import os\n\n\nclass Loader(object):\n    \"\"\"Loads records.\n\n    Across "
               "lines.\n    \"\"\"\n\n    def __init__(self, path, limit=10):\n        self.path "
               "= path  # where\n        self.limit = 0x1F + 3.5e2\n\n    async def load(self):\n"
               "        for name in os.listdir(self.path):\n            if name.endswith('.txt') "
               "and not name.startswith(\"_\"):\n                yield name\n        return "
               "None\n\n";
    case EditorLanguage::swift:
        return "import Foundation\n\n/// A counter.\npublic final class Counter {\n    private var "
               "count = 0 // current\n    static let limit = 1_000\n\n    func increment(by step: "
               "Int = 1) throws -> Int {\n        guard step > 0 else { throw CounterError.bad }\n"
               "        count += step\n        let label = \"count \\(count)\"\n        "
               "print(label)\n        return count\n    }\n}\n\n/* Block\n   comment */\n"
               "struct Point { var x: Double = 3.14; var y = 0x10 }\n\n";
    case EditorLanguage::javascript:
        return "import { load } from './load.js';\n\n// Renders the list.\nexport async function "
               "render(items, limit = 20) {\n  const out = [];\n  for (let i = 0; i < "
               "items.length; i++) {\n    if (items[i] === null) continue;\n    out.push(`<li>${"
               "items[i].name}</li>`);\n  }\n  /* done */\n  return out.join(\"\\n\") + 'end';\n}"
               "\n\nclass View extends Base {\n  constructor() { super(); this.size = 1.5e3; "
               "}\n}\n\n";
    case EditorLanguage::json:
        // The trailing comma joins the copies into a run of objects. The whole text is therefore
        // not one valid JSON document, though every copy has balanced braces.
        return "{\n  \"name\": \"vantrel\",\n  \"version\": 3,\n  \"enabled\": true,\n  \"ratio\": "
               "0.75,\n  \"tags\": [\"editor\", \"text\", null],\n  \"nested\": {\"a\": 1, \"b\": "
               "[1, 2, 3], \"c\": {\"d\": false}}\n},\n";
    case EditorLanguage::html:
        return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  "
               "<title>Page for the class</title>\n  <!-- styles -->\n  <link rel=\"stylesheet\" "
               "href=\"site.css\">\n</head>\n<body class=\"main\">\n  <h1 id='top'>Heading if "
               "any</h1>\n  <p>Some text for 12 readers, with <a href=\"/x\">a link</a>.</p>\n"
               "  <ul>\n    <li>one</li>\n    <li>two</li>\n  </ul>\n</body>\n</html>\n";
    case EditorLanguage::css:
        return "/* Layout */\nbody {\n  margin: 0;\n  font: 14px/1.5 \"Helvetica\", sans-serif;\n}"
               "\n\n.header > nav a:hover,\n.header > nav a:focus {\n  color: #1F2937;\n  "
               "padding: 0.5em 1em;\n}\n\n@media (max-width: 600px) {\n  .side { display: none; "
               "} // narrow\n}\n\n";
    case EditorLanguage::shell:
        return "#!/bin/sh\n# Builds the project.\nset -eu\n\nbuild() {\n  for target in \"$@\"; "
               "do\n    if [ -f \"$target.mk\" ]; then\n      make -j8 -f \"$target.mk\" || "
               "return 1\n    fi\n  done\n}\n\nfunction clean {\n  rm -rf 'build' # old\n}\n\n"
               "build app lib\n";
    case EditorLanguage::yaml:
        return "# Settings\nserver:\n  host: \"example.org\"\n  port: 8080\n  tls: true\n  paths:\n"
               "    - /api\n    - '/static'\n  limits:\n    requests: 1.5e3  # per minute\n    "
               "body: 0x100000\nlogging:\n  level: info\n  format: 'json'\n\n";
    case EditorLanguage::sql:
        return "-- Monthly report\nSELECT c.name, SUM(o.total) AS total\nFROM customers c\nJOIN "
               "orders o ON o.customer_id = c.id\nWHERE o.created_at >= '2024-01-01' AND NOT "
               "o.cancelled\n/* grouped\n   by customer */\nGROUP BY c.name\nORDER BY total DESC "
               "LIMIT 10;\n\nINSERT INTO log (message, level) VALUES (\"done\", 3);\n\n";
    case EditorLanguage::c:
        return "#include <stdio.h>\n\n/* Sums the values.\n   Returns the total. */\nstatic int "
               "sum(const int *values, size_t count)\n{\n    int total = 0; // running\n    for "
               "(size_t i = 0; i < count; ++i) {\n        if (values[i] < 0)\n            "
               "continue;\n        total += values[i];\n    }\n    return total;\n}\n\nstruct "
               "point { double x, y; };\n\nint main(void) {\n    int v[] = {1, 2, 0x1F};\n    "
               "printf(\"%d\\n\", sum(v, 3));\n    return 0;\n}\n\n";
    case EditorLanguage::rust:
        return "use std::collections::HashMap;\n\n/// A cache.\npub struct Cache<'a> {\n    map: "
               "HashMap<&'a str, u64>, // entries\n}\n\nimpl<'a> Cache<'a> {\n    pub fn "
               "get(&self, "
               "key: &'a str) -> Option<u64> {\n        let c = 'x';\n        if key.is_empty() "
               "{ return None; }\n        self.map.get(key).copied().map(|v| v + 0x10)\n    }\n}\n"
               "\n/* block */\nfn main() { let s = \"text\\n\"; println!(\"{}\", s); }\n\n";
    case EditorLanguage::plain:
        // Plain text has no snippet and falls through to the empty string, which must not reach
        // repeatedTo; languageArguments leaves this language out.
        break;
    }
    return "";
}

// The unit must not be empty, or the loop would append nothing and never end. Whole copies are
// added until the size is reached and the excess is cut off: for the 5 units of "text " and a size
// of 1,048,576, 209,716 copies give 1,048,580 units, and the last 4 are dropped.
QString repeatedTo(const QString &unit, qsizetype size)
{
    QString text;
    text.reserve(size);
    while (text.size() < size)
        text.append(unit);
    // The cut can fall inside a token, so the last copy may end with a string or comment still
    // open.
    text.truncate(size);
    return text;
}

QString languageText(EditorLanguage language)
{
    return repeatedTo(QString::fromUtf8(sample(language)), textUnits);
}

// The benchmark's first argument is the number of the language's case, as languageArguments
// registers it. A benchmark registered without that argument can't call this.
EditorLanguage languageOf(const benchmark::State &state)
{
    return EditorLanguage::Case(state.range(0));
}

// Call this after the timing loop, when iterations() holds the number of passes that were run. The
// label makes a result readable, since the benchmark's name shows only the number of the case.
void setLabel(benchmark::State &state, EditorLanguage language)
{
    state.SetLabel(language.rawValue().toStdString());
    state.SetBytesProcessed(state.iterations() * textUnits);
}

// Time read from this clock never advances, so a limit measured as elapsed time is never reached
// and the highlighter goes through the whole text.
const EditorSyntaxClock stoppedClock = [] { return 0.0; };

// The text is built before the loop and the run under the real deadline comes after it, so neither
// is timed. With 40,000 tokens in a full run and 30,000 under the deadline, "coloured" is 0.75; a
// text without tokens counts as 1.0, which avoids dividing by zero.
void BM_Highlight(benchmark::State &state)
{
    const EditorLanguage language = languageOf(state);
    const QString text = languageText(language);
    qsizetype tokens = 0;
    for (auto _ : state) {
        // The returned tokens are a temporary, so freeing them is part of the measured time.
        tokens = highlightSyntax(text, language, stoppedClock).size();
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = double(tokens);
    // What a run under the real deadline colours, as a share of a full run.
    state.counters["coloured"]
        = tokens == 0 ? 1.0 : double(highlightSyntax(text, language).size()) / double(tokens);
    setLabel(state, language);
}

void BM_Structure(benchmark::State &state)
{
    const EditorLanguage language = languageOf(state);
    const QString text = languageText(language);
    // Declared outside the loop so that the counters can read the last result once timing has
    // ended.
    EditorStructure structure;
    for (auto _ : state) {
        structure = computeEditorStructure(text, language);
        benchmark::DoNotOptimize(structure);
    }
    state.counters["symbols"] = double(structure.symbols.size());
    state.counters["folds"] = double(structure.folds.size());
    setLabel(state, language);
}

// The line index takes no language, so one text is enough. Compare its throughput with the other
// benchmarks', bearing in mind that its line lengths are those of the C snippet.
void BM_LineStartsBaseline(benchmark::State &state)
{
    const QString text = languageText(EditorLanguage::c);
    for (auto _ : state)
        benchmark::DoNotOptimize(EditorLineIndex::build(text));
    // setLabel is not used here because this benchmark has no language argument.
    state.SetBytesProcessed(state.iterations() * textUnits);
}

// Adversarial texts: an unclosed string after a line of code, and one long
// word, each 1 MiB, highlighted as C without a deadline.
void BM_HighlightWorstCase(benchmark::State &state)
{
    const bool unclosedString = state.range(0) == 0;
    // Nothing after the opening quote closes the string or ends its line, so it runs to the end of
    // the text.
    const QString text = unclosedString ? QStringLiteral("int x = 1;\nchar *s = \"")
            + repeatedTo(QStringLiteral("text "), textUnits)
                                        : repeatedTo(QStringLiteral("a"), textUnits);
    for (auto _ : state)
        benchmark::DoNotOptimize(highlightSyntax(text, EditorLanguage::c, stoppedClock));
    state.SetLabel(unclosedString ? "unclosed string" : "one long word");
    // The first text has 22 units of code before its 1 MiB of string, so the real size is used
    // instead of textUnits.
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Runs while the benchmarks are registered, before main. It adds one run per language and passes
// the case number that languageOf turns back into a language.
void languageArguments(benchmark::internal::Benchmark *benchmark)
{
    for (const EditorLanguage language : EditorLanguage::allCases()) {
        if (language != EditorLanguage::plain)
            benchmark->Arg(int(language.value()));
    }
}

} // namespace

// Without UseRealTime, the throughput is worked out from CPU time, not wall time.
BENCHMARK(BM_Highlight)->Apply(languageArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Structure)->Apply(languageArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineStartsBaseline)->Unit(benchmark::kMillisecond);
// Argument 0 selects the unclosed string and 1 the long word.
BENCHMARK(BM_HighlightWorstCase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
