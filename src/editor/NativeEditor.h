#pragma once

#include "tools/EditorCommandDraft.h"
#include "text/EditorViewState.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>

class QWidget;

namespace vantrel {

class DocumentRegistry;
struct EditorServices;
class NativeEditorPane;
class RecoveryBuffer;

// Places an editor pane for one document into a document window and ties it
// to the registry: the saved view state of the document in the window comes
// from the registry and every remembered state goes back to it; the text is
// editable only while neither the buffer nor the registry is busy; dropped
// files, command drafts and the status texts go to the window.
//
// A value: the window makes a new one for its selected document whenever its
// content changes and hands it the pane it already has (updateView). The
// callbacks left in the pane and its text view always belong to the latest
// value. Main thread only.
struct NativeEditor
{
    // Whether controls in this part of the window are enabled.
    bool isEnabled = true;
    QPointer<RecoveryBuffer> buffer;
    QPointer<DocumentRegistry> registry;
    QUuid windowID;
    std::function<void(const QList<QUrl> &)> openFiles;
    // Receives the position text; without it the pane shows its own status line.
    std::function<void(const QString &)> positionChanged;
    std::function<void(const QString &)> statisticsChanged;
    // Brings forward the window (by id) that shows a command draft.
    std::function<void(const QUuid &)> revealCommandDraft;

    // Neither the buffer nor the registry is busy.
    bool permitsEditing() const;

    // A pane for `buffer`, restoring its saved state in the window; its text
    // view uses `services`.
    NativeEditorPane *makeView(const EditorServices &services, QWidget *parent = nullptr) const;
    // Switches the pane to `buffer` when it shows another one, then rebinds
    // every callback to this value and sets the editable flag.
    void updateView(NativeEditorPane &pane) const;
    // The pane leaves the window: it reports its last state and lets go of
    // the buffer.
    static void dismantleView(NativeEditorPane &pane);

    void rememberEditorState(const EditorViewState &state) const;
    // Makes a new untitled document in a new window holding the draft's text,
    // its origin and a title from the command and its source, then reveals
    // the window when the draft asks for it. Throws the registry's error when
    // the document cannot be made; nothing is revealed then.
    // `reveal` is taken by value: the new document refreshes the windows,
    // which may replace the handler that is calling this.
    static void createCommandDraft(DocumentRegistry &registry,
        std::function<void(const QUuid &)> reveal, const EditorCommandDraft &draft);

private:
    void bind(NativeEditorPane &pane) const;
};

} // namespace vantrel
