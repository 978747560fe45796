#pragma once

#include "registry/DocumentRetention.h"
#include "registry/EditorChange.h"

#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "platform/TextRange.h"
#include "platform/UndoManager.h"
#include "platform/WorkPools.h"
#include "records/RecoveryDocument.h"
#include "store/TextContentImage.h"
#include "text/DocumentWritingStatistics.h"
#include "text/EditorLanguage.h"
#include "text/EditorLineIndex.h"
#include "text/EditorStructure.h"
#include "text/EditorSyntaxHighlighter.h"
#include "text/EditorTextStorage.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class TaskCompletion;

// The live, editable form of one loaded document: its text storage, undo
// history, line index, word statistics, syntax tokens and outline, and the
// state shown beside the text. Main thread only; only the syntax and
// structure computation leaves it, on a copy of the text.
//
// `generation` rises with every change of text or record that must be
// stored; the store sets `savedGeneration`. The text needs storing while the
// two differ or the record has no head revision.
class RecoveryBuffer : public QObject
{
    Q_OBJECT

public:
    static constexpr int undoLevels = 200;
    // Single-edit undo history beyond this many estimated bytes is cleared
    // when the next group starts.
    static constexpr qsizetype undoByteLimit = 16777216;
    static constexpr std::chrono::milliseconds syntaxDelay {180};

    // A loaded text made ready for a buffer where it was read, off the main
    // thread: room to grow at its end (see EditorTextStorage::
    // reserveEditingRoom) and its line index, so that attaching a long text
    // does not scan it on the main thread.
    struct PreparedText
    {
        QString text;
        EditorLineIndex lines;
    };
    static PreparedText prepareText(QString text);

    // Its checks, highlighting and copies of its text run on `pools`; it, its
    // text storage and its word count post to `notifications`. Both outlive
    // it.
    RecoveryBuffer(const RecoveryDocument &record, const QString &text,
        WorkPools &pools = WorkPools::current(),
        NotificationCenter &notifications = NotificationCenter::defaultCenter(),
        QObject *parent = nullptr);
    RecoveryBuffer(const RecoveryDocument &record, PreparedText prepared,
        WorkPools &pools = WorkPools::current(),
        NotificationCenter &notifications = NotificationCenter::defaultCenter(),
        QObject *parent = nullptr);
    ~RecoveryBuffer() override;

    const QUuid &id() const { return m_id; }
    const RecoveryDocument &record() const { return m_record; }
    // Replaces the record and runs recordChanged with the previous one.
    void setRecord(const RecoveryDocument &record);
    void recordChanged(const RecoveryDocument &previous);

    EditorTextStorage &storage() { return *m_storage; }
    const QString &text() const { return m_storage->string(); }
    UndoManager &undo() { return *m_undo; }
    DocumentWritingStatistics &writingStatistics() { return *m_writingStatistics; }
    const EditorLineIndex &lines() const { return m_lines; }

    // ---- Derived values.
    QString title();
    EditorLanguage language() const;
    bool needsStoring() const { return m_generation != m_savedGeneration || !m_record.head; }
    qint64 estimatedMemory() const;
    // The document has a file and its text differs from it, or the file
    // changed or vanished.
    bool hasFileChanges() const;

    // ---- Published state; observers get willChange() before each change.
    DocumentRetention retention() const { return m_retention; }
    void setRetention(DocumentRetention retention);
    OriginalFileAvailability originalAvailability() const { return m_originalAvailability; }
    void setOriginalAvailability(OriginalFileAvailability availability);
    bool fileMatchesSavedVersion() const { return m_fileMatchesSavedVersion; }
    void setFileMatchesSavedVersion(bool matches);
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(const std::optional<QString> &notice);
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);

    // ---- Counters and bookkeeping the registry and the store loop use.
    qint64 generation() const { return m_generation; }
    qint64 savedGeneration() const { return m_savedGeneration; }
    void setSavedGeneration(qint64 generation) { m_savedGeneration = generation; }
    // A change of the record alone that must be stored; no edit of the text.
    void noteRecordChange() { ++m_generation; }
    int originalCheckSerial = 0;
    int originalAppliedSerial = 0;
    std::optional<TextRange> lastUndoSelection;
    std::optional<QList<TextRange>> lastUndoSelections;
    struct SearchSelection
    {
        QUuid windowID;
        TextRange range;
    };
    std::optional<SearchSelection> pendingSearchSelection;
    // The registry's per-edit handler.
    std::function<void()> onEdit;
    // The pending autosave (cancelled through its flag) and the running store.
    std::optional<CancellationFlag> timer;
    std::shared_ptr<TaskCompletion> saving;
    // The stored form of the text as last copied for storing, so that the
    // next commit encodes and hashes only from the first change on; held by
    // the running store while it commits.
    std::shared_ptr<TextContentImage> storedImage;
    // The UTF-8 content hash of the text at a generation, known from storing it.
    struct TextDigest
    {
        qint64 generation;
        QString contentHash;
    };
    std::optional<TextDigest> knownDigest;
    qsizetype undoBytes() const { return m_undoBytes; }

    // ---- Record changes that must be stored.
    void setLanguage(const std::optional<EditorLanguage> &language);
    void setEncoding(RecoveryEncoding encoding);

    // ---- Naming the document (DocumentTitles.cpp).
    // The user's title, trimmed and cut to 200 characters; empty clears it.
    // Counts as an edit, also when the title stays the same.
    void setDisplayTitle(const QString &title);
    // One short description: the file and its location, or the draft's title.
    QString summaryLine() const;
    // A file name, with the language's extension, for saving to a file.
    QString suggestedFileName();

    // ---- Edits.
    // Replaces the whole text without undo, then empties the undo history.
    void replaceAllText(const QString &text);
    // The same with a text prepared where it was read: its line index is
    // taken rather than built on this thread.
    void replaceAllText(PreparedText prepared);
    // Applies the changes as one undoable step named `actionName`. A batch
    // with overlapping changes or a change past the end changes nothing and
    // returns false.
    bool applyReplacements(QList<EditorChange> changes, const QList<TextRange> &selectionsBefore,
        const QList<TextRange> &selectionsAfter, const QString &actionName);
    // The undo action an editor registers at the start of a typing group.
    void applySelectionUndo(const std::shared_ptr<EditorSelectionUndo> &selections);

    // ---- Syntax.
    const QList<EditorSyntaxToken> &tokens() const { return m_tokens; }
    const EditorStructure &structure() const { return m_structure; }
    qint64 syntaxGeneration() const { return m_syntaxGeneration; }
    qint64 structureGeneration() const { return m_structureGeneration; }
    bool isSyntaxRefreshPending() const { return m_syntaxTask.has_value(); }
    void scheduleSyntaxRefresh();
    void applyStructure(const QList<EditorSymbol> &symbols, const QList<EditorFoldRegion> &folds,
        bool limited, qint64 generation);

    // Frees what can be rebuilt before the registry drops the buffer.
    void releaseResources();
    // Counts releaseResources calls: a store that took the stored image
    // before a release must not bring it back.
    quint64 resourceReleases() const { return m_resourceReleases; }

    // Stable sort by location, equal locations keeping their order.
    static void sortReplacementsByLocation(QList<EditorChange> &changes);

    // ---- Safety towards the original file (DocumentSafety.cpp).
    // Recomputes off the main thread whether the text, encoded, is still what
    // was last saved and, with `includingFile`, reads the file to learn
    // whether it still holds that version. Never fails. A result is dropped
    // when the record meanwhile names another file or save; a file read older
    // than one already applied never overwrites it; a result computed from an
    // older text never sets `fileMatchesSavedVersion`.
    QCoro::Task<void> checkOriginalFile(bool includingFile);
    // An unshared copy of the buffer's text as it is when the task resumes,
    // for work off the main thread; none when the buffer went away. The
    // copy's memory is allocated and touched on a utility thread; the main
    // thread copies into it at most `snapshotStepUnits` per turn of the event
    // loop, so keys and paints go through between the steps. An edit meanwhile
    // shortens the copied part to what precedes the edit, which is unchanged.
    // Sharing the live text with background work instead would make a
    // keystroke meanwhile copy the whole text on the main thread, into memory
    // it must first fault in.
    // The memory is prepared on `pool`, given when the work is of higher
    // priority; else on the buffer's utility pool.
    static QCoro::Task<std::optional<QString>> textSnapshot(
        QPointer<RecoveryBuffer> buffer, QThreadPool *pool = nullptr);
    // The text from `from` on, copied as textSnapshot copies the whole text.
    struct TextSuffix
    {
        qsizetype from = 0;
        QString text;
    };
    // With `sinceLastStored`, the copy starts at the TextContentImage suffix
    // start before the first unit changed since the last copy for storing, and
    // an edit before it meanwhile moves the start back; without, at 0. With
    // `forStoring`, the text counts as unchanged once the copy is done.
    static QCoro::Task<std::optional<TextSuffix>> textSuffixSnapshot(
        QPointer<RecoveryBuffer> buffer, QThreadPool *pool, bool sinceLastStored,
        bool forStoring = true);
    // About 0.1 ms of copying.
    static constexpr qsizetype snapshotStepUnits = 262144;
    // Where the copied units of each running snapshot end so far.
    QList<qsizetype> snapshotProgress() const;
    // The one-line state of the original file.
    QString originalStatusText() const;
    // Gives the SHA-256 hex digest of the file at a path, or throws; runs on
    // a utility thread. Empty: a coordinated read of the file.
    std::function<QString(const QString &path, const CancellationFlag &cancellation)>
        originalDigestReader;

signals:
    void willChange();
    void retentionChanged();
    void originalAvailabilityChanged();
    void fileMatchesSavedVersionChanged();
    void noticeChanged();
    void errorChanged();
    void busyChanged();

private:
    void textWillReplace(TextRange range, const QString &oldText, const QString &newText);
    void textDidReplace(TextRange range, qsizetype newLength);
    // The file no longer matches its saved version: observers hear of it
    // once a keystroke's pixels are sent.
    void markFileChanged();
    void undoReplacement(qsizetype location, qsizetype newLength, const QString &oldText);
    void recordEdit();
    void startSyntaxRefresh();
    void cancelSyntaxRefresh();
    static QCoro::Task<void> runSyntaxRefresh(
        QPointer<RecoveryBuffer> buffer, CancellationFlag cancellation);

    WorkPools &m_pools;
    NotificationCenter &m_notifications;
    QUuid m_id;
    RecoveryDocument m_record;
    std::unique_ptr<EditorTextStorage> m_storage;
    std::unique_ptr<UndoManager> m_undo;
    std::unique_ptr<DocumentWritingStatistics> m_writingStatistics;
    struct CachedTitle
    {
        qint64 generation;
        EditorLanguage language;
        QString value;
    };
    std::optional<CachedTitle> m_cachedAutomaticTitle;
    EditorLineIndex m_lines;
    // The prepared index of a whole-text replacement under way.
    std::optional<EditorLineIndex> m_replacingLines;
    DocumentRetention m_retention = DocumentRetention::pending;
    OriginalFileAvailability m_originalAvailability = OriginalFileAvailability::checking;
    bool m_fileMatchesSavedVersion = false;
    std::optional<QString> m_notice;
    std::optional<QString> m_error;
    bool m_busy = false;
    qint64 m_generation = 0;
    qint64 m_savedGeneration = 0;
    bool m_recordingUndo = true;
    qsizetype m_undoBytes = 0;
    quint64 m_resourceReleases = 0;
    std::optional<CancellationFlag> m_syntaxTask;
    // The refresh is still waiting for the text to be quiet.
    bool m_syntaxWaiting = false;
    // Since the last edit that asked for a refresh.
    QElapsedTimer m_sinceSyntaxEdit;
    QList<EditorSyntaxToken> m_tokens;
    EditorStructure m_structure;
    qint64 m_structureGeneration = -1;
    qint64 m_syntaxGeneration = -1;

    // Cancelled when the buffer goes away, ending the waits of its file checks.
    CancellationFlag m_originalChecks;
    // The copied ends of the running snapshots, each owned by its task.
    QList<qsizetype *> m_snapshotCopies;
    // The first unit changed since the last copy for storing.
    qsizetype m_unstoredFrom = 0;
};

} // namespace vantrel
