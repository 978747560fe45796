#pragma once

#include "store/RecoveryWindow.h"
#include "store/SessionLibraryRecords.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The session of one document window: that of the first record in `windows`
// with the window's id; none without such a record or session.
std::optional<QUuid> windowSessionID(const QList<RecoveryWindow> &windows, const QUuid &windowID);

// The display title of that session, or "Session unavailable" when the window
// has none or its session is no longer in the library.
QString sessionTitle(
    const QList<RecoveryWindow> &windows, const SessionLibrary &library, const QUuid &windowID);

} // namespace vantrel
