#pragma once

#include "library/model/WorkspaceMembershipSummary.h"

#include <QString>

#include <optional>

namespace vantrel {

// The line under a workspace that names its stored links which cannot be shown
// here: "Unavailable here: 1 window link · 3 tab links"; none when both counts
// are zero (or below).
std::optional<QString> unavailableLinksSummary(qsizetype windowLinks, qsizetype tabLinks);

// One line for what a workspace links: "1 window link · 0 tab links · 3 documents";
// the documents read "available documents" while some links lead nowhere here.
QString membershipSummaryText(const WorkspaceMembershipSummary &summary);

} // namespace vantrel
