/*
 * Ties an editor pane to the registry and to the window's callbacks. Making or updating a pane
 * looks up the saved view state by buffer id and window id, hands over the buffer, binds the
 * callbacks and then sets the editable flag. States the pane remembers come back through a copy of
 * this value and are recorded under the same two ids. A command draft takes its own path: a new
 * document is made, found through its window, filled and then revealed.
 */
#include "editor/NativeEditor.h"

#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "platform/TextBoundaries.h"
#include "records/RecoveryError.h"
#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"

namespace vantrel {

bool NativeEditor::permitsEditing() const
{
    // A missing buffer forbids editing, while a missing registry does not.
    return buffer && !buffer->busy() && !(registry && registry->transitioning());
}

NativeEditorPane *NativeEditor::makeView(const EditorServices &services, QWidget *parent) const
{
    std::optional<EditorViewState> saved;
    if (registry && buffer)
        saved = registry->editorState(buffer->id(), windowID);
    auto *pane = new NativeEditorPane(services, buffer, saved, !positionChanged, parent);
    bind(*pane);
    pane->editor()->setEditable(permitsEditing());
    return pane;
}

void NativeEditor::updateView(NativeEditorPane &pane) const
{
    std::optional<EditorViewState> saved;
    if (registry && buffer)
        saved = registry->editorState(buffer->id(), windowID);
    // The old buffer's last state still goes to the previous value's callback.
    pane.show(buffer, saved);
    // Bound after show(), which reports the old buffer's state: bound earlier, that state would be
    // recorded under the new buffer's id.
    bind(pane);
    pane.editor()->setEditable(isEnabled && permitsEditing());
    pane.updateStatus();
}

void NativeEditor::dismantleView(NativeEditorPane &pane)
{
    pane.detach(true);
}

void NativeEditor::bind(NativeEditorPane &pane) const
{
    pane.setWindowID(windowID);
    // The copy keeps the buffer and window paired for later calls; its guarded pointers turn null
    // when their objects go, and the state is then dropped.
    pane.remember
        = [host = *this](const EditorViewState &state) { host.rememberEditorState(state); };
    pane.positionChanged = positionChanged;
    pane.statisticsChanged = statisticsChanged;
    pane.editor()->setOpenFiles(openFiles);
    pane.editor()->setCreateCommandDraft(
        [registry = registry, reveal = revealCommandDraft](const EditorCommandDraft &draft) {
            if (registry)
                createCommandDraft(*registry, reveal, draft);
        });
}

void NativeEditor::rememberEditorState(const EditorViewState &state) const
{
    if (registry && buffer)
        registry->recordEditorState(state, buffer->id(), windowID);
}

void NativeEditor::createCommandDraft(DocumentRegistry &registry,
    std::function<void(const QUuid &)> reveal, const EditorCommandDraft &draft)
{
    const QUuid newWindowID = registry.newDocument();
    std::optional<QUuid> documentID;
    // newDocument() gives the window's id, so the document is found as the one selected there.
    for (const RecoveryWindow &window : registry.windows()) {
        if (window.id == newWindowID)
            documentID = window.selected;
    }
    const std::shared_ptr<RecoveryBuffer> created
        = documentID ? registry.loadedBuffer(*documentID) : nullptr;
    // Reported, not skipped: the command window keeps the output only while
    // its draft was not made.
    if (!created)
        throw RecoveryError::storage(QStringLiteral("The new draft could not be opened."));
    RecoveryDocument record = created->record();
    record.commandOrigin = draft.origin;
    created->setRecord(record);
    // 200 user-perceived characters: never half a surrogate pair or an emoji.
    const QString title
        = draft.origin.commandName + QStringLiteral(" \u2014 ") + draft.origin.sourceTitle;
    // For a title of 250 characters the 201st call returns false, and `end` stays behind the
    // 200th.
    qsizetype end = 0;
    qsizetype characters = 0;
    forEachGrapheme(title, [&](TextRange character) {
        if (characters == 200)
            return false;
        ++characters;
        end = character.end();
        return true;
    });
    created->setDisplayTitle(title.left(end));
    created->replaceAllText(draft.text);
    if (draft.activate && reveal)
        reveal(newWindowID);
}

} // namespace vantrel
