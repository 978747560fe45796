#pragma once

#include "records/RecoveryDocument.h"

#include <QString>

namespace vantrel {

// The unsaved text of an open buffer, searched instead of the document's stored
// text.
struct TextSearchOverlay
{
    RecoveryDocument document;
    QString text;
    // The buffer's generation when the overlay was taken.
    qint64 generation = 0;
};

} // namespace vantrel
