#pragma once

// The canonical JSON of a sync object read and written without a JSON tree.
// An apply or an upload codes every object of the journal, and building,
// walking and freeing a tree for each was a large part of that work.
//
// Both give exactly what the general coder gives: the direct path handles
// the form the journal and the server hold (no whitespace, ASCII names
// without escapes, plain numbers) and hands anything else to the general
// coder, so every other input decodes, or fails with the same error, as it
// always did.

#include "syncmodel/SyncObject.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vantrel {

// decodeJsonDocument<SyncObject>(json).
SyncObject decodeSyncObject(QByteArrayView json);
// encodeCanonicalJSON(object).
QByteArray encodeSyncObject(const SyncObject &object);

} // namespace vantrel
