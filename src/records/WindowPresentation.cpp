/*
 * Brings a window's saved layout within its limits and converts it to and from JSON. fromJson
 * takes the stored values without applying any limit, so a presentation that was read is bounded
 * only after normalize has run on it. normalize leaves its object alone and returns a changed
 * copy, using the helpers above it for numbers, text and paths. Its result depends on the projects
 * passed in, so it holds only for that list and has to be computed again when projects are added,
 * moved or removed.
 */
#include "records/WindowPresentation.h"

#include "platform/CodePointOrder.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

constexpr qsizetype kFilterCharacters = 512;
constexpr qsizetype kExpandedPaths = 128;

// The finite test has to come before the clamp: NaN compares false with both limits and would pass
// through, and an infinity would turn into a limit. With 180 and 440, a value of 100 gives 180,
// 500 gives 440 and NaN gives none.
std::optional<double> bounded(std::optional<double> value, double minimum, double maximum)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return std::clamp(*value, minimum, maximum);
}

// The first `count` user-perceived characters (grapheme clusters) of a text.
QString firstCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text; // never more characters than UTF-16 units
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads the text's own UTF-16 buffer, so `text` must stay alive and unchanged
    // until the iterator is closed.
    UBreakIterator *iterator = ubrk_open(UBRK_CHARACTER, "",
        reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    // Without an iterator the cut counts UTF-16 units. A character has at least one unit, so the
    // limit still holds.
    if (U_FAILURE(status)) {
        ubrk_close(iterator);
        return text.left(count);
    }
    // `end` is the UTF-16 offset behind the characters passed so far. For "e", a combining accent
    // and "x" with a count of 1, the first boundary after 0 is 2, so the letter keeps its accent.
    int32_t end = ubrk_first(iterator);
    for (qsizetype i = 0; i < count; ++i) {
        const int32_t next = ubrk_next(iterator);
        // The text has fewer characters than `count`; `end` already stands at its end, so the
        // whole text is returned.
        if (next == UBRK_DONE)
            break;
        end = next;
    }
    ubrk_close(iterator);
    return text.left(end);
}

// The slash test keeps sibling folders apart: for the project "/a/b", the paths "/a/b" and
// "/a/b/c" pass and "/a/bc" does not. The comparison is by exact characters, and the project path
// is expected without a trailing slash.
bool liesUnder(const QString &path, const QString &projectPath)
{
    // An empty project path is a prefix of everything, so without this test each absolute path
    // would count as inside it.
    if (projectPath.isEmpty())
        return false;
    return path == projectPath
        || (path.size() > projectPath.size() && path.startsWith(projectPath)
            && path[projectPath.size()] == u'/');
}

} // namespace

WindowPresentation WindowPresentation::normalize(const QList<VantrelProject> &projects) const
{
    WindowPresentation result = *this;
    result.markdownPreviewFraction = bounded(markdownPreviewFraction, 0.1, 0.9);
    result.libraryWidth = bounded(libraryWidth, 180, 440);
    result.markdownPreviewZoom = bounded(markdownPreviewZoom, 0.75, 2.0);
    if (libraryFilter)
        result.libraryFilter = firstCharacters(*libraryFilter, kFilterCharacters);
    if (collapsedLibrarySections) {
        static const QSet<QString> known {QStringLiteral("Documents"), QStringLiteral("Workspaces"),
            QStringLiteral("Projects"), QStringLiteral("Views")};
        // The intersection works on a copy. When no name is known the field becomes an empty set,
        // which is not the same as absent.
        result.collapsedLibrarySections = QSet<QString>(*collapsedLibrarySections).intersect(known);
    }
    if (projectID) {
        const bool registered = std::any_of(projects.begin(), projects.end(),
            [&](const VantrelProject &project) { return project.id == *projectID; });
        if (!registered)
            result.projectID.reset();
    }
    if (expandedProjectPaths) {
        struct Kept
        {
            QString path;
            QString composed;
        };
        QList<Kept> kept;
        for (const QString &path : *expandedProjectPaths) {
            const bool under = std::any_of(projects.begin(), projects.end(),
                [&](const VantrelProject &project) { return liesUnder(path, project.path); });
            if (under)
                kept.append({path, path.normalized(QString::NormalizationForm_C)});
        }
        // A QSet has no order of its own, so the cut below needs a sort to choose its paths by a
        // rule. The composed form serves only as the sort key; the path is kept in its original
        // spelling.
        std::stable_sort(kept.begin(), kept.end(),
            [](const Kept &a, const Kept &b) { return codePointLess(a.composed, b.composed); });
        QSet<QString> paths;
        // Of 130 kept paths, those at index 0 to 127 enter the set and the last two are dropped.
        for (qsizetype i = 0; i < kept.size() && i < kExpandedPaths; ++i)
            paths.insert(kept[i].path);
        result.expandedProjectPaths = std::move(paths);
    }
    return result;
}

// The key strings are the stored format and must match those in fromJson, or a field would not
// survive being written and read back.
JsonValue toJson(const WindowPresentation &presentation)
{
    JsonObjectWriter writer;
    writer.set("libraryVisible", presentation.libraryVisible)
        .set("libraryFilter", presentation.libraryFilter)
        .set("collapsedLibrarySections", presentation.collapsedLibrarySections)
        .set("projectID", presentation.projectID)
        .set("expandedProjectPaths", presentation.expandedProjectPaths)
        .set("minimized", presentation.minimized)
        .set("markdownPreviewVisible", presentation.markdownPreviewVisible)
        .set("markdownPreviewFraction", presentation.markdownPreviewFraction)
        .set("libraryWidth", presentation.libraryWidth)
        .set("markdownPreviewExpanded", presentation.markdownPreviewExpanded)
        .set("markdownPreviewZoom", presentation.markdownPreviewZoom);
    return writer.take();
}

WindowPresentation fromJson(const JsonValue &value, JsonTag<WindowPresentation>)
{
    const JsonObjectReader reader(value, "WindowPresentation");
    WindowPresentation presentation;
    presentation.libraryVisible = reader.optional<bool>("libraryVisible");
    presentation.libraryFilter = reader.optional<QString>("libraryFilter");
    presentation.collapsedLibrarySections
        = reader.optional<QSet<QString>>("collapsedLibrarySections");
    presentation.projectID = reader.optional<QUuid>("projectID");
    presentation.expandedProjectPaths = reader.optional<QSet<QString>>("expandedProjectPaths");
    presentation.minimized = reader.optional<bool>("minimized");
    presentation.markdownPreviewVisible = reader.optional<bool>("markdownPreviewVisible");
    presentation.markdownPreviewFraction = reader.optional<double>("markdownPreviewFraction");
    presentation.libraryWidth = reader.optional<double>("libraryWidth");
    presentation.markdownPreviewExpanded = reader.optional<bool>("markdownPreviewExpanded");
    presentation.markdownPreviewZoom = reader.optional<double>("markdownPreviewZoom");
    return presentation;
}

} // namespace vantrel
