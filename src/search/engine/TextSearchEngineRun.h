#pragma once

// The state of one search run, shared by the engine's two source files.

#include "search/engine/TextSearchEngine.h"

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
    TextSearchSnippetBlocks snippetBlocks;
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

    double elapsedMS() const { return double(clock.nsecsElapsed()) / 1e6; }
};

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
