/*
 * Builds on the open registry fixture to put windows of stored documents into the live list, find
 * them again by id, and record when store commits begin.
 */
#pragma once

#include "RegistryTestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <mutex>

namespace vantrel::test {

// Stored documents shown as tabs of one window record, the last selected.
inline RecoveryWindow windowWithDocuments(OpenRegistry &open, int count)
{
    RecoveryWindow window;
    for (int i = 0; i < count; ++i) {
        const RecoveryDocument record = open.storedDocument(QStringLiteral("text %1").arg(i));
        open.registry->updateHeader(record);
        window.documents.append(record.id);
    }
    // With a count of 3 the document holding "text 2" is selected; with 0 the window has no tabs
    // and no selection.
    window.selected
        = window.documents.isEmpty() ? std::nullopt : std::optional<QUuid>(window.documents.last());
    window.sessionID = open.registry->ensureActiveSession();
    // Runs once the documents are in place and before the append, so the live window and the
    // returned copy carry the same tab ids.
    window.normalizeTabIDs();
    open.registry->modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
    return window;
}

// Null when no live window has the id. Look it up again after modifyWindows, which can move the
// list's elements.
inline const RecoveryWindow *liveWindow(const DocumentRegistry &registry, const QUuid &id)
{
    for (const RecoveryWindow &window : registry.windows()) {
        if (window.id == id)
            return &window;
    }
    return nullptr;
}

// Counts store commits and when they happened, in milliseconds from creation.
struct CommitClock
{
    struct State
    {
        std::mutex mutex;
        QElapsedTimer timer;
        QList<qint64> times;
    };
    // Shared with the commit hook, which may still run after this object is gone.
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit CommitClock(RecoveryStore &store)
    {
        state->timer.start();
        // Runs before the commit, so one that then fails is counted too.
        store.setBeforeCommit([state = state] {
            const std::lock_guard guard(state->mutex);
            state->times.append(state->timer.elapsed());
        });
    }
    QList<qint64> times() const
    {
        const std::lock_guard guard(state->mutex);
        return state->times;
    }
    qint64 now() const { return state->timer.elapsed(); }
};

// An editor state told apart from others by its selection start.
inline EditorViewState editorStateAt(qint64 location)
{
    EditorViewState state;
    state.location = location;
    return state;
}

} // namespace vantrel::test
