#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// The line under a workspace that names its stored links which cannot be shown
// here: "Unavailable here: 1 window link · 3 tab links"; none when both counts
// are zero (or below).
std::optional<QString> unavailableLinksSummary(qsizetype windowLinks, qsizetype tabLinks);

} // namespace vantrel
