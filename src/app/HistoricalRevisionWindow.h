#pragma once

#include "editor/EditorServices.h"
#include "editor/NativeEditorPane.h"
#include "platform/CommandResponder.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace vantrel {

class RecoveryApplicationDelegate;
class RecoveryBuffer;

// The one window that shows a retained revision's text, read-only. It is
// reused from hit to hit (keeping its size and place): each hit brings a new
// buffer and a new editor pane, and the previous ones go. The buffer is not
// the registry's, so nothing shown here is ever stored. It shows the main
// menu and the buffer's notice above the text.
class HistoricalRevisionWindow : public QWidget, public CommandResponder
{
    Q_OBJECT

public:
    explicit HistoricalRevisionWindow(RecoveryApplicationDelegate &delegate);
    ~HistoricalRevisionWindow() override;

    // Shows the buffer in a new, not editable editor pane that reveals the
    // buffer's pending search selection for `identifier` (the window's new
    // identifier, a UUID string).
    void showRevision(std::shared_ptr<RecoveryBuffer> buffer, const QString &identifier);
    const std::shared_ptr<RecoveryBuffer> &buffer() const { return m_buffer; }
    NativeEditorPane *pane() const { return m_pane; }

    // Minimize and close, for the Window menu.
    bool respondsToCommand(const QByteArray &selector) const override;
    void performCommand(const QByteArray &selector, QAction *sender) override;

private:
    EditorServices m_editorServices;
    QLabel *m_notice;
    QPointer<NativeEditorPane> m_pane;
    std::shared_ptr<RecoveryBuffer> m_buffer;
};

} // namespace vantrel
