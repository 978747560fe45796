#pragma once

#include "platform/Async.h"
#include "registry/DocumentRegistry.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel {

class RecoveryStore;
struct RecoveryDocument;

// The reminder line of a session's return note, kept up to date while the
// note changes: the line of a note open in a buffer is taken from its text
// (unsaved typing included, without reading the store), a closed note's from
// the beginning of its stored head, read off the main thread. Until a line
// for the current note and revision is there, the note's title stands in.
// Main thread only.
class ReturnNoteReminderModel : public QObject
{
    Q_OBJECT

public:
    // Reads the line of the note's stored head; runs off the main thread
    // with the store's lock held.
    using LineLoader = std::function<QString(RecoveryStore &, const RecoveryDocument &)>;
    // A burst of edits gives one refresh from the buffer, this long after
    // the last.
    static constexpr std::chrono::milliseconds refreshDelay {150};
    // How much of an open note's text the line is taken from: the units the
    // line can show and room to finish a character cut there.
    static constexpr qsizetype bufferReach = 4096 + 64;

    ReturnNoteReminderModel(DocumentRegistry &registry, QUuid sessionID,
        LineLoader loadLine = &DocumentRegistry::loadReturnNoteLine, QObject *parent = nullptr);
    ~ReturnNoteReminderModel() override;

    const QUuid &sessionID() const { return m_sessionID; }
    // The note's live header: none without the session, its link or a live
    // document.
    std::optional<RecoveryDocument> noteDocument() const;
    // What the shown line belongs to: the note's id (or "missing") and its
    // head revision (or "new"). A new stored revision, another note or a note
    // that goes away gives a new key.
    QString loadKey() const;
    // The loaded line while it belongs to the current key; else the note's
    // title, or "Return note unavailable" without a link.
    QString line() const;

    struct Loaded
    {
        QString key;
        QString text;
    };
    // The last line loaded and its key; only ever replaced.
    const std::optional<Loaded> &loaded() const { return m_loaded; }

    // Starts keeping the line loaded: a load now and again, the running one
    // cancelled, whenever the key changes. The view calls it when it is
    // first shown; until the model goes, it keeps going.
    void start();
    // One load for the current key. A load that comes back after it was
    // cancelled or after the key changed changes nothing; a failed read
    // shows the note's title.
    QCoro::Task<void> reload();
    // Takes the line from the note's buffer when the note is open; else
    // nothing.
    void refreshFromBuffer();

signals:
    // The line may read differently.
    void lineChanged();
    // A store read came back: `applied` when its line was taken, false when
    // it was dropped.
    void loadFinished(bool applied);
    // refreshFromBuffer ran after a pause in the editing.
    void refreshedFromBuffer();

private:
    static QCoro::Task<void> load(
        QPointer<ReturnNoteReminderModel> self, CancellationFlag cancellation);
    void keyMayHaveChanged();
    // The line of the note's open buffer, or none when it is not open.
    std::optional<QString> bufferLine(const QUuid &documentID) const;
    void setLoaded(const QString &key, const QString &text);

    DocumentRegistry &m_registry;
    const QUuid m_sessionID;
    const LineLoader m_loadLine;
    std::optional<Loaded> m_loaded;
    // The last beginning read from a buffer and the line it gave.
    struct BufferRead
    {
        QUuid documentID;
        QString beginning;
        bool truncated = false;
        QString line;
    };
    mutable std::optional<BufferRead> m_bufferRead;
    bool m_started = false;
    std::optional<QString> m_taskKey;
    CancellationFlag m_task;
    QTimer m_refreshTimer;
};

} // namespace vantrel
