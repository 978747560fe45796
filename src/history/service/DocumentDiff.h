#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One shown line of a version comparison.
struct DocumentDiffLine
{
    enum class Kind { same, removed, added, omission };

    // Position in the result list, from 0.
    int id = 0;
    Kind kind = Kind::same;
    // 1-based line numbers: old for same and removed, new for same and added.
    std::optional<int> oldLine;
    std::optional<int> newLine;
    // The line without its line feed, cut at 1,000 characters; for an
    // omission the summary ("17 unchanged lines").
    QString text;

    friend bool operator==(const DocumentDiffLine &, const DocumentDiffLine &) = default;
};

// The line-by-line comparison of an earlier version (old) with the current
// text (new), bounded in every dimension so that it stays cheap to compute
// and to show. Each bound that takes effect is reported in a flag.
struct DocumentDiff
{
    static constexpr qsizetype newTextLimit = 200'000; // characters
    static constexpr qsizetype lineLimit = 2'000; // lines per text
    static constexpr qsizetype lineWidthLimit = 1'000; // characters per shown line
    static constexpr qint64 exactLimit = 1'000'000; // product of the middle line counts
    static constexpr qsizetype context = 3; // unchanged lines around a change

    QList<DocumentDiffLine> lines;
    // Some input was not compared in full, or some shown line was cut.
    bool shortened = false;
    // The middle was compared as two whole blocks, not line by line.
    bool coarse = false;
    // Nothing is left between the common first and last lines.
    bool identical = false;

    // Lines split at line feeds (a carriage return stays on its line);
    // canonically equivalent lines are equal; "characters" are user-perceived
    // characters. Pure: it touches no shared state and never fails.
    static DocumentDiff compute(
        const QString &oldText, bool oldTextTruncated, const QString &newText);

    friend bool operator==(const DocumentDiff &, const DocumentDiff &) = default;
};

} // namespace vantrel
