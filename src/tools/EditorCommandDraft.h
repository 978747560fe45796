#pragma once

#include "records/RecoveryDocument.h"

#include <QString>

namespace vantrel {

// The output of an editor-tool command that is to become a new document.
struct EditorCommandDraft
{
    QString text;
    CommandOrigin origin;
    // Bring the new document's window forward.
    bool activate = false;
};

} // namespace vantrel
