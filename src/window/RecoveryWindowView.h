#pragma once

#include "platform/Async.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "window/RecoveryLibraryView.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QEvent;
class QFrame;
class QLabel;
class QStackedWidget;

namespace vantrel {

class DocumentRegistry;
class EmptyWindowView;
class FileImportStatusView;
class GettingStartedInvitation;
class LibrarySplitPane;
class RecoveryBuffer;
class RecoveryEditorView;
class RecoveryTabBar;
class RecoveryWindowModel;
class SessionReturnNoteBar;
struct RecoveryWindow;
class WindowApplication;

// The whole content of a document window: the library split with the library
// on the left and the content column (tab bar, invitation, main area, error
// line) on the right. It is recomputed from the registry's and the window
// model's published state and keeps one value of its own: the last buffer its
// buffer task obtained, which keeps the previous document on screen
// (disabled) while the next one loads.
class RecoveryWindowView : public QWidget
{
    Q_OBJECT

public:
    // What the main area shows, in the order the choice is made.
    enum class MainArea { editor, background, opening, empty };

    RecoveryWindowView(DocumentRegistry &registry, RecoveryWindowModel &model,
        WindowApplication &application, QWidget *parent = nullptr);
    ~RecoveryWindowView() override;

    // The window's record: the registry's first with the model's id.
    const RecoveryWindow *window() const;
    static const RecoveryWindow *findRecord(const DocumentRegistry &registry, const QUuid &id);
    // The buffer shown: none while the editor is hidden; the selected
    // document's loaded buffer; else the last one the buffer task obtained.
    std::shared_ptr<RecoveryBuffer> buffer() const;
    const std::shared_ptr<RecoveryBuffer> &lastLoadedBuffer() const { return m_buffer; }
    MainArea mainArea() const { return m_mainArea; }

    // The library side's view (the view takes it over); until one is set the
    // window shows no library side.
    void setLibraryView(QWidget *library);

    LibrarySplitPane *librarySplit() const { return m_split; }
    RecoveryTabBar *tabBar() const { return m_tabBar; }
    // The import banner while an import into this window is shown, else none.
    FileImportStatusView *importBanner() const { return m_importBanner; }
    // The document library sheet while the model asks for it, else none.
    RecoveryLibraryView *librarySheet() const { return m_librarySheet; }
    // The Quick Open sheet while the model asks for it, else none.
    QDialog *quickOpenSheet() const { return m_quickOpenSheet; }
    // The publication workflow sheet while the model asks for it, else none.
    QDialog *publicationSheet() const { return m_publicationSheet; }
    // The editor pane while the main area shows a document, else none.
    RecoveryEditorView *editorView() const { return m_editor; }
    // The return-note bar while the window's record belongs to a session.
    SessionReturnNoteBar *returnNoteBar() const { return m_returnNoteBar; }
    // Keys typed while the content could not take them, waiting for the text.
    qsizetype heldKeyCount() const { return qsizetype(m_heldKeys.size()); }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the text of the shown document can take typing right now.
    bool contentTakesKeys(const std::shared_ptr<RecoveryBuffer> &shown, bool enabled) const;
    void holdKeys();
    // Whether the held keys went to the text (which then has the focus).
    bool releaseHeldKeys();
    void settleHeldKeys();
    void setHoldingKeys(bool holding);
    // The menu item whose shortcut the key combination is, if any.
    QAction *menuItemFor(const QKeyEvent &key) const;
    // Runs a held key combination as it would have run when typed: the
    // widget takes it if it wants it, else the enabled menu item it is the
    // shortcut of. False when neither did.
    bool runHeldShortcut(QWidget *receiver, const QKeyEvent &key);
    QWidget *textView() const;
    void refresh();
    void refreshImportBanner();
    void refreshReturnNoteBar(const RecoveryWindow *record);
    void refreshLibrarySheet();
    void refreshQuickOpenSheet();
    // Hands the content search Quick Open left behind to the search window.
    void runPendingContentSearch();
    // Presents or dismisses the publication sheet; once it is gone, hands
    // the action it left pending to the application.
    void refreshPublicationSheet();
    void refreshBufferTask();
    void showEditor(const std::shared_ptr<RecoveryBuffer> &buffer, bool selected);
    void removeEditor();
    static QCoro::Task<void> loadSelectedBuffer(
        QPointer<RecoveryWindowView> view, CancellationFlag cancellation);

    DocumentRegistry &m_registry;
    RecoveryWindowModel &m_model;
    WindowApplication &m_application;

    LibrarySplitPane *m_split;
    QPointer<QWidget> m_library;
    QWidget *m_content;
    RecoveryTabBar *m_tabBar;
    SessionReturnNoteBar *m_returnNoteBar = nullptr;
    GettingStartedInvitation *m_invitation;
    QFrame *m_invitationDivider;
    FileImportStatusView *m_importBanner = nullptr;
    QFrame *m_importDivider;
    QPointer<RecoveryLibraryView> m_librarySheet;
    QPointer<QDialog> m_quickOpenSheet;
    QPointer<QDialog> m_publicationSheet;
    QStackedWidget *m_mainStack;
    RecoveryEditorView *m_editor = nullptr;
    QWidget *m_background;
    QWidget *m_opening;
    EmptyWindowView *m_empty;
    QLabel *m_errorLine;
    MainArea m_mainArea = MainArea::empty;

    // While the content cannot take keys (a library change runs, or the
    // selected document is still opening) the view itself keeps the focus and
    // holds what is typed; the text gets the focus and the keys, in order,
    // as soon as it can take them. A wait that ends without a text drops them.
    // The shortcuts of menu items on the text ("followsTyping": Save, the
    // editing commands) are held with them and run in their place; the menu
    // does not refuse those while the view's "holdsKeys" property is set.
    bool m_holdingKeys = false;
    // Whether the last refresh found the content waiting (see refresh).
    bool m_waiting = false;
    QPointer<QWidget> m_focusBeforeHolding;
    std::vector<std::unique_ptr<QEvent>> m_heldKeys;
    QPointer<QWidget> m_watchedTextView;

    // The window's record as the last refresh read it (none without one): a
    // change of the other windows' records leaves this view as it is, so that
    // a move of one window among a hundred refreshes one view, not a hundred.
    // Kept without the tab identities and editor states, which the view does
    // not show: a copy of them would share them with the live record, and
    // each batch of files opening into the window would then copy every tab
    // identity of the window to add its own.
    std::optional<std::optional<RecoveryWindow>> m_refreshedRecord;
    static std::optional<RecoveryWindow> keptRecord(const RecoveryWindow *record);
    // The selected document's header and loaded buffer as the last refresh
    // read them: while they and the record stay, a text loading, stored or
    // renamed concerns the tabs at most.
    std::optional<RecoveryDocument> m_refreshedHeader;
    std::weak_ptr<RecoveryBuffer> m_refreshedBuffer;
    bool showsSameText() const;

    std::shared_ptr<RecoveryBuffer> m_buffer;
    std::optional<QString> m_bufferTaskKey;
    std::optional<CancellationFlag> m_bufferTask;
};

} // namespace vantrel
