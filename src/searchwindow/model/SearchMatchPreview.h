#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One numbered line of a match preview.
struct SearchContextLine
{
    // The number shown in the gutter; never below 1.
    qint64 number = 1;
    // The line without its line-ending characters, cut to 1200 characters.
    QString text;
    // The part of `text` that belongs to the match; none when the line holds
    // none of it or when it would not lie inside `text`.
    std::optional<TextRange> match;

    friend bool operator==(const SearchContextLine &, const SearchContextLine &) = default;
};

// The few lines around one match that the search window shows for its
// selected hit, and the review of replacements for one edit. Computed on
// request, never stored.
struct SearchMatchPreview
{
    static constexpr qsizetype readLimit = 4194304; // bytes of a file or stored text
    static constexpr qsizetype excerptLimit = 6000; // UTF-16 units
    static constexpr qsizetype excerptReach = 2000; // units before and after the match
    static constexpr qsizetype linesBefore = 2;
    static constexpr qsizetype linesAfter = 3;
    static constexpr qsizetype lineCharacterLimit = 1200; // user-perceived characters

    QList<SearchContextLine> lines;
    std::optional<QString> note;

    // The lines around the match at `location` (`length` units) of `text`,
    // the match's line numbered `line`. Pure; any thread.
    static SearchMatchPreview build(
        QStringView text, qsizetype location, qsizetype length, qint64 line);
    // One line built from what the search kept of the match, with a note.
    static SearchMatchPreview snapshot(
        const QString &snippet, const TextRange &snippetRange, qint64 line, const QString &note);

    friend bool operator==(const SearchMatchPreview &, const SearchMatchPreview &) = default;
};

} // namespace vantrel
