#pragma once

#include "window/MarkdownPreviewView.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vantrel {

class DocumentRegistry;
class DocumentSafetyView;
class DocumentWindowState;
class EditorOptionsControls;
class NativeEditorPane;
class PreviewSplitPane;
struct NativeEditor;
class RecoveryBuffer;
class RecoveryWindowModel;
class WindowApplication;

// The main area of a document window while a document is open: the editor of
// the buffer in the preview split's editor side, a status row with the
// document's safety button and the word count and caret position the editor
// reports, and, when storing failed or the original file changed or
// vanished, a notice with recovery actions.
//
// The pane keeps its editor and its status texts when the window hands it
// another buffer; a new pane starts from an empty position and "Counting
// words…". Whether the text can be edited follows the pane's enabled state
// (the window disables it while another document loads). Main thread only.
class RecoveryEditorView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int statusRowHeight = 34;
    // Narrower than this, the status row holds the options in one menu.
    static constexpr int compactStatusWidth = 1050;

    RecoveryEditorView(std::shared_ptr<RecoveryBuffer> buffer, DocumentRegistry &registry,
        WindowApplication &application, QUuid windowID, RecoveryWindowModel &model,
        QWidget *parent = nullptr);
    ~RecoveryEditorView() override;

    // What the notice says for a buffer: its error when it has one, else the
    // state of an original file that changed or vanished; none otherwise.
    static std::optional<QString> noticeMessage(const RecoveryBuffer &buffer);
    // The position's tooltip: the document's file, or that it has none.
    static QString fileToolTip(const RecoveryBuffer &buffer);

    // Shows another buffer in this pane (nothing changes for the one shown).
    void setBuffer(std::shared_ptr<RecoveryBuffer> buffer);
    const std::shared_ptr<RecoveryBuffer> &buffer() const { return m_buffer; }

    const QString &position() const { return m_position; }
    const QString &writingStatistics() const { return m_writingStatistics; }
    NativeEditorPane *editorPane() const { return m_pane; }
    PreviewSplitPane *previewSplit() const { return m_split; }
    // The Markdown preview while the window shows it, else none.
    MarkdownPreviewView *markdownPreview() const { return m_preview; }
    DocumentSafetyView *safetyView() const { return m_safety; }
    EditorOptionsControls *optionsControls() const { return m_options; }

    // Retry storing the buffer in the library; reload its original file,
    // keeping the current text as a library document. Each runs as one
    // guarded library command and returns at once.
    void runStoreAction();
    void runReloadAction();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NativeEditor host();
    void refresh();
    void refreshEditor();
    void refreshSplit();
    void refreshStatus();
    void refreshNotice();
    void observeBuffer();
    MarkdownPreviewView *makeMarkdownPreview();

    std::shared_ptr<RecoveryBuffer> m_buffer;
    DocumentRegistry &m_registry;
    WindowApplication &m_application;
    QUuid m_windowID;
    RecoveryWindowModel &m_model;
    QString m_position;
    QString m_writingStatistics;

    PreviewSplitPane *m_split;
    QPointer<MarkdownPreviewView> m_preview;
    NativeEditorPane *m_pane;
    DocumentSafetyView *m_safety;
    QWidget *m_statusRow;
    EditorOptionsControls *m_options;
    DocumentWindowState *m_windowState;
    QLabel *m_wordCount;
    QLabel *m_positionLabel;
    QWidget *m_notice;
    QLabel *m_noticeMessage;
    QPushButton *m_retry;
    QPushButton *m_saveCopy;
    QPushButton *m_reload;
    QList<QMetaObject::Connection> m_bufferConnections;
};

} // namespace vantrel
