#pragma once

#include "library/model/SessionLibrary.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vantrel {

class DocumentRegistry;

// The name the rename sheet starts from: the workspace's, or the empty text
// when the library has no workspace with the id.
QString workspaceRenameStartName(const SessionLibrary &library, const QUuid &workspaceID);

// The rename sheet's save, to run through the guarded command runner (which
// does nothing while the library is closed or busy, and reports a failure in
// the registry's error and the action alert): the registry trims the name
// and keeps the old one when nothing is left; `dismiss` closes the sheet
// only once the rename has been stored.
std::function<QCoro::Task<void>()> workspaceRenameSave(QPointer<DocumentRegistry> registry,
    QUuid workspaceID, QString name, std::function<void()> dismiss);

} // namespace vantrel
