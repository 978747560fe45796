/*
 * Cuts a short, numbered excerpt of lines around one match out of a larger text. The text is first
 * narrowed to a bounded excerpt, then split into lines, and the match is carried along by turning
 * its position from text offsets into excerpt offsets and then into offsets within each shown
 * line. A ready-made snippet skips all of that and is wrapped as a single line.
 */
#include "searchwindow/model/SearchMatchPreview.h"

#include "platform/TextBoundaries.h"
#include "platform/TextLines.h"

#include <algorithm>

namespace vantrel {

namespace {

const QString kOutside = QStringLiteral("The match is outside this preview.");
const QString kShortened = QStringLiteral("Long lines or matches are shortened in this preview.");
const QString kCutMarker = QStringLiteral(" …");

struct ExcerptLine
{
    TextRange range; // in the excerpt, terminator included
    QString text; // line-ending characters trimmed from both ends
};

QStringView trimLineEndings(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isLineTerminator(line[start].unicode()))
        ++start;
    while (end > start && isLineTerminator(line[end - 1].unicode()))
        --end;
    return line.sliced(start, end - start);
}

} // namespace

SearchMatchPreview SearchMatchPreview::build(
    QStringView text, qsizetype location, qsizetype length, qint64 line)
{
    // A location equal to the text's size still passes, so an empty match at the very end gets a
    // preview.
    if (text.size() < location)
        return SearchMatchPreview {{}, kOutside};
    location = std::max<qsizetype>(location, 0);
    length = std::max<qsizetype>(length, 0);

    const qsizetype start = std::max<qsizetype>(location - excerptReach, 0);
    // With location 5000 and length 3000 the wanted span is 3000 to 10000. Its 7000 units are cut
    // to excerptLimit, so the excerpt ends at 9000.
    const qsizetype end = std::min(location + length + excerptReach, text.size());
    const TextRange excerptRange
        = widenToComposedCharacters(text, TextRange {start, std::min(end - start, excerptLimit)});
    const QStringView excerpt = text.sliced(excerptRange.location, excerptRange.length);
    const qsizetype matchPosition = location - excerptRange.location;

    QList<ExcerptLine> lines;
    for (qsizetype position = 0; position < excerpt.size();) {
        const TextRange range = lineRange(excerpt, position);
        lines.append(ExcerptLine {
            range, trimLineEndings(excerpt.sliced(range.location, range.length)).toString()});
        position = range.end();
    }

    // The last line stands in when no range contains the position, as for a match at the end of
    // the text.
    qsizetype matchLine = lines.isEmpty() ? 0 : lines.size() - 1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].range.contains(matchPosition)) {
            matchLine = i;
            break;
        }
    }

    const TextRange matchInExcerpt {
        matchPosition, std::min(std::max<qsizetype>(excerpt.size() - matchPosition, 0), length)};
    SearchMatchPreview preview;
    const qsizetype first = std::max<qsizetype>(matchLine - linesBefore, 0);
    const qsizetype last = std::min(matchLine + linesAfter + 1, lines.size());
    for (qsizetype j = first; j < last; ++j) {
        const ExcerptLine &excerptLine = lines[j];
        SearchContextLine shown;
        shown.number = std::max<qint64>(line + j - matchLine, 1);
        const qsizetype prefix = graphemePrefixLength(excerptLine.text, lineCharacterLimit);
        shown.text = excerptLine.text.first(prefix);
        if (prefix < excerptLine.text.size())
            shown.text += kCutMarker;
        const qsizetype from = std::max(excerptLine.range.location, matchInExcerpt.location);
        const qsizetype to = std::min(excerptLine.range.end(), matchInExcerpt.end());
        if (to > from) {
            // Rebased to the line: a line at 40 to 60 and a match at 45 to 50 give offset 5,
            // length 5.
            const TextRange part {
                std::max<qsizetype>(from - excerptLine.range.location, 0), to - from};
            if (part.end() <= shown.text.size())
                shown.match = part;
        }
        preview.lines.append(std::move(shown));
    }

    // The excerpt begins after the text does and its first line holds the match, so the start of
    // that line may have been left out.
    const bool startsInsideMatchLine = excerptRange.location > 0 && matchLine == 0;
    const bool longLine = std::any_of(lines.cbegin(), lines.cend(), [](const ExcerptLine &l) {
        return graphemePrefixLength(l.text, lineCharacterLimit) < l.text.size();
    });
    if (startsInsideMatchLine || length > excerptReach || longLine)
        preview.note = kShortened;
    return preview;
}

// Neither the character limit nor the range check of build is applied, so snippetRange must
// already lie inside snippet.
SearchMatchPreview SearchMatchPreview::snapshot(
    const QString &snippet, const TextRange &snippetRange, qint64 line, const QString &note)
{
    return SearchMatchPreview {{SearchContextLine {line, snippet, snippetRange}}, note};
}

} // namespace vantrel
