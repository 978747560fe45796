#pragma once

#include <QString>

namespace vantrel {

// Named notifications of the registry and its buffers, posted on the main
// thread through the registry's notification center.
namespace RegistryNotification {

// Object: the DocumentRegistry. After every edit of a buffer, and after
// imports, replacements and received sync updates of open documents.
inline const QString textSearchChanged = QStringLiteral("Vantrel.textSearchChanged");
// The user-info key of textSearchChanged after an edit of one open buffer:
// the edited document's id (a QUuid). Absent when anything may have changed.
inline const QString editedDocumentKey = QStringLiteral("documentID");
// Object: the RecoveryBuffer whose `pendingSearchSelection` names the window
// and range to reveal.
inline const QString editorSearchSelection = QStringLiteral("Vantrel.editorSearchSelection");
// Object: the RecoveryBuffer whose tokens or structure were installed.
inline const QString editorSyntaxChanged = QStringLiteral("Vantrel.editorSyntaxChanged");
// Object: the RecoveryBuffer after an undo or redo; user info "range" (a
// TextRange) only when a single edit was reverted.
inline const QString editorUndoSelection = QStringLiteral("Vantrel.editorUndoSelection");

} // namespace RegistryNotification

} // namespace vantrel
