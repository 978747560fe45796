#pragma once

// The state of one search run, shared by the engine's two source files.

#include "search/engine/TextSearchEngine.h"
#include "search/engine/TextSearchFingerprints.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// Room that the texts of one run reuse one after the other, so that a text's
// hits allocate nothing but their snippets' text, itself in shared blocks.
struct TextSearchHitScratch
{
    QList<TextMatch> matches;
    // Per kept match: its snippet window and the region that window lies in.
    std::vector<std::pair<TextRange, qsizetype>> windows;
    // Per kept match: its line and the line's start.
    std::vector<std::pair<qint64, qsizetype>> lines;
    // The merged windows, and where each begins in their joined text.
    std::vector<TextRange> regions;
    std::vector<qsizetype> regionOffsets;
    // A stretch of UTF-8 text decoded around a hit.
    QString decoded;
    // The room a file's whole text is decoded into, file after file.
    QString fileText;
    TextSearchSnippetBlocks snippetBlocks;
};

// Where the hits of one text begin in a run's report, and the text's display
// title as hit order compares it (composed).
struct TextSearchHitRun
{
    qsizetype start = 0;
    QString title;
};

struct TextSearchEngine::Run
{
    Run(const TextSearchRequest &request, TextSearchCancellation &cancellation,
        const TextSearchProgress &progress)
        : request(request)
        , cancellation(cancellation)
        , progress(progress)
    {
        clock.start();
    }

    const TextSearchRequest &request;
    TextSearchCancellation &cancellation;
    const TextSearchProgress &progress;
    TextSearchReport report;
    QElapsedTimer clock;
    qint64 lastPublishNS = 0;
    std::optional<TextMatcher> matcher;
    // The first overlay of each document id.
    QHash<QUuid, const TextSearchOverlay *> overlays;
    TextSearchHitScratch scratch;
    // The texts that added hits, in scan order, and whether each text's hits
    // came in hit order (path hits by location, then content hits by location).
    std::vector<TextSearchHitRun> hitRuns;
    bool hitRunsInOrder = true;
    // The fingerprints of project files with hits, once one has hits.
    std::optional<TextSearchFingerprints> fingerprints;

    double elapsedMS() const { return double(clock.nsecsElapsed()) / 1e6; }
};

// Puts hits in hit order (as TextSearchEngine::sortHits does) where the hits
// of each text begin at its run's start, the runs one after the other, each
// text's hits lie in hit order already and no hit is approximate: the runs
// are ordered by the titles noted while their texts were at hand, without
// reading the hits.
void sortTextSearchHitRuns(QList<TextSearchHit> &hits, const std::vector<TextSearchHitRun> &runs);

// Appends a problem sentence while the report holds fewer than the most it keeps.
inline void addTextSearchIssue(TextSearchReport &report, const QString &issue)
{
    if (report.issues.size() < textSearchIssueLimit)
        report.issues.append(issue);
}

// The user-facing sentence of a failure.
inline QString textSearchFailure(const std::exception &error)
{
    if (const auto *known = dynamic_cast<const VantrelError *>(&error))
        return known->userMessage();
    return QString::fromLocal8Bit(error.what());
}

// The name a source's problems are reported under: its record's title, else
// its path's last component, else "Untitled".
inline QString textSearchSourceName(const TextSearchSource &source)
{
    if (source.record)
        return source.record->title;
    if (source.path)
        return QFileInfo(*source.path).fileName();
    return QStringLiteral("Untitled");
}

} // namespace vantrel
