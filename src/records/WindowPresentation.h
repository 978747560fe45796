#pragma once

#include "platform/JsonCoding.h"
#include "records/VantrelProject.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The layout state of one document window. Every field is optional; a new
// presentation has none. `normalize` keeps the bounds noted per field.
struct WindowPresentation
{
    std::optional<bool> libraryVisible;
    // At most 512 user-perceived characters.
    std::optional<QString> libraryFilter;
    // Each one of "Documents", "Workspaces", "Projects", "Views".
    std::optional<QSet<QString>> collapsedLibrarySections;
    // Must name a registered project.
    std::optional<QUuid> projectID;
    // Each equal to or inside a registered project's folder; at most 128.
    std::optional<QSet<QString>> expandedProjectPaths;
    std::optional<bool> minimized;
    std::optional<bool> markdownPreviewVisible;
    // 0.1 to 0.9.
    std::optional<double> markdownPreviewFraction;
    // 180 to 440 points.
    std::optional<double> libraryWidth;
    std::optional<bool> markdownPreviewExpanded;
    // 0.75 to 2.0.
    std::optional<double> markdownPreviewZoom;

    // A copy within the bounds, given the registered projects: non-finite
    // measures become absent, others are clamped; the filter is cut to 512
    // characters; unknown section names, a project that is not registered and
    // paths outside every project are dropped, and the first 128 paths in
    // code-point order are kept. Never fails.
    WindowPresentation normalize(const QList<VantrelProject> &projects) const;

    friend bool operator==(const WindowPresentation &, const WindowPresentation &) = default;
};

JsonValue toJson(const WindowPresentation &presentation);
WindowPresentation fromJson(const JsonValue &value, JsonTag<WindowPresentation>);

} // namespace vantrel
