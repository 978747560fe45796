// The filter index may only ever spare work: every query over a generated
// library and project folder must give the same report with the index on
// (cold, then warm) as with it off.

#include "search/SearchEngineTestSupport.h"

#include "platform/Sha256.h"

#include <random>

namespace vantrel::test {
namespace {

// Many entries are near misses of one another: "xPM_RESUME" holds PM_RESUME but not as a whole
// word, "pm_resume" differs only in case, "cafe" and "café" only in the accent. Each search mode
// and option thus has texts it must tell apart.
const QStringList vocabulary {QStringLiteral("alpha"), QStringLiteral("Beta"),
    QStringLiteral("gamma_delta"), QStringLiteral("PM_RESUME"), QStringLiteral("pm_resume"),
    QStringLiteral("xPM_RESUME"), QStringLiteral("café"), QStringLiteral("cafe"),
    QStringLiteral("Cafe"), QStringLiteral("résumé"), QStringLiteral("resume"),
    QStringLiteral("HALT_SUSPEND"), QStringLiteral("XY_SUSPEND"), QStringLiteral("suspend"),
    QStringLiteral("foo.bar"), QStringLiteral("tea"), QStringLiteral("teas"), QStringLiteral("tee"),
    QStringLiteral("the"), QStringLiteral("quick")};
// The space is listed twice, so two of the seven equally likely picks give one. LF and CR LF both
// occur, so hits fall on different lines.
const QStringList separators {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("\n"),
    QStringLiteral("\r\n"), QStringLiteral("\t"), QStringLiteral("-"), QStringLiteral(", ")};

// The seed is fixed and the generator's output is set by the C++ standard, so every test case
// builds the same texts and a failure can be repeated.
struct Generator
{
    std::mt19937 random {40};

    // Gives 0 to n - 1. `n` must be positive, since zero would make the remainder undefined.
    qsizetype below(qsizetype n) { return qsizetype(random() % quint32(n)); }

    // A text of words; `ascii` keeps it free of the accented words so that
    // the index can hold a filter for it.
    QString text(bool ascii)
    {
        // Between 5 and 64 words, as below(60) gives 0 to 59.
        QString result;
        const qsizetype words = 5 + below(60);
        for (qsizetype i = 0; i < words; ++i) {
            QString word = vocabulary.at(below(vocabulary.size()));
            // The word is replaced, not drawn again, so both kinds of text use the same number of
            // draws.
            if (ascii && word.contains(u'é'))
                word = QStringLiteral("plain");
            result += word + separators.at(below(separators.size()));
        }
        return result;
    }
};

struct OracleLibrary : EngineFixture
{
    RecoveryDocument focused;

    OracleLibrary()
    {
        // One generator supplies all texts below in sequence. Adding, removing or moving a call
        // changes every text generated after it.
        Generator generate;
        const QStringList folders {QStringLiteral("src/"), QStringLiteral("docs/"), QString()};
        const QStringList extensions {
            QStringLiteral(".c"), QStringLiteral(".md"), QStringLiteral(".txt")};
        QStringList files;
        // The remainder by 3 pairs folder with extension: file0 is src/file0.c, file1 is
        // docs/file1.md, file2.txt lies at the top. Files whose number divides by 4 may hold
        // accented words.
        for (int i = 0; i < 24; ++i) {
            const QString name
                = folders.at(i % 3) + QStringLiteral("file%1").arg(i) + extensions.at(i % 3);
            files.append(projectFile(name, generate.text(i % 4 != 0).toUtf8()));
        }
        // The length is given because the literal holds a NUL: 9 + 1 + 3 = 13 bytes. Without it
        // the array would end at "PM_RESUME".
        projectFile(QStringLiteral("src/binary.o"), QByteArray("PM_RESUME\0tea", 13));
        // A lone 0xE9 byte before a space is not valid UTF-8.
        projectFile(QStringLiteral("docs/latin1.txt"), QByteArray("caf\xe9 PM_RESUME tea"));

        // Library documents: plain ones, some with a history, and copies of
        // project files, two unchanged since import and two edited.
        QList<RecoveryDocument> documents;
        // Documents 0, 3, 6 and 9 may hold accents. Documents 0, 4 and 8 are stored a second time
        // over their own record, which gives them an earlier text.
        for (int i = 0; i < 10; ++i) {
            RecoveryDocument record = addDocument(generate.text(i % 3 != 0));
            if (i % 4 == 0)
                record = addDocument(generate.text(true), record);
            documents.append(record);
        }
        // Copies files 0, 5, 10 and 15 into documents 10 to 13. The digest is always that of the
        // file's bytes, so it matches the stored text for documents 10 and 11 and not for the
        // generated texts of 12 and 13.
        for (int i = 0; i < 4; ++i) {
            const QString path = files.at(i * 5);
            RecoveryDocument record = newDocument();
            record.externalPath = path;
            const QByteArray bytes = contents(path);
            record.externalDigest = sha256Hex(QByteArrayView(bytes));
            record = addDocument(i < 2 ? QString::fromUtf8(bytes) : generate.text(true), record);
            documents.append(record);
        }
        focused = documents.at(1);

        VantrelSession session;
        // This document also gets an overlay below, so the session scope meets an open editor.
        session.returnNoteID = documents.at(2).id;
        library.sessions.append(session);

        // Open editors: over a stored document, over a project file's copy
        // and a document not stored yet.
        overlays.append({documents.at(2), generate.text(true), 7});
        // Document 12 is the edited copy of file 10, so three texts compete for one path: the
        // file's, the library's and the editor's.
        overlays.append({documents.at(12), generate.text(true), 3});
        RecoveryDocument unsaved = newDocument();
        overlays.append({unsaved, generate.text(false), 1});
    }

    // Though declared after the constructor, this is initialised before the constructor's body
    // runs, so the body can append to it.
    QList<TextSearchOverlay> overlays;
};

struct OracleQuery
{
    const char *query;
    TextMatchMode mode;
    bool caseSensitive;
    bool wholeWord;
    TextSearchField field = TextSearchField::content;
    // The small limits some queries set cut a report short, so a skipped text must not change
    // which hits are kept.
    qsizetype limit = 2000;
};

// One scope kind and a third of the queries per case, so that the cases run
// in parallel (each project run starts the folder lister).
class TextSearchEngineOracle : public testing::TestWithParam<std::tuple<TextScopeKind, int>>
{ };

// Runs each query three times, once on an engine without the index and twice on one with it, and
// compares both indexed reports with the plain one.
TEST_P(TextSearchEngineOracle, FilterIndexChangesNoReport)
{
    OracleLibrary library;
    const std::vector<OracleQuery> queries {
        {"PM_RESUME", TextMatchMode::literal, true, false},
        {"PM_RESUME", TextMatchMode::literal, true, true},
        {"pm_resume", TextMatchMode::literal, false, false},
        {"\"foo.bar\"", TextMatchMode::literal, true, false},
        {"tea", TextMatchMode::literal, false, true, TextSearchField::both},
        {"gamma", TextMatchMode::literal, false, false, TextSearchField::both, 5},
        {"file1", TextMatchMode::literal, true, false, TextSearchField::path},
        {"[A-Z]+_SUSPEND", TextMatchMode::regex, true, true},
        {"caf.", TextMatchMode::regex, false, false, TextSearchField::both},
        {"resume", TextMatchMode::normalized, false, false},
        {"cafe", TextMatchMode::normalized, true, true, TextSearchField::content, 4},
        {"teas", TextMatchMode::typo, false, false},
    };
    const TextScopeKind scope = std::get<0>(GetParam());
    const int third = std::get<1>(GetParam());

    // One indexed engine serves all queries of a case. "Cold" therefore means a query's first run;
    // filters filed for an earlier query may already be there.
    auto indexed = library.engine();
    TextSearchEngine::Seams plainSeams;
    plainSeams.useIndex = false;
    auto plain = library.engine(plainSeams);
    // Every case also looks for a word no text holds, which the warm index
    // rules out wherever it has a filter.
    std::vector<OracleQuery> chosen {{"zzz_absent", TextMatchMode::literal, false, false}};
    // With 12 queries each third takes four: third 0 gets entries 0, 3, 6 and 9. The absent word
    // makes five.
    for (size_t q = 0; q < queries.size(); ++q) {
        if (int(q % 3) == third)
            chosen.push_back(queries[q]);
    }
    qint64 skipped = 0;
    qsizetype found = 0;
    for (const OracleQuery &query : chosen) {
        {
            TextSearchRequest request
                = library.request(QString::fromUtf8(query.query), scope, query.mode);
            request.rule.caseSensitive = query.caseSensitive;
            request.rule.wholeWord = query.wholeWord;
            request.rule.field = query.field;
            request.limit = query.limit;
            request.overlays = library.overlays;
            request.context.documentID = library.focused.id;
            // Only these two scopes have their id set here.
            if (scope == TextScopeKind::document)
                request.rule.scope.id = library.focused.id;
            if (scope == TextScopeKind::session)
                request.rule.scope.id = library.library.sessions.first().id;

            const TextSearchReport expected = EngineFixture::run(*plain, request);
            // The order matters: the first run files the filters that the second can use.
            const TextSearchReport cold = EngineFixture::run(*indexed, request);
            const TextSearchReport warm = EngineFixture::run(*indexed, request);
            const std::string label
                = std::string(query.query) + " in " + title(scope).toStdString();
            // Checked on its own, because an issue common to all three runs would pass the
            // comparisons below.
            EXPECT_TRUE(expected.issues.isEmpty())
                << label << ": " << expected.issues.join(u'|').toStdString();
            EXPECT_EQ(expected.indexedSkips, 0) << label;
            for (const TextSearchReport *report : {&cold, &warm}) {
                // The described hits come first for a readable difference; the next check compares
                // the whole hits. `indexedSkips` is left out, as it may rightly differ.
                EXPECT_EQ(describeHits(report->hits), describeHits(expected.hits)) << label;
                EXPECT_EQ(report->hits, expected.hits) << label;
                EXPECT_EQ(report->limited, expected.limited) << label;
                EXPECT_EQ(report->scanned, expected.scanned) << label;
                EXPECT_EQ(report->binarySkipped, expected.binarySkipped) << label;
                EXPECT_EQ(report->issues, expected.issues) << label;
                EXPECT_TRUE(report->finished) << label;
            }
            skipped += warm.indexedSkips;
            found += expected.hits.size();
        }
    }
    EXPECT_EQ(plain->index(), nullptr);
    ASSERT_NE(indexed->index(), nullptr);
    // The warm runs did rule texts out, so the comparison covered skips.
    EXPECT_GT(skipped, 0);
    // Without hits, equal reports would prove little.
    EXPECT_GT(found, 0);
}

// Six scopes by three thirds make 18 cases.
INSTANTIATE_TEST_SUITE_P(Scopes, TextSearchEngineOracle,
    testing::Combine(
        testing::Values(TextScopeKind::retained, TextScopeKind::history, TextScopeKind::document,
            TextScopeKind::currentFile, TextScopeKind::session, TextScopeKind::project),
        testing::Values(0, 1, 2)),
    [](const testing::TestParamInfo<std::tuple<TextScopeKind, int>> &info) {
        // GoogleTest allows no spaces in parameter names, and the number keeps the three cases of
        // one scope apart.
        return title(std::get<0>(info.param)).remove(u' ').toStdString()
            + std::to_string(std::get<1>(info.param));
    });

} // namespace
} // namespace vantrel::test
