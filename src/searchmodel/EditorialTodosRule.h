#pragma once

#include "searchmodel/TextSearchRule.h"

#include <QUuid>

namespace vantrel {

// The whole word "TODO", in any case, in the contents of the workspace's
// documents: the rule of a publication's Editorial TODOs View, and, with
// another query, of its terminology review.
TextSearchRule editorialTodosRule(const QUuid &workspaceID);

} // namespace vantrel
