#pragma once

#include "platform/TextRange.h"
#include "registry/EditorChange.h"
#include "text/EditorSyntaxHighlighter.h"
#include "text/EditorTextStorage.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

// At most this many selections exist at once.
inline constexpr qsizetype editorMaximumSelections = 1000;

// Orders by location, equal locations by length.
void sortRanges(QList<TextRange> &ranges);

// Drops ranges that do not lie inside the text, sorts the rest and merges
// overlapping ones (a range starting at or before the end of the previous
// one's interior); ranges that only touch stay apart. Keeps the first 1000.
QList<TextRange> normalizeSelections(QList<TextRange> ranges, qsizetype textLength);

// `offset` in the text after the batch. `end` is set for the end of a
// non-empty selection: insertions at the offset then stay after it, and an
// offset inside replaced text follows the end of the replacement.
qsizetype mapPosition(qsizetype offset, bool end, const QList<EditorChange> &batch);
// A selection through the batch: its start without the end flag, its end
// with the flag when it is not a caret.
TextRange mapSelection(TextRange selection, const QList<EditorChange> &batch);

// The token whose range contains `offset`.
std::optional<EditorSyntaxToken> tokenContaining(
    qsizetype offset, const QList<EditorSyntaxToken> &tokens);

// Ascending distinct line indexes the ranges touch; a range ending exactly at
// a line start does not touch that line.
QList<qsizetype> selectedLineIndexes(
    const QList<TextRange> &ranges, const QList<qsizetype> &lineStarts);
// Runs (first, last) of consecutive touched lines.
QList<std::pair<qsizetype, qsizetype>> selectedLineBlocks(
    const QList<TextRange> &ranges, const QList<qsizetype> &lineStarts);

// Letters, marks, digits of any script and "_"; never a surrogate unit.
bool isIdentifierUnit(QChar unit);

// The identifier at or just before `location`, or the single user-perceived
// character there.
TextRange identifierRange(qsizetype location, QStringView text);

// The offset that "line" or "line:column" (1-based, columns in user-perceived
// characters) names, or none when it names no place in the text.
std::optional<qsizetype> resolveLineColumn(
    QStringView input, const QList<qsizetype> &lineStarts, QStringView text);

// The bracket at (before, else after) the caret and its partner, skipping
// comments and strings; empty when there is none or the step limit is reached.
QList<TextRange> matchingBracketRanges(qsizetype location, QStringView text,
    const QList<EditorSyntaxToken> &tokens, qsizetype stepLimit);
// The same, read from a storage in place, whatever the state of its gap.
QList<TextRange> matchingBracketRanges(qsizetype location, const EditorTextStorage &text,
    const QList<EditorSyntaxToken> &tokens, qsizetype stepLimit);

} // namespace vantrel
