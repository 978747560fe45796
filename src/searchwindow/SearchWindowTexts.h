#pragma once

#include "platform/TextRange.h"
#include "searchmodel/TextMatchMode.h"
#include "searchmodel/TextScopeKind.h"
#include "searchmodel/TextSearchHit.h"
#include "searchmodel/TextSearchRule.h"
#include "searchmodel/TextSearchSource.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vantrel {

// The texts and small rules of the search window that depend on values
// only, so that each is decided in one place and tested without widgets.

// "3 matches in 2 documents · <phrase>", with "revision" for retained
// history; "Choose a scope and enter a query." for an empty effective query.
QString searchStatusSummary(const QString &effectiveQuery, qsizetype hits, qsizetype groups,
    TextScopeKind kind, const QString &statusText);
// "3 unsupported files skipped"; empty when nothing was skipped.
QString searchSkippedNote(qint64 skipped);
// "Incomplete: 2 reported problems".
QString searchIssuesLabel(qsizetype count);

// The query form's tooltip of each scope kind, and whether the kind names a
// chosen target.
QString searchScopeDescription(TextScopeKind kind);
bool searchScopeNeedsTarget(TextScopeKind kind);
// "Contents · Types: md · Path: notes"; empty when the field is contents and
// both filters are empty.
QString searchFilterSummary(const TextSearchRule &rule);
// The sentence under the coverage section for the two opt-in modes; empty
// for the others.
QString searchModeSentence(TextMatchMode mode);

// The title handed to the window (before the product suffix), and the
// product suffix itself.
QString searchWindowTitle(const QString &controllerTitle, bool showsLibrary, bool viewLoaded);
QString searchWindowTitleSuffix();

// The heading of a source: its record's title, else the last component of
// its path, else "Untitled".
QString searchSourceTitle(const TextSearchSource &source);
// "12:4", or "Path" for a match in the name.
QString searchHitLocation(const TextSearchHit &hit);
// "Normalized" or "Typo tolerant"; empty for the exact modes.
QString searchQualityBadge(TextMatchMode quality);

// The position "Next" (+1) or "Previous" (-1) moves to among `count` hits
// from `current`, wrapping around; none when there are no hits.
std::optional<qsizetype> searchWrappedPosition(
    std::optional<qsizetype> current, qsizetype count, int offset);
// The position the destination picker's arrows move to: clamped to the ends,
// never wrapping; none when the list is empty.
std::optional<qsizetype> searchClampedPosition(
    std::optional<qsizetype> current, qsizetype count, int offset);

// The open groups after a new list of group keys: the ones still listed,
// plus the first eight of the list.
QSet<QString> searchExpandedGroups(const QSet<QString> &expanded, const QStringList &keys);

// The part of `text` to mark for `range`: none when no range is given, when
// it does not lie inside the text, or when it would split a character.
std::optional<TextRange> searchMarkedRange(QStringView text, const std::optional<TextRange> &range);
// The text as rich text for a label, with the marked range on a yellow
// background; plain (escaped) when nothing can be marked.
QString searchHighlightedHtml(const QString &text, const std::optional<TextRange> &range);
// The background of a marked match: yellow at 45 % opacity.
QColor searchMarkColor();

// The destination picker's filter: the query as typed is found in the name,
// ignoring case and diacritics.
bool searchSessionNameMatches(const QString &name, const QString &query);

} // namespace vantrel
