/*
 * Supplies the fixed wording for return notes and boils a note's opening down to one line. The
 * digest takes a bounded prefix, joins its words with single spaces, then decides whether that is
 * the whole note or needs shortening.
 */
#include "registry/ReturnNoteText.h"

#include "platform/TextBoundaries.h"
#include "text/SplitOnWhitespace.h"

#include <algorithm>

namespace vantrel {

namespace {

// Only the beginning of a note is looked at, however long the note is.
constexpr qsizetype kReminderReach = 4096;
constexpr qsizetype kReminderCharacters = 320;

} // namespace

QString returnNoteTemplate()
{
    return QStringLiteral(
        "Next: Write the next action here.\n\n"
        "Question: What is still unresolved?\n\n"
        "Decision: What was the most recent useful decision, and why?\n\n"
        "Update this note before putting the session aside. These are prompts, not required "
        "fields.\n");
}

QString emptyReturnNoteReminder()
{
    return QStringLiteral("Empty note \u2014 open to add a reminder");
}

QString returnNoteReminderLine(QStringView text, bool truncated)
{
    const TextRange reach
        = widenToComposedCharacters(text, TextRange {0, std::min(text.size(), kReminderReach)});
    const QList<QStringView> words = splitOnWhitespace(text.first(reach.end()), std::nullopt, true);
    QString line;
    for (const QStringView word : words) {
        if (!line.isEmpty())
            line.append(u' ');
        line.append(word);
    }
    if (line.isEmpty())
        return emptyReturnNoteReminder();
    // Uncut only when the line stands for the complete note: the caller held nothing back, the
    // prefix reached the end and the count fits.
    if (!truncated && reach.end() >= text.size() && graphemeCount(line) <= kReminderCharacters)
        return line;
    line.truncate(graphemePrefixLength(line, kReminderCharacters));
    // The last word goes even if the length cut removed nothing, as it may itself be incomplete:
    // "call the bank" with truncated set gives "call the…". A single long word has no space and
    // keeps its beginning.
    const qsizetype lastSpace = line.lastIndexOf(u' ');
    if (lastSpace >= 0)
        line.truncate(lastSpace);
    line.append(u'\u2026');
    return line;
}

} // namespace vantrel
