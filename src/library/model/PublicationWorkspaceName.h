#pragma once

#include "library/model/VantrelWorkspace.h"

#include <QList>
#include <QString>

namespace vantrel {

// The default name of a new publication workspace: "Publication", else the
// first of "Publication 2", "Publication 3", … that no workspace of the
// library (open or closed) already carries. Names are compared lower-cased by
// the locale-independent Unicode mapping, in canonical composition (NFC).
QString publicationWorkspaceName(const QList<VantrelWorkspace> &workspaces);

} // namespace vantrel
