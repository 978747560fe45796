#pragma once

#include "platform/Async.h"
#include "platform/CommandResponder.h"
#include "platform/TextRange.h"
#include "text/EditorTextStorage.h"
#include "text/EditorViewState.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace vantrel {

class EditorFindBar;
struct EditorServices;
class EditorGutter;
class RecoveryBuffer;
class VantrelTextView;

// The editor of one open document inside a window: the text view, the gutter
// on its left and an optional status line below. It restores the document's
// saved view state (selection, scroll, wrapping, line numbers, folds) at its
// first layout with a width and reports every later change of that state
// through `remember`; it keeps the position and statistics texts current.
//
// States: created (nothing is remembered yet) → restoring (the saved state is
// applied; nothing is remembered) → restored (every selection, scroll, edit
// and fold change is remembered) → detached (no observers, no statistics
// client). show() with another buffer returns to created.
//
// Main thread only; only the word count of the selection leaves it.
class NativeEditorPane : public QWidget, public CommandResponder
{
    Q_OBJECT

public:
    static constexpr int gutterWidthPoints = 72;
    // Texts longer than this carry no syntax colours.
    static constexpr qsizetype largeFileLimit = 2097152;
    static constexpr qsizetype selectionLimit = 1000;
    static constexpr std::chrono::milliseconds selectionCountDelay {120};
    static constexpr qsizetype selectionChunkUnits = 16384;

    static QString gutterToolTip();
    static QString statusToolTip();

    // The default state is used when none is given; the status line is shown
    // only when `showsStatus`, for the pane's whole life. Its text view uses
    // `services`.
    NativeEditorPane(const EditorServices &services, RecoveryBuffer *buffer,
        std::optional<EditorViewState> state, bool showsStatus, QWidget *parent = nullptr);
    ~NativeEditorPane() override;

    RecoveryBuffer *document() const { return m_document; }
    VantrelTextView *editor() const { return m_editor; }
    EditorGutter *gutter() const { return m_gutter; }
    EditorFindBar *findBar() const { return m_findBar; }
    QLabel *status() const { return m_status; }
    const EditorViewState &state() const { return m_state; }
    bool isRestored() const { return m_restored; }
    bool protectsLongLines() const { return m_protectsLongLines; }
    TextRange painted() const { return m_painted; }
    const QString &lastPosition() const { return m_lastPosition; }
    const QString &lastStatistics() const { return m_lastStatistics; }
    std::optional<qsizetype> selectedWords() const { return m_selectedWords; }
    bool isCountingSelection() const { return m_selectionTask.has_value(); }

    // Told every remembered state, and the position and statistics texts
    // when they change (always from a queued call, never from inside
    // updateStatus()).
    std::function<void(const EditorViewState &)> remember;
    std::function<void(const QString &)> positionChanged;
    std::function<void(const QString &)> statisticsChanged;

    // The window record this pane belongs to: a search result opened for
    // that window is revealed here.
    void setWindowID(const std::optional<QUuid> &id) { m_windowID = id; }
    // Appends the reading time to the statistics text.
    void setShowsReadingTime(bool shows);

    using QWidget::show;
    // Switches to another buffer, reporting the old one's state once and
    // restoring `state` at the next layout; nothing happens for the buffer
    // already shown.
    void show(RecoveryBuffer *buffer, std::optional<EditorViewState> state);
    // Ends typing and composition, closes an open undo group, remembers the
    // state, leaves the statistics, stops the selection count and removes the
    // observers; with `releaseDocument` the text view lets go of the buffer.
    void detach(bool releaseDocument);

    void rememberState();
    void applyLayoutOptions();
    // Flip the state's wrapping or line numbers, apply and remember it.
    void toggleWrapping();
    void toggleLineNumbers();
    void updateStatus();
    void updateStatusNow();
    void updateStatistics();
    void paintSyntax(bool repaint = true);
    // The editing preferences' font, indentation and reading time, applied
    // to the text view and its storage.
    void applyEditorAppearance();

    // The pane's commands: wrapping, line numbers and folding.
    bool respondsToCommand(const QByteArray &selector) const override;
    bool validateCommand(const QByteArray &selector, const QAction *sender) const override;
    void performCommand(const QByteArray &selector, QAction *sender) override;
    void revealSearchSelection();
    void applyUndoSelection();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void observePreferences();
    // Gives the view the preferences' options and font; the font for the
    // storage.
    EditorFont applyEditingPreferences();
    void attach();
    void restoreSelection();
    void restoreIfReady();
    void scheduleRestore();
    void checkLongLines();
    void textDidChange();
    void afterRowsSent(const char *tag, void (NativeEditorPane::*work)());
    void rememberViewState();
    void textStorageEdited();
    void refresh();
    void cancelSelectionCount();
    QString positionAndStatus(QString *statusText) const;
    static QCoro::Task<void> runSelectionCount(QPointer<NativeEditorPane> pane, QUuid bufferID,
        qint64 generation, QList<TextRange> ranges, CancellationFlag cancellation);

    QPointer<RecoveryBuffer> m_document;
    VantrelTextView *m_editor = nullptr;
    EditorGutter *m_gutter = nullptr;
    EditorFindBar *m_findBar = nullptr;
    QLabel *m_status = nullptr;
    EditorViewState m_state;
    std::optional<QUuid> m_windowID;
    bool m_showsReadingTime = false;
    bool m_statisticsAttached = false;
    std::optional<CancellationFlag> m_selectionTask;
    qint64 m_selectionGeneration = -1;
    QList<TextRange> m_countedSelections;
    std::optional<qsizetype> m_selectedWords;
    QString m_lastStatistics;
    QString m_lastPosition;
    QList<quint64> m_observations;
    QList<QMetaObject::Connection> m_connections;
    bool m_restored = false;
    bool m_restoring = false;
    bool m_restoreQueued = false;
    qint64 m_shownGeneration = 0;
    bool m_refreshPending = false;
    // The window is yet to hear of the last position.
    bool m_positionPending = false;
    TextRange m_painted;
    bool m_protectsLongLines = false;
};

} // namespace vantrel
