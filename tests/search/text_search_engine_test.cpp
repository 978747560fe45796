#include "search/SearchEngineTestSupport.h"

#include "platform/CodePointOrder.h"
#include "platform/Sha256.h"
#include "search/TextFileReader.h"
#include "searchmodel/SearchTextOrder.h"
#include "searchmodel/TextSearchError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <numeric>
#include <random>

#include <sqlite3.h>

namespace vantrel::test {
namespace {

// An open editor's text over a document that is not stored, titled `title`:
// "All retained documents" searches every overlay.
TextSearchOverlay overlay(const QString &title, const QString &text, qint64 generation = 1)
{
    RecoveryDocument record = newDocument();
    record.title = title;
    return {record, text, generation};
}

struct SnippetCase
{
    const char *name;
    QString text;
    QString query;
    TextMatchMode mode;
    qint64 line;
    qint64 column;
    // The snippet's range in the text and the match's range in the snippet.
    TextRange snippet;
    TextRange snippetRange;
};

TEST(TextSearchEngineScan, LinesColumnsAndSnippetsFollowTheTextAroundEachMatch)
{
    const QString lineOf1000 = QString(250, u'a') + QStringLiteral("XYZ") + QString(747, u'a');
    const QString longMatch = QString(10, u'x') + QString(300, u'Q') + QString(500, u'x');
    const QString composed = QStringLiteral("e\u0301") + QString(99, u'a') + QStringLiteral("XYZ");
    const std::vector<SnippetCase> cases {
        {"CR LF", QStringLiteral("ab\r\nXYZ"), QStringLiteral("XYZ"), TextMatchMode::literal, 2, 1,
            {4, 3}, {0, 3}},
        {"lone CR", QStringLiteral("ab\rXYZ"), QStringLiteral("XYZ"), TextMatchMode::literal, 2, 1,
            {3, 3}, {0, 3}},
        {"lone LF", QStringLiteral("ab\nXYZ"), QStringLiteral("XYZ"), TextMatchMode::literal, 2, 1,
            {3, 3}, {0, 3}},
        {"LF CR is two breaks", QStringLiteral("ab\n\rXYZ"), QStringLiteral("XYZ"),
            TextMatchMode::literal, 3, 1, {4, 3}, {0, 3}},
        {"deep in a long line", lineOf1000, QStringLiteral("XYZ"), TextMatchMode::literal, 1, 251,
            {150, 203}, {100, 3}},
        {"near its line start", QStringLiteral("b\n") + QString(20, u'a') + QStringLiteral("XYZ"),
            QStringLiteral("XYZ"), TextMatchMode::literal, 2, 21, {2, 23}, {20, 3}},
        {"longer than 180 units", longMatch, QStringLiteral("Q+"), TextMatchMode::regex, 1, 11,
            {0, 290}, {10, 280}},
        {"window start inside a composed character", composed, QStringLiteral("XYZ"),
            TextMatchMode::literal, 1, 102, {0, 104}, {101, 3}},
    };
    EngineFixture fixture;
    auto engine = fixture.engine();
    for (const SnippetCase &each : cases) {
        TextSearchRequest request = fixture.request(each.query, TextScopeKind::retained, each.mode);
        request.overlays = {overlay(QStringLiteral("note"), each.text)};
        const TextSearchReport report = EngineFixture::run(*engine, request);
        ASSERT_EQ(report.hits.size(), 1) << each.name;
        const TextSearchHit &hit = report.hits.first();
        EXPECT_EQ(hit.line, each.line) << each.name;
        EXPECT_EQ(hit.column, each.column) << each.name;
        EXPECT_EQ(hit.snippet.toString(), each.text.mid(each.snippet.location, each.snippet.length))
            << each.name;
        EXPECT_EQ(hit.snippetRange, each.snippetRange) << each.name;
        EXPECT_FALSE(hit.isPath) << each.name;
    }
}

// Hits of one text whose windows overlap, lie apart, or lie inside an
// earlier one each show their own window, as a lone hit would.
TEST(TextSearchEngineScan, HitsOfOneTextEachShowTheirOwnWindow)
{
    const QString text
        = QStringLiteral("xx XYZ yy XYZ") + QString(300, u'a') + QStringLiteral("XYZ\nXYZ end");
    struct Expected
    {
        qint64 line;
        qint64 column;
        TextRange snippet;
        TextRange snippetRange;
    };
    const QList<Expected> expected {
        {1, 4, {0, 106}, {3, 3}},
        {1, 11, {0, 113}, {10, 3}},
        {1, 314, {213, 111}, {100, 3}},
        {2, 1, {317, 7}, {0, 3}},
    };
    EngineFixture fixture;
    auto engine = fixture.engine();
    TextSearchRequest request = fixture.request(QStringLiteral("XYZ"), TextScopeKind::retained);
    request.overlays = {overlay(QStringLiteral("note"), text)};
    const TextSearchReport report = EngineFixture::run(*engine, request);
    ASSERT_EQ(report.hits.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const TextSearchHit &hit = report.hits.at(i);
        const Expected &each = expected.at(i);
        EXPECT_EQ(hit.line, each.line) << i;
        EXPECT_EQ(hit.column, each.column) << i;
        EXPECT_EQ(hit.snippet.toString(), text.mid(each.snippet.location, each.snippet.length))
            << i;
        EXPECT_EQ(hit.snippetRange, each.snippetRange) << i;
    }
}

// Lines are counted many units at a time, in blocks: a long text with every
// kind of break, a CR LF pair across the first block's end, gets each hit's
// line and column as a unit-by-unit count does, in a project file searched
// as ASCII bytes and in an editor's text searched as UTF-16; the file's
// snippets, kept as bytes, read as the text's.
TEST(TextSearchEngineScan, LineCountsHoldOverLongTextsWithMixedBreaks)
{
    std::mt19937 random(56);
    const char *const pieces[] = {"ab", "\n", "\r", "\r\n", "\n\r", "cd ef", "XYZ"};
    // No hit before the pair, so the first count runs over it.
    QByteArray bytes;
    while (bytes.size() < 65534)
        bytes.append(pieces[random() % (std::size(pieces) - 1)]);
    bytes.resize(65534);
    bytes.append("ab\r\nXYZ");
    while (bytes.size() < 200000)
        bytes.append(pieces[random() % std::size(pieces)]);
    ASSERT_EQ(bytes.mid(65536, 2), QByteArray("\r\n"));
    const QString text = QString::fromLatin1(bytes);
    struct Place
    {
        qint64 line;
        qint64 column;
    };
    std::vector<Place> expected;
    qint64 line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (QByteArrayView(bytes).sliced(i).startsWith("XYZ"))
            expected.push_back({line, i - lineStart + 1});
        if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) {
            ++line;
            lineStart = i + 1;
        }
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            lineStart = i + 2;
    }

    EngineFixture fixture;
    fixture.projectFile(QStringLiteral("long.txt"), bytes);
    auto engine = fixture.engine();
    TextSearchRequest inFile = fixture.request(QStringLiteral("XYZ"), TextScopeKind::project);
    TextSearchRequest inEditor = fixture.request(QStringLiteral("XYZ"));
    inEditor.overlays = {overlay(QStringLiteral("note"), text)};
    inFile.limit = inEditor.limit = 100000;
    for (const TextSearchRequest &request : {inFile, inEditor}) {
        const TextSearchReport report = EngineFixture::run(*engine, request);
        ASSERT_EQ(report.hits.size(), qsizetype(expected.size()));
        for (qsizetype i = 0; i < report.hits.size(); ++i) {
            const TextSearchHit &hit = report.hits.at(i);
            ASSERT_EQ(hit.line, expected[size_t(i)].line) << i;
            ASSERT_EQ(hit.column, expected[size_t(i)].column) << i;
            ASSERT_EQ(hit.snippet.toString().mid(hit.snippetRange.location, 3), u"XYZ") << i;
        }
    }
}

// A project file of UTF-8 text beyond ASCII is searched for an ASCII needle
// in its bytes; every hit (range, line, column, snippet and the match within
// it) is the one the decoded text gives, searched as an editor's text: with
// characters of two, three and four bytes, combining marks before and after
// a match, joined emoji, flags, a prefix character, CR LF, and stretches
// without two ASCII characters in a row longer than the snippet looks past.
TEST(TextSearchEngineScan, Utf8FilesSearchedInTheirBytesGiveTheDecodedTextsHits)
{
    std::mt19937 random(5656);
    const QStringList pieces {QStringLiteral("ab"), QStringLiteral("x"), QStringLiteral("yz "),
        QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
        QStringLiteral("\u00e9"), QStringLiteral("e\u0301"), QStringLiteral("\u0301"),
        QStringLiteral("ab\u0301"), QStringLiteral("a\u0301b"), QStringLiteral("\u4e2d\u6587"),
        QString::fromUtf8("\U0001F600"), QString::fromUtf8("\U0001F468\u200d\U0001F469"),
        QString::fromUtf8("\U0001F1EB\U0001F1F7"), QStringLiteral("\u0600"),
        QString::fromUtf8("\U00010348")};
    EngineFixture fixture;
    std::vector<QString> texts;
    for (int round = 0; round < 40; ++round) {
        QString text;
        const qsizetype length = 20 + qsizetype(random() % 1500);
        while (text.size() < length) {
            text += pieces.at(qsizetype(random() % quint32(pieces.size())));
            // Now and then a long stretch with no two ASCII characters in a row.
            if (random() % 400 == 0) {
                for (int i = 0; i < 700; ++i)
                    text += i % 2 ? QStringLiteral("\u00e9") : QStringLiteral("a");
            }
        }
        if (!text.contains(QStringLiteral("ab")))
            text += QStringLiteral("ab");
        text += QStringLiteral("\u00e9");
        fixture.projectFile(QStringLiteral("t%1.txt").arg(round), text.toUtf8());
        texts.push_back(text);
    }
    auto engine = fixture.engine();
    TextSearchRequest inFiles = fixture.request(QStringLiteral("ab"), TextScopeKind::project);
    inFiles.limit = 1000000;
    const TextSearchReport files = EngineFixture::run(*engine, inFiles);
    const auto describe = [](const TextSearchHit &hit) {
        return QStringLiteral("%1+%2 line %3 column %4 [%5] %6+%7")
            .arg(hit.range.location)
            .arg(hit.range.length)
            .arg(hit.line)
            .arg(hit.column)
            .arg(hit.snippet.toString())
            .arg(hit.snippetRange.location)
            .arg(hit.snippetRange.length);
    };
    for (int round = 0; round < int(texts.size()); ++round) {
        const QString name = QStringLiteral("/t%1.txt").arg(round);
        QStringList fromBytes;
        for (const TextSearchHit &hit : files.hits) {
            if (hit.source->path && hit.source->path->endsWith(name))
                fromBytes.append(describe(hit));
        }
        TextSearchRequest inEditor = fixture.request(QStringLiteral("ab"));
        inEditor.overlays = {overlay(QStringLiteral("note"), texts[size_t(round)])};
        inEditor.limit = 1000000;
        QStringList fromText;
        for (const TextSearchHit &hit : EngineFixture::run(*engine, inEditor).hits)
            fromText.append(describe(hit));
        ASSERT_FALSE(fromText.isEmpty()) << round;
        ASSERT_EQ(fromBytes, fromText) << round;
    }
}

// Hits whose texts come as runs already in order take the short way through
// the sort; runs out of order, runs of one source apart and mixed qualities
// take the long one. Either way the order is the one the comparison gives.
TEST(TextSearchEngineScan, SortingRunsOfHitsGivesTheOrderOfSortingEachHit)
{
    std::mt19937 random(156);
    QList<TextSearchHit> sources;
    // Two canonically equal titles (composed and decomposed) share a rank;
    // one sorts between them and their neighbours only once composed.
    for (const char *title : {"/a", "/b", "/B", "/c", "/\u00e9", "/e\u0301", "/e\u0301a", "/f"}) {
        TextSearchHit hit;
        hit.source.edit().kind = TextSearchSourceKind::file;
        hit.source.edit().path = QString::fromUtf8(title);
        sources.append(hit);
    }
    const auto reference = [](QList<TextSearchHit> hits) {
        const auto approximate = [](const TextSearchHit &hit) {
            return hit.quality == TextMatchMode::typo;
        };
        std::stable_sort(hits.begin(), hits.end(), [&](const auto &x, const auto &y) {
            if (approximate(x) != approximate(y))
                return !approximate(x);
            if (const int byTitle
                = compareSearchText(x.source->displayTitle(), y.source->displayTitle()))
                return byTitle < 0;
            if (const int byKey = compareSearchText(x.source->key(), y.source->key()))
                return byKey < 0;
            if (x.isPath != y.isPath)
                return x.isPath;
            return x.range.location < y.range.location;
        });
        return hits;
    };
    for (int round = 0; round < 200; ++round) {
        QList<TextSearchHit> hits;
        // Each source once, as one ordered run, in a random order; every
        // fourth round also shuffles a run, repeats a source or adds a typo.
        std::vector<int> order(size_t(sources.size()));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        for (const int s : order) {
            qsizetype location = 0;
            const bool withPath = random() % 2;
            for (int i = 0, n = int(random() % 5); i < n + int(withPath); ++i) {
                TextSearchHit hit = sources[s];
                hit.isPath = withPath && i == 0;
                location += qsizetype(random() % 3);
                hit.range = {location, 1};
                hits.append(hit);
            }
        }
        if (round % 4 == 3 && !hits.isEmpty()) {
            TextSearchHit extra = hits[qsizetype(random() % hits.size())];
            extra.range.location = qsizetype(random() % 9);
            extra.isPath = false;
            if (random() % 2)
                extra.quality = TextMatchMode::typo;
            hits.insert(qsizetype(random() % (hits.size() + 1)), extra);
            std::shuffle(hits.begin(), hits.begin() + hits.size() / 2, random);
        }
        const QList<TextSearchHit> expected = reference(hits);
        TextSearchEngine::sortHits(hits);
        ASSERT_EQ(describeHits(hits), describeHits(expected)) << round;
    }
}

TEST(TextSearchEngineScan, HitsAreOrderedByQualityTitleKeyPathAndLocation)
{
    const auto hit = [](TextSearchSourceKind kind, const QString &title, TextMatchMode quality,
                         bool isPath, qsizetype location) {
        TextSearchHit result;
        result.source.edit().kind = kind;
        if (kind == TextSearchSourceKind::file) {
            result.source.edit().path = title;
        } else {
            RecoveryDocument record = newDocument();
            record.externalPath = title;
            result.source.edit().record = record;
            result.source.edit().revisionID = QUuid::createUuid();
        }
        result.quality = quality;
        result.isPath = isPath;
        result.range = {location, 1};
        return result;
    };
    const TextSearchHit approximateFirstTitle
        = hit(TextSearchSourceKind::document, QStringLiteral("/a"), TextMatchMode::typo, false, 0);
    const TextSearchHit revision = hit(
        TextSearchSourceKind::historical, QStringLiteral("/z"), TextMatchMode::literal, false, 0);
    const TextSearchHit file
        = hit(TextSearchSourceKind::file, QStringLiteral("/z"), TextMatchMode::literal, false, 3);
    TextSearchHit filePath = file;
    filePath.isPath = true;
    filePath.range = {5, 1};
    TextSearchHit fileEarlier = file;
    fileEarlier.range = {1, 1};
    const TextSearchHit document
        = hit(TextSearchSourceKind::document, QStringLiteral("/z"), TextMatchMode::regex, false, 9);
    // "B" sorts before "a": code points, not the locale.
    const TextSearchHit upper
        = hit(TextSearchSourceKind::file, QStringLiteral("/B"), TextMatchMode::literal, false, 0);
    const TextSearchHit lower
        = hit(TextSearchSourceKind::file, QStringLiteral("/a"), TextMatchMode::literal, false, 0);

    QList<TextSearchHit> hits {
        approximateFirstTitle, revision, file, lower, filePath, document, fileEarlier, upper};
    TextSearchEngine::sortHits(hits);
    EXPECT_EQ(describeHits(hits),
        describeHits(QList<TextSearchHit> {
            upper, lower, document, filePath, fileEarlier, file, revision, approximateFirstTitle}));
}

TEST(TextSearchEngineScan, TheHitLimitKeepsTheFirstHitsInScanOrder)
{
    EngineFixture fixture;
    auto engine = fixture.engine();
    TextSearchRequest request = fixture.request(QStringLiteral("tea"));
    request.overlays = {overlay(QStringLiteral("a"), QStringLiteral("tea tea tea tea tea")),
        overlay(QStringLiteral("b"), QStringLiteral("tea"))};
    request.limit = 3;
    TextSearchReport report = EngineFixture::run(*engine, request);
    EXPECT_EQ(report.hits.size(), 3);
    EXPECT_EQ(report.hits.last().range.location, 8);
    EXPECT_TRUE(report.limited);
    EXPECT_EQ(report.scanned, 1);

    request.limit = 0;
    report = EngineFixture::run(*engine, request);
    EXPECT_TRUE(report.hits.isEmpty());
    EXPECT_TRUE(report.limited);
}

TEST(TextSearchEngineScan, TextsOverTheSizeLimitAreReportedWithTheOptionThatHelps)
{
    EngineFixture fixture;
    auto engine = fixture.engine();
    TextSearchRequest request = fixture.request(QStringLiteral("b"));
    request.overlays = {overlay(QStringLiteral("big"), QString(17000000, u'a') + u'b'),
        overlay(QStringLiteral("small"), QStringLiteral("b"))};
    TextSearchReport report = EngineFixture::run(*engine, request);
    EXPECT_EQ(report.issues,
        QStringList {QStringLiteral("big: Large file requires the 128 MiB search option: big")});
    ASSERT_EQ(report.hits.size(), 1);
    EXPECT_EQ(report.hits.first().source->record->title, QStringLiteral("small"));

    request.largeFiles = true;
    report = EngineFixture::run(*engine, request);
    EXPECT_TRUE(report.issues.isEmpty());
    EXPECT_EQ(report.hits.size(), 2);

    // Over the large-file limit the message no longer asks for the option
    // that is already on (the limit is scaled down here).
    TextSearchEngine::Seams seams;
    seams.largeTextLimit = 5;
    auto scaled = fixture.engine(seams);
    request.overlays = {overlay(QStringLiteral("six"), QStringLiteral("aaaaab")),
        overlay(QStringLiteral("five"), QStringLiteral("aaaab"))};
    report = EngineFixture::run(*scaled, request);
    EXPECT_EQ(report.issues,
        QStringList {QStringLiteral("six: Text exceeds the 128 MiB search limit: six")});
    EXPECT_EQ(report.hits.size(), 1);
}

TEST(TextSearchEngine, ApproximateModesListExactHitsFirstAndShareTheLimit)
{
    EngineFixture fixture;
    auto engine = fixture.engine();
    TextSearchRequest request = fixture.request(
        QStringLiteral("cafe"), TextScopeKind::retained, TextMatchMode::normalized);
    request.overlays = {overlay(QStringLiteral("a accented"), QStringLiteral("café")),
        overlay(QStringLiteral("z plain"), QStringLiteral("cafe, cafe"))};

    TextSearchReport report = EngineFixture::run(*engine, request);
    EXPECT_EQ(describeHits(report.hits),
        (QStringList {QStringLiteral("%1 text 0+4 1:1 [cafe], cafe Literal")
                          .arg(report.hits.at(0).source->key()),
            QStringLiteral("%1 text 6+4 1:7 cafe, [cafe] Literal")
                .arg(report.hits.at(0).source->key()),
            QStringLiteral("%1 text 0+4 1:1 [café] Normalized")
                .arg(report.hits.at(2).source->key())}));
    EXPECT_FALSE(report.limited);

    // The exact pass fills the limit: no second pass.
    request.limit = 1;
    report = EngineFixture::run(*engine, request);
    EXPECT_EQ(report.hits.size(), 1);
    EXPECT_TRUE(report.limited);
    EXPECT_EQ(report.hits.first().quality, TextMatchMode::literal);

    // Exactly the limit: the second pass runs with no room, and its one
    // approximate match only marks the report limited.
    request.limit = 2;
    report = EngineFixture::run(*engine, request);
    EXPECT_EQ(report.hits.size(), 2);
    EXPECT_TRUE(report.limited);
}

// An approximate search's partial reports only add hits, the exact pass's
// ahead of the approximate one's, so that each can be sent as its new hits;
// the final report holds them all in hit order.
TEST(TextSearchEngine, ApproximateSearchesPublishReportsThatOnlyAddHits)
{
    EngineFixture fixture;
    auto engine = fixture.engine();
    TextSearchRequest request = fixture.request(
        QStringLiteral("cafe"), TextScopeKind::retained, TextMatchMode::normalized);
    request.overlays = {overlay(QStringLiteral("a accented"), QStringLiteral("caf\u00e9")),
        overlay(QStringLiteral("b plain"), QStringLiteral("cafe")),
        overlay(QStringLiteral("c both"), QStringLiteral("caf\u00e9 cafe"))};
    QList<TextSearchReport> published;
    const TextSearchReport report = EngineFixture::run(*engine, request,
        [&](const TextSearchReport &partial) { published.append(partial); });

    // One report at each pass's first hit; a slow machine also gets one each
    // time 100 ms pass between hits.
    ASSERT_GE(published.size(), 2);
    for (const TextSearchHit &hit : published.first().hits)
        EXPECT_EQ(hit.quality, TextMatchMode::literal) << "the literal pass reports first";
    for (qsizetype i = 1; i < published.size(); ++i) {
        const QList<TextSearchHit> &before = published[i - 1].hits;
        ASSERT_GE(published[i].hits.size(), before.size()) << i;
        EXPECT_EQ(published[i].hits.first(before.size()), before) << i;
    }
    QList<TextMatchMode> qualities;
    for (const TextSearchHit &hit : published.last().hits)
        qualities.append(hit.quality);
    EXPECT_EQ(qualities,
        (QList<TextMatchMode> {
            TextMatchMode::literal, TextMatchMode::literal, TextMatchMode::normalized}));

    QStringList found;
    for (const TextSearchHit &hit : report.hits) {
        found.append(hit.source->displayTitle() + u' '
            + title(hit.quality));
    }
    EXPECT_EQ(found,
        (QStringList {QStringLiteral("b plain Literal"), QStringLiteral("c both Literal"),
            QStringLiteral("a accented Normalized"), QStringLiteral("c both Normalized")}));
    EXPECT_TRUE(report.finished);
}

TEST(TextSearchEngine, ARunStoppedBeforeItStartsFindsNothing)
{
    EngineFixture fixture;
    fixture.addDocument(QStringLiteral("tea"));
    auto engine = fixture.engine();
    TextSearchCancellation cancellation;
    cancellation.stop();
    const TextSearchReport report
        = engine->search(fixture.request(QStringLiteral("tea")), cancellation, {});
    EXPECT_TRUE(report.hits.isEmpty());
    EXPECT_TRUE(report.cancelled);
    EXPECT_TRUE(report.finished);
    EXPECT_TRUE(report.issues.isEmpty());
}

TEST(TextSearchEngine, AnInvalidRuleIsOneIssue)
{
    EngineFixture fixture;
    fixture.addDocument(QStringLiteral("tea"));
    auto engine = fixture.engine();
    const TextSearchReport report = EngineFixture::run(*engine,
        fixture.request(QStringLiteral("(tea"), TextScopeKind::retained, TextMatchMode::regex));
    EXPECT_TRUE(report.hits.isEmpty());
    EXPECT_EQ(report.issues.size(), 1);
    EXPECT_TRUE(report.finished);
}

TEST(TextSearchEngine, TheFirstHitIsPublishedAtOnce)
{
    EngineFixture fixture;
    fixture.addDocument(QStringLiteral("tea"));
    auto engine = fixture.engine();
    QList<TextSearchReport> published;
    const TextSearchReport report
        = EngineFixture::run(*engine, fixture.request(QStringLiteral("tea")),
            [&](const TextSearchReport &partial) { published.append(partial); });
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.first().hits.size(), 1);
    EXPECT_TRUE(published.first().firstResultMS.has_value());
    EXPECT_FALSE(published.first().finished);
    EXPECT_EQ(report.firstResultMS, published.first().firstResultMS);
    EXPECT_TRUE(report.finished);
}

TEST(TextSearchEngine, OverlaysReplaceStoredTextOnlyWithinTheirScope)
{
    EngineFixture fixture;
    const RecoveryDocument inSession = fixture.addDocument(QStringLiteral("stored tea"));
    const RecoveryDocument outside = fixture.addDocument(QStringLiteral("stored tea elsewhere"));
    VantrelSession session;
    session.returnNoteID = inSession.id;
    fixture.library.sessions.append(session);
    auto engine = fixture.engine();

    TextSearchRequest request = fixture.request(QStringLiteral("tea"), TextScopeKind::session);
    request.rule.scope.id = session.id;
    request.overlays = {{inSession, QStringLiteral("unsaved tea"), 9},
        {outside, QStringLiteral("unsaved tea outside"), 4}};
    TextSearchReport report = EngineFixture::run(*engine, request);
    ASSERT_EQ(report.hits.size(), 1);
    EXPECT_EQ(report.hits.first().snippet.toString(), QStringLiteral("unsaved tea"));
    EXPECT_EQ(report.hits.first().source->generation, 9);
    EXPECT_EQ(report.hits.first().source->fingerprint,
        sha256Hex(QByteArrayView(QStringLiteral("unsaved tea").toUtf8())));

    // History shows stored texts only.
    request.rule.scope = {TextScopeKind::history, std::nullopt};
    report = EngineFixture::run(*engine, request);
    QStringList snippets;
    for (const TextSearchHit &hit : std::as_const(report.hits))
        snippets.append(hit.snippet.toString());
    snippets.sort();
    EXPECT_EQ(snippets,
        (QStringList {QStringLiteral("stored tea"), QStringLiteral("stored tea elsewhere")}));
    EXPECT_EQ(report.hits.first().source->kind, TextSearchSourceKind::historical);
}

TEST(TextSearchEngine, StoredSourcesAreCollectedAgainOnlyAfterTheLibraryChanged)
{
    EngineFixture fixture;
    const RecoveryDocument record = fixture.addDocument(QStringLiteral("tea"));
    VantrelSession session;
    session.returnNoteID = record.id;
    fixture.library.sessions.append(session);
    int collections = 0;
    TextSearchEngine::Seams seams;
    seams.collectSources = [&](const TextSearchRule &rule, const TextSearchContext &context,
                               const SessionLibrary &library) {
        ++collections;
        return fixture.store->searchSources(rule, context, library);
    };
    auto engine = fixture.engine(seams);
    const TextSearchRequest retained = fixture.request(QStringLiteral("tea"));

    EXPECT_EQ(EngineFixture::run(*engine, retained).hits.size(), 1);
    EXPECT_EQ(EngineFixture::run(*engine, retained).hits.size(), 1);
    EXPECT_EQ(collections, 1);

    fixture.addDocument(QStringLiteral("tea, again"), record);
    const TextSearchReport changed = EngineFixture::run(*engine, retained);
    EXPECT_EQ(collections, 2);
    ASSERT_EQ(changed.hits.size(), 1);
    EXPECT_EQ(changed.hits.first().snippet.toString(), QStringLiteral("tea, again"));

    // A project search leaves the list alone; a session search replaces it.
    fixture.projectFile(QStringLiteral("a.txt"), "tea");
    EngineFixture::run(*engine, fixture.request(QStringLiteral("tea"), TextScopeKind::project));
    EngineFixture::run(*engine, retained);
    EXPECT_EQ(collections, 2);
    TextSearchRequest inSession = fixture.request(QStringLiteral("tea"), TextScopeKind::session);
    inSession.rule.scope.id = session.id;
    EngineFixture::run(*engine, inSession);
    EngineFixture::run(*engine, retained);
    EXPECT_EQ(collections, 4);
}

// ---- Project folders.

TEST(TextSearchEngineProject, AMissingProjectIsOneIssue)
{
    EngineFixture fixture;
    auto engine = fixture.engine();
    TextSearchRequest request = fixture.request(QStringLiteral("tea"), TextScopeKind::project);
    request.rule.scope.id = QUuid::createUuid();
    TextSearchReport report = EngineFixture::run(*engine, request);
    EXPECT_EQ(report.issues, QStringList {QStringLiteral("Choose an available project folder.")});

    request = fixture.request(QStringLiteral("tea"), TextScopeKind::project);
    request.library.projects.first().path.clear();
    report = EngineFixture::run(*engine, request);
    EXPECT_EQ(report.issues, QStringList {QStringLiteral("Choose an available project folder.")});
    EXPECT_TRUE(report.finished);

    // A folder moved away says what the sidebar's tree says.
    request = fixture.request(QStringLiteral("tea"), TextScopeKind::project);
    request.library.projects.first().path = fixture.project + QStringLiteral("-moved");
    report = EngineFixture::run(*engine, request);
    EXPECT_EQ(report.issues,
        QStringList {QStringLiteral("This folder is unavailable. Locate it again or refresh.")});
    EXPECT_TRUE(report.finished);
}

// Files are told apart the same way whether their bytes hold the query or
// not (a file without it is settled from its bytes, undecoded), with the
// filter index and without it.
TEST(TextSearchEngineProject, FilesThatAreNotTextAreCountedNotReported)
{
    EngineFixture fixture;
    fixture.projectFile(QStringLiteral("notes.txt"), "tea");
    fixture.projectFile(QStringLiteral("image.bin"), QByteArray("tea\0tea", 7));
    fixture.projectFile(QStringLiteral("latin1.txt"), "caf\xe9 tea");
    const QByteArray utf16("\xff\xfet\0e\0a\0", 8);
    fixture.projectFile(QStringLiteral("utf16.txt"), utf16);
    for (const bool useIndex : {true, false}) {
        TextSearchEngine::Seams seams;
        seams.useIndex = useIndex;
        auto engine = fixture.engine(seams);
        for (const QString &query : {QStringLiteral("tea"), QStringLiteral("zzz")}) {
            const TextSearchReport report
                = EngineFixture::run(*engine, fixture.request(query, TextScopeKind::project));
            const std::string label = query.toStdString() + (useIndex ? " indexed" : "");
            EXPECT_TRUE(report.issues.isEmpty()) << label << report.issues.join(u'|').toStdString();
            EXPECT_EQ(report.binarySkipped, 2) << label;
            EXPECT_EQ(report.scanned, 4) << label;
            EXPECT_EQ(report.bytesRead, 3 + 7 + 8 + 8) << label;
            if (query == u"zzz") {
                EXPECT_TRUE(report.hits.isEmpty()) << label;
                continue;
            }
            ASSERT_EQ(report.hits.size(), 2) << label;
            EXPECT_EQ(report.hits.at(0).source->key(),
                QStringLiteral("file:") + fixture.project + QStringLiteral("/notes.txt"));
            EXPECT_EQ(report.hits.at(0).source->fingerprint, sha256Hex(QByteArrayView("tea")))
                << label;
            EXPECT_EQ(report.hits.at(1).source->fingerprint, sha256Hex(QByteArrayView(utf16)))
                << label;
        }
    }
}

TEST(TextSearchEngineProject, AFileThatChangesWhileReadIsReportedAndTheScanGoesOn)
{
    EngineFixture fixture;
    const QString changing = fixture.projectFile(QStringLiteral("a.txt"), "tea");
    fixture.projectFile(QStringLiteral("b.txt"), "tea");
    bool appended = false;
    TextSearchEngine::Seams seams;
    seams.readFile
        = [&](const QString &path, qint64 limit, const TextSearchCancellation &cancellation) {
              return readSearchableFile(path, limit, cancellation, [&] {
                  if (path != changing || appended)
                      return;
                  appended = true;
                  QFile file(path);
                  ASSERT_TRUE(file.open(QIODevice::Append));
                  file.write(" more tea");
              });
          };
    auto engine = fixture.engine(seams);
    const TextSearchReport report = EngineFixture::run(
        *engine, fixture.request(QStringLiteral("tea"), TextScopeKind::project));
    EXPECT_EQ(report.issues,
        QStringList {changing + QStringLiteral(": ") + TextSearchError::changed().userMessage()});
    ASSERT_EQ(report.hits.size(), 1);
    EXPECT_TRUE(report.hits.first().source->path->endsWith(u"/b.txt"));
}

// The hits of one text share one source; a hit changed on its own keeps the
// others as they were.
TEST(TextSearchEngineProject, HitsOfOneTextShareTheirSource)
{
    EngineFixture fixture;
    fixture.projectFile(QStringLiteral("a.txt"), "tea tea\ntea");
    fixture.projectFile(QStringLiteral("b.txt"), "tea");
    auto engine = fixture.engine();
    TextSearchReport report = EngineFixture::run(
        *engine, fixture.request(QStringLiteral("tea"), TextScopeKind::project));
    ASSERT_EQ(report.hits.size(), 4);
    const QList<TextSearchHit> &hits = report.hits;
    EXPECT_TRUE(hits[0].source.sharedWith(hits[1].source));
    EXPECT_TRUE(hits[0].source.sharedWith(hits[2].source));
    EXPECT_FALSE(hits[2].source.sharedWith(hits[3].source));
    EXPECT_TRUE(hits[0].source->path->endsWith(u"/a.txt"));
    EXPECT_TRUE(hits[3].source->path->endsWith(u"/b.txt"));
    EXPECT_EQ(hits[0].source->fingerprint, sha256Hex(QByteArrayView("tea tea\ntea")));

    TextSearchHit changed = hits[1];
    changed.source.edit().generation = 3;
    EXPECT_FALSE(changed.source.sharedWith(hits[1].source));
    EXPECT_EQ(hits[0].source->generation, std::nullopt);
    EXPECT_EQ(hits[1].source->generation, std::nullopt);
    EXPECT_NE(changed, hits[1]);
    changed.source.edit().generation.reset();
    EXPECT_EQ(changed, hits[1]);
}

// Files with hits are hashed beside the scan, the larger ones on a thread of
// their own: every hit, in each published report and in the final one,
// carries its file's fingerprint. A stop while files are hashed takes back
// the hits of the file whose hash it stopped and of the files after it (they
// could lack one); every hit kept still carries its file's.
TEST(TextSearchEngineProject, EveryHitCarriesItsFilesFingerprintAlsoAfterAStop)
{
    EngineFixture fixture;
    std::map<QString, QString> digests;
    constexpr int files = 24;
    for (int i = 0; i < files; ++i) {
        // Every third file is small enough to be hashed at once.
        QByteArray bytes = "tea " + QByteArray::number(i) + ' ';
        bytes += QByteArray(i % 3 == 1 ? 10 : 6000 + 1000 * i, 'x');
        bytes += "\ntea\n";
        const QString path
            = fixture.projectFile(QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0')), bytes);
        digests[path] = sha256Hex(QByteArrayView(bytes));
    }
    const auto checkFingerprints = [&](const TextSearchReport &report, const char *which) {
        for (const TextSearchHit &hit : report.hits) {
            ASSERT_TRUE(hit.source->path) << which;
            EXPECT_EQ(hit.source->fingerprint, digests.at(*hit.source->path))
                << which << ": " << hit.source->path->toStdString();
        }
    };
    const TextSearchRequest request
        = fixture.request(QStringLiteral("tea"), TextScopeKind::project);
    auto engine = fixture.engine();
    int published = 0;
    const TextSearchReport report
        = EngineFixture::run(*engine, request, [&](const TextSearchReport &partial) {
              ++published;
              checkFingerprints(partial, "published");
          });
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(u'|').toStdString();
    EXPECT_EQ(report.hits.size(), 2 * files);
    EXPECT_GE(published, 1);
    checkFingerprints(report, "final");

    // Stopped as the tenth file is hashed: at most nine files keep hits.
    std::atomic<int> hashes = 0;
    TextSearchCancellation cancellation;
    TextSearchEngine::Seams seams;
    seams.fileFingerprint = [&](QByteArrayView bytes, const TextSearchCancellation &running) {
        if (++hashes == 10)
            cancellation.stop();
        return running.fingerprint(bytes);
    };
    auto stopping = fixture.engine(seams);
    const TextSearchReport stopped = stopping->search(request, cancellation, {});
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_LE(stopped.hits.size(), 2 * 9);
    checkFingerprints(stopped, "stopped");
}

// The folder is listed directory by directory ("a" and its files before
// "a-b" and "a.txt"), while hits follow whole paths by code point ("-" and
// "." sort before "/"): runs of files listed apart from their place move, and
// every file's hits stay together in location order.
TEST(TextSearchEngineProject, HitsFollowPathOrderWhereTheListingDiffers)
{
    EngineFixture fixture;
    const std::vector<std::pair<QString, QByteArray>> files {
        {QStringLiteral("a/x.txt"), "tea tea"},
        {QStringLiteral("a/b/z.txt"), "x tea\ntea"},
        {QStringLiteral("a-b/y.txt"), "tea"},
        {QStringLiteral("a.txt"), "tea\n\ntea tea"},
        {QStringLiteral("a/c.txt"), "no match"},
        {QStringLiteral("a/c-d.txt"), "a tea"},
        {QStringLiteral("b.txt"), "tea"},
        {QStringLiteral("b/a.txt"), "tea"},
    };
    QStringList expected;
    for (const auto &[name, text] : files) {
        fixture.projectFile(name, text);
        for (qsizetype at = text.indexOf("tea"); at >= 0; at = text.indexOf("tea", at + 1))
            expected.append(name + u':' + QString::number(at));
    }
    std::sort(expected.begin(), expected.end(), [](const QString &x, const QString &y) {
        const auto path = [](const QString &entry) { return entry.section(u':', 0, 0); };
        const auto location = [](const QString &entry) { return entry.section(u':', 1).toInt(); };
        if (const int byPath = compareCodePoints(path(x), path(y)))
            return byPath < 0;
        return location(x) < location(y);
    });
    auto engine = fixture.engine();
    const TextSearchReport report = EngineFixture::run(
        *engine, fixture.request(QStringLiteral("tea"), TextScopeKind::project));
    QStringList found;
    for (const TextSearchHit &hit : report.hits) {
        found.append(QDir(fixture.project).relativeFilePath(*hit.source->path) + u':'
            + QString::number(hit.range.location));
    }
    EXPECT_EQ(found, expected);
}

TEST(TextSearchEngineProject, LibraryCopiesAndOpenEditorsStandInForTheirFiles)
{
    EngineFixture fixture;
    const QString path = fixture.projectFile(QStringLiteral("imported.txt"), "file tea");
    RecoveryDocument record = newDocument();
    record.externalPath = path;
    record.externalDigest = sha256Hex(QByteArrayView("file tea"));
    record = fixture.addDocument(QStringLiteral("file tea"), record);
    auto engine = fixture.engine();
    const auto onlyHit = [&](TextSearchRequest request) {
        const TextSearchReport report = EngineFixture::run(*engine, request);
        EXPECT_EQ(report.hits.size(), 1);
        return report.hits.value(0);
    };
    // A project path given with a trailing "/" finds the same documents.
    TextSearchRequest request = fixture.request(QStringLiteral("tea"), TextScopeKind::project);
    request.library.projects.first().path = fixture.project + u'/';

    // Unchanged since the import: the file itself.
    EXPECT_EQ(onlyHit(request).source->key(), QStringLiteral("file:") + path);

    // Edited in the library: the library's text.
    record = fixture.addDocument(QStringLiteral("library tea"), record);
    TextSearchHit hit = onlyHit(request);
    EXPECT_EQ(hit.source->key(), QStringLiteral("document:") + uuidString(record.id));
    EXPECT_EQ(hit.snippet.toString(), QStringLiteral("library tea"));

    // Open with unsaved text: the editor's text.
    request.overlays = {{record, QStringLiteral("unsaved tea"), 5}};
    hit = onlyHit(request);
    EXPECT_EQ(hit.snippet.toString(), QStringLiteral("unsaved tea"));
    EXPECT_EQ(hit.source->generation, 5);
}

// The rows of the engine's filter index, read through a connection of its own.
qint64 indexRows(const EngineFixture &fixture)
{
    const QByteArray path = QFile::encodeName(
        QDir(fixture.root.path()).filePath(QString::fromUtf16(searchIndexFileName)));
    sqlite3 *db = nullptr;
    qint64 rows = -1;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM filters", -1, &count, nullptr) == SQLITE_OK
            && sqlite3_step(count) == SQLITE_ROW)
            rows = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

// A project file's filter would be keyed by the hash of bytes already read,
// so it could never spare work: files are neither looked up nor filed, and a
// file's hash is taken only for a hit. Stored texts still are, and a warm
// index spares them.
TEST(TextSearchEngineProject, TheFilterIndexServesStoredTextsAndFilesAreHashedOnlyForHits)
{
    EngineFixture fixture;
    fixture.projectFile(QStringLiteral("one.txt"), "tea and more tea");
    fixture.projectFile(QStringLiteral("two.txt"), "green tea");
    fixture.projectFile(QStringLiteral("plain.txt"), "coffee");
    // Holds the query's bytes but no match, so it is decoded and matched.
    fixture.projectFile(QStringLiteral("near.txt"), "te a TEA");
    fixture.projectFile(QStringLiteral("image.bin"), QByteArray("tea\0", 4));
    QStringList hashed;
    TextSearchEngine::Seams seams;
    seams.fileFingerprint = [&](QByteArrayView bytes, const TextSearchCancellation &cancellation) {
        hashed.append(QString::fromUtf8(bytes));
        return cancellation.fingerprint(bytes);
    };
    auto engine = fixture.engine(seams);
    const TextSearchRequest project
        = fixture.request(QStringLiteral("tea"), TextScopeKind::project);
    for (int round = 0; round < 2; ++round) {
        hashed.clear();
        const TextSearchReport report = EngineFixture::run(*engine, project);
        EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(u'|').toStdString();
        ASSERT_EQ(report.hits.size(), 3) << round;
        EXPECT_EQ(report.scanned, 5);
        EXPECT_EQ(report.indexedSkips, 0);
        hashed.sort();
        EXPECT_EQ(
            hashed, (QStringList {QStringLiteral("green tea"), QStringLiteral("tea and more tea")}))
            << round;
        // Each snippet is its whole file here.
        for (const TextSearchHit &hit : report.hits)
            EXPECT_EQ(hit.source->fingerprint,
                sha256Hex(QByteArrayView(hit.snippet.toString().toUtf8())));
        ASSERT_NE(engine->index(), nullptr);
        EXPECT_EQ(indexRows(fixture), 0) << round;
    }

    // Stored texts: each searched one is filed, and the warm index rules out
    // those without the query.
    fixture.addDocument(QStringLiteral("stored tea"));
    fixture.addDocument(QStringLiteral("stored coffee"));
    fixture.addDocument(QStringLiteral("stored water"));
    const TextSearchRequest stored = fixture.request(QStringLiteral("tea"));
    hashed.clear();
    const TextSearchReport cold = EngineFixture::run(*engine, stored);
    EXPECT_EQ(cold.hits.size(), 1);
    EXPECT_EQ(cold.indexedSkips, 0);
    EXPECT_EQ(indexRows(fixture), 3);
    const TextSearchReport warm = EngineFixture::run(*engine, stored);
    EXPECT_EQ(warm.hits, cold.hits);
    EXPECT_EQ(warm.indexedSkips, 2);
    EXPECT_TRUE(hashed.isEmpty());
}

// A project file all of whose bytes are ASCII is searched for a plain
// literal in its bytes, undecoded; every hit (range, line, column, snippet)
// must be what the same text gives as an open editor's, which is decoded.
// Generated texts mix CR, LF and CR LF around matches, near and far apart,
// with queries that hold line breaks; a few files hold a non-ASCII
// character and take the decoding path as files.
TEST(TextSearchEngineProject, AsciiFilesGiveTheHitsTheirDecodedTextGives)
{
    std::mt19937 random(56);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const QStringList pieces {QStringLiteral("XY"), QStringLiteral("\r\n"), QStringLiteral("\r"),
        QStringLiteral("\n"), QStringLiteral("a"), QStringLiteral("b "), QStringLiteral("\t"),
        QStringLiteral("Y\r\nX"), QStringLiteral("\u00e9")};
    const QStringList queries {QStringLiteral("XY"), QStringLiteral("\nX"),
        QStringLiteral("Y\r\nX"), QStringLiteral("\rX"), QStringLiteral("a")};
    EngineFixture fixture;
    QList<TextSearchOverlay> overlays;
    // Thousands of line breaks and spaces without a match between two hits,
    // so that the count of breaks before a hit runs long and ends anywhere
    // within a pair or a block of them.
    const auto manyBreaks = [&] {
        static const QStringList breaks {QStringLiteral("\r\n"), QStringLiteral("\r"),
            QStringLiteral("\n"), QStringLiteral("b "), QStringLiteral("\r\r\n\n")};
        QString filler;
        for (int n = 3000 + pick(9000); filler.size() < n;)
            filler += breaks[pick(breaks.size())];
        return filler;
    };
    for (int i = 0; i < 60; ++i) {
        QString text;
        // Stretches of filler between pieces put windows together and apart.
        const int length = i % 6 == 5 ? 30000 : pick(4) == 0 ? 2000 : 300;
        while (text.size() < length) {
            const int piece = pick(pieces.size());
            if (piece == pieces.size() - 1 && i % 10 != 0)
                continue;
            if (length > 2000 && pick(4) == 0)
                text += manyBreaks();
            else
                text += pick(3) == 0 ? QString(pick(150), u'a') : pieces[piece];
        }
        const QString name = QStringLiteral("t%1.txt").arg(i, 2, 10, QChar(u'0'));
        fixture.projectFile(name, text.toUtf8());
        overlays.append(overlay(name, text));
    }
    const auto hitsByName = [](const TextSearchReport &report, bool fromFiles) {
        std::map<QString, QStringList> found;
        for (const TextSearchHit &hit : report.hits) {
            const QString name = fromFiles ? QFileInfo(*hit.source->path).fileName()
                                           : hit.source->record->title;
            QString described = describeHit(hit);
            found[name].append(described.mid(described.indexOf(u' ')));
        }
        return found;
    };
    auto engine = fixture.engine();
    for (const QString &query : queries) {
        const TextSearchReport files
            = EngineFixture::run(*engine, fixture.request(query, TextScopeKind::project));
        TextSearchRequest editors = fixture.request(query, TextScopeKind::retained);
        editors.overlays = overlays;
        const TextSearchReport decoded = EngineFixture::run(*engine, editors);
        EXPECT_TRUE(files.issues.isEmpty()) << files.issues.join(u'\n').toStdString();
        EXPECT_GT(decoded.hits.size(), 0);
        EXPECT_EQ(hitsByName(files, true), hitsByName(decoded, false)) << query.toStdString();
    }
}

TEST(TextSearchEngineProject, NamesAndPathsReadNoFile)
{
    EngineFixture fixture;
    fixture.projectFile(QStringLiteral("tea/cup.txt"), "nothing");
    fixture.projectFile(QStringLiteral("plate.txt"), "tea");
    int reads = 0;
    TextSearchEngine::Seams seams;
    seams.readFile
        = [&](const QString &path, qint64 limit, const TextSearchCancellation &cancellation) {
              ++reads;
              return readSearchableFile(path, limit, cancellation);
          };
    auto engine = fixture.engine(seams);
    TextSearchRequest request = fixture.request(QStringLiteral("tea"), TextScopeKind::project);
    request.rule.field = TextSearchField::path;
    TextSearchReport report = EngineFixture::run(*engine, request);
    EXPECT_EQ(reads, 0);
    ASSERT_EQ(report.hits.size(), 1);
    EXPECT_TRUE(report.hits.first().isPath);
    EXPECT_EQ(
        report.hits.first().snippet.toString(), fixture.project + QStringLiteral("/tea/cup.txt"));
    EXPECT_EQ(report.scanned, 2);

    // Contents and paths: the path hit comes before the content hits.
    request.rule.field = TextSearchField::both;
    fixture.projectFile(QStringLiteral("tea/cup.txt"), "tea");
    report = EngineFixture::run(*engine, request);
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(report.hits.size(), 3);
    EXPECT_TRUE(report.hits.at(1).isPath);
    EXPECT_TRUE(report.hits.at(1).source->path->endsWith(u"/tea/cup.txt"));
    EXPECT_FALSE(report.hits.at(2).isPath);
}

} // namespace
} // namespace vantrel::test
