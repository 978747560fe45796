/*
 * Puts selection records on the undo manager; each undo or redo publishes the matching selections
 * and registers the record again for the opposite step.
 */
#include "editor/EditorBuffer.h"

#include "platform/UndoManager.h"

#include <QPointer>

namespace vantrel {

void EditorBuffer::registerSelectionUndo(std::shared_ptr<EditorSelectionUndo> record)
{
    QPointer<EditorBuffer> self(this);
    undo().registerUndo([self, record] {
        if (!self)
            return;
        self->lastUndoSelections = self->undo().isUndoing() ? record->before : record->after;
        self->registerSelectionUndo(record);
    });
}

} // namespace vantrel
