/*
 * Turns search state into the words, positions and marks that a search window shows. The functions
 * are free and keep no state between calls; the title suffix is the one that asks AppInfo instead
 * of its caller. Several answer an empty string or no value for "nothing to show", so callers must
 * be ready for that. Counting phrases share one plural helper, and highlighting first passes its
 * range through searchMarkedRange().
 */
#include "searchwindow/SearchWindowTexts.h"

#include "platform/AppInfo.h"
#include "platform/TextFolding.h"

#include <QColor>
#include <QFileInfo>

#include <algorithm>

namespace vantrel {

using namespace Qt::StringLiterals;

namespace {

// Adds a plain "s" for anything but 1, so the noun must form its plural that way: 0 gives "0
// documents", 1 gives "1 document".
QString counted(qsizetype count, const char *noun)
{
    return QString::number(count) + u' ' + QString::fromLatin1(noun)
        + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString searchStatusSummary(const QString &effectiveQuery, qsizetype hits, qsizetype groups,
    TextScopeKind kind, const QString &statusText)
{
    // Checks the query, not the hits: zero hits with a query still read "0 matches in 0
    // documents", followed by the status.
    if (effectiveQuery.isEmpty())
        return QStringLiteral("Choose a scope and enter a query.");
    const char *noun = kind == TextScopeKind::history ? "revision" : "document";
    return QString::number(hits) + (hits == 1 ? u" match in "_s : u" matches in "_s)
        + counted(groups, noun) + u" \u00B7 "_s + statusText;
}

QString searchSkippedNote(qint64 skipped)
{
    if (skipped < 1)
        return {};
    return counted(skipped, "unsupported file") + u" skipped"_s;
}

QString searchIssuesLabel(qsizetype count)
{
    return u"Incomplete: "_s + counted(count, "reported problem");
}

QString searchScopeDescription(TextScopeKind kind)
{
    switch (kind) {
    case TextScopeKind::currentFile:
        return u"Follows the last active editor."_s;
    case TextScopeKind::currentSession:
        return u"Follows the active session, including descendants."_s;
    case TextScopeKind::currentWorkspace:
        return u"Follows the last workspace you activated."_s;
    case TextScopeKind::document:
        return u"The chosen document, including current unsaved text."_s;
    case TextScopeKind::session:
        return u"The chosen session and its descendants."_s;
    case TextScopeKind::workspace:
        return u"Linked windows and tabs, counted once per document."_s;
    case TextScopeKind::project:
        return u"Files in the chosen folder, including current unsaved text."_s;
    case TextScopeKind::checkpoint:
        return u"Read-only text at the chosen checkpoint."_s;
    case TextScopeKind::retained:
        return u"Current versions, including closed sessions; discarded documents are in "
               u"history."_s;
    case TextScopeKind::history:
        return u"Retained revisions, deduplicated per document and content."_s;
    }
    // The switch has no default, so a compiler that checks enum switches can warn about a kind
    // that was given no sentence.
    return {};
}

bool searchScopeNeedsTarget(TextScopeKind kind)
{
    switch (kind) {
    case TextScopeKind::document:
    case TextScopeKind::session:
    case TextScopeKind::workspace:
    case TextScopeKind::project:
    case TextScopeKind::checkpoint:
        return true;
    default:
        return false;
    }
}

QString searchFilterSummary(const TextSearchRule &rule)
{
    if (rule.field == TextSearchField::content && rule.fileTypes.isEmpty()
        && rule.pathFilter.isEmpty())
        return {};
    QStringList parts {title(rule.field)};
    if (!rule.fileTypes.isEmpty())
        parts << u"Types: "_s + rule.fileTypes;
    if (!rule.pathFilter.isEmpty())
        parts << u"Path: "_s + rule.pathFilter;
    return parts.join(u" \u00B7 "_s);
}

QString searchModeSentence(TextMatchMode mode)
{
    if (mode == TextMatchMode::normalized)
        return u"Opt-in: folds accents and - . _ / separators. Exact matches rank first; "
               u"normalized matches are labeled."_s;
    if (mode == TextMatchMode::typo)
        return u"Opt-in: one inserted, removed or substituted character in a single 4\u201364 "
               u"character word. Exact matches rank first."_s;
    return {};
}

QString searchWindowTitle(const QString &controllerTitle, bool showsLibrary, bool viewLoaded)
{
    return showsLibrary && viewLoaded ? u"Search & Views \u2014 "_s + controllerTitle
                                      : controllerTitle;
}

QString searchWindowTitleSuffix()
{
    // Only whether the entry is valid counts; its value is not read.
    return AppInfo::value(QString::fromLatin1(AppInfo::kSyncTestZone)).isValid()
        ? u" \u2014 Vantrel \u00B7 Sync Test Library"_s
        : u" \u2014 Vantrel"_s;
}

QString searchSourceTitle(const TextSearchSource &source)
{
    // A record's title wins over the path, even when it is empty; a path such as /a/notes.txt
    // gives notes.txt.
    if (source.record)
        return source.record->title;
    if (source.path)
        return QFileInfo(*source.path).fileName();
    return u"Untitled"_s;
}

QString searchHitLocation(const TextSearchHit &hit)
{
    if (hit.isPath)
        return u"Path"_s;
    return QString::number(hit.line) + u':' + QString::number(hit.column);
}

QString searchQualityBadge(TextMatchMode quality)
{
    if (quality == TextMatchMode::normalized || quality == TextMatchMode::typo)
        return title(quality);
    return {};
}

std::optional<qsizetype> searchWrappedPosition(
    std::optional<qsizetype> current, qsizetype count, int offset)
{
    if (count <= 0)
        return std::nullopt;
    // Without a current position the first step lands on an end: offset 1 becomes 0, the first,
    // and -1 stays -1, which wraps to the last.
    const qsizetype position = current ? *current + offset : (offset < 1 ? offset : offset - 1);
    // The remainder keeps the sign of the dividend in C++, so count is added before the second
    // one: with 5 rows, -1 gives -1, then 4, then 4.
    return ((position % count) + count) % count;
}

std::optional<qsizetype> searchClampedPosition(
    std::optional<qsizetype> current, qsizetype count, int offset)
{
    if (count <= 0)
        return std::nullopt;
    // Starts just outside the list when nothing is current: offset 1 moves from -1 to 0, offset -1
    // from count to count - 1. A large step stops at the end instead of wrapping.
    const qsizetype start = current ? *current : (offset < 1 ? count : -1);
    return std::clamp<qsizetype>(start + offset, 0, count - 1);
}

QSet<QString> searchExpandedGroups(const QSet<QString> &expanded, const QStringList &keys)
{
    const QSet<QString> listed(keys.cbegin(), keys.cend());
    // Keys no longer listed are dropped, and the first eight are added whether or not they were
    // open. With ten keys and only the tenth open before, the result is the first eight and the
    // tenth.
    QSet<QString> result = expanded & listed;
    for (qsizetype i = 0; i < std::min<qsizetype>(8, keys.size()); ++i)
        result.insert(keys.at(i));
    return result;
}

std::optional<TextRange> searchMarkedRange(QStringView text, const std::optional<TextRange> &range)
{
    if (!range || !range->isWithin(text.size()))
        return std::nullopt;
    // A boundary between the two halves of a surrogate pair splits a character.
    const auto splits = [&](qsizetype at) {
        // Offsets 0 and the text's size are never a split, and the test stops before reading past
        // either end. In a letter followed by one surrogate pair, three units long, offset 2 is a
        // split.
        return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate()
            && text.at(at).isLowSurrogate();
    };
    if (splits(range->location) || splits(range->end()))
        return std::nullopt;
    return range;
}

QString searchHighlightedHtml(const QString &text, const std::optional<TextRange> &range)
{
    const std::optional<TextRange> marked = searchMarkedRange(text, range);
    if (!marked)
        return text.toHtmlEscaped();
    const QColor mark = searchMarkColor();
    // Each piece is escaped after the cut, because escaping first would shift the offsets: &
    // becomes five characters.
    return text.left(marked->location).toHtmlEscaped()
        + u"<span style=\"background-color: rgba(%1, %2, %3, %4)\">"_s.arg(mark.red())
              .arg(mark.green())
              .arg(mark.blue())
              .arg(mark.alphaF())
        + text.mid(marked->location, marked->length).toHtmlEscaped() + u"</span>"_s
        + text.mid(marked->end()).toHtmlEscaped();
}

QColor searchMarkColor()
{
    QColor yellow(Qt::yellow);
    yellow.setAlphaF(0.45f);
    return yellow;
}

bool searchSessionNameMatches(const QString &name, const QString &query)
{
    if (query.isEmpty())
        return true;
    // Both sides are folded with the same options, so "resume" finds "Résumé".
    const TextFoldOptions fold
        = TextFoldOption::caseInsensitive | TextFoldOption::diacriticInsensitive;
    return foldText(name, fold).contains(foldText(query, fold));
}

} // namespace vantrel
