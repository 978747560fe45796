/*
 * Picks the reminder line from an open note's buffer, a background read of the store, or the
 * registry's title. Registry changes go through keyMayHaveChanged(), which starts load() when the
 * key differs from the last one, while text edits restart a timer that ends in
 * refreshFromBuffer(). Both paths store their result through setLoaded(), and line() uses it only
 * while its key still equals loadKey(). Registry changes start no load before start(); the timer's
 * refresh does not wait for it.
 */
#include "window/model/ReturnNoteReminderModel.h"

#include "registry/RecoveryBuffer.h"
#include "registry/RegistryNotifications.h"
#include "registry/ReturnNoteText.h"

#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "store/RecoveryStore.h"
#include "text/EditorTextStorage.h"

#include <QPointer>

#include <algorithm>

namespace vantrel {

ReturnNoteReminderModel::ReturnNoteReminderModel(
    DocumentRegistry &registry, QUuid sessionID, LineLoader loadLine, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_sessionID(sessionID)
    , m_loadLine(std::move(loadLine))
{
    m_refreshTimer.setSingleShot(true);
    // Never before the pause is over: a coarse timer may fire early.
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    m_refreshTimer.setInterval(refreshDelay);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refreshFromBuffer(); });
    // Each change restarts the single-shot timer: edits at 0 and 100 ms give one refresh, at 250
    // ms.
    registry.notifications().addObserver(
        RegistryNotification::textSearchChanged,
        [this](const Notification &) { m_refreshTimer.start(); }, &m_registry, this);

    // The signal goes out even when the key stays the same, because a renamed note changes the
    // title that line() may fall back on.
    const auto changed = [this] {
        keyMayHaveChanged();
        emit lineChanged();
    };
    connect(&registry, &DocumentRegistry::libraryChanged, this, changed);
    connect(&registry, &DocumentRegistry::headersChanged, this, changed);
    connect(&registry, &DocumentRegistry::readyChanged, this, changed);
}

ReturnNoteReminderModel::~ReturnNoteReminderModel()
{
    m_task.cancel();
}

std::optional<RecoveryDocument> ReturnNoteReminderModel::noteDocument() const
{
    const VantrelSession *session = m_registry.library().session(m_sessionID);
    if (!session || !session->returnNoteID)
        return std::nullopt;
    for (const RecoveryDocument &header : m_registry.headers()) {
        if (header.id == *session->returnNoteID && !header.deleted)
            return header;
    }
    return std::nullopt;
}

QString ReturnNoteReminderModel::loadKey() const
{
    // Without a live note the key is "missing:new"; a note that has no head yet gives its id
    // followed by ":new".
    const std::optional<RecoveryDocument> note = noteDocument();
    const QString id = note ? uuidString(note->id) : QStringLiteral("missing");
    const QString head = note && note->head ? uuidString(*note->head) : QStringLiteral("new");
    return id + QLatin1Char(':') + head;
}

QString ReturnNoteReminderModel::line() const
{
    if (m_loaded && m_loaded->key == loadKey())
        return m_loaded->text;
    return m_registry.returnNoteTitle(m_sessionID)
        .value_or(QStringLiteral("Return note unavailable"));
}

void ReturnNoteReminderModel::start()
{
    if (std::exchange(m_started, true))
        return;
    keyMayHaveChanged();
}

void ReturnNoteReminderModel::keyMayHaveChanged()
{
    if (!m_started)
        return;
    const QString key = loadKey();
    if (m_taskKey == key)
        return;
    // Set before the load and kept whatever its outcome, so a failed read is not tried again until
    // the key changes or reload() is called.
    m_taskKey = key;
    m_task.cancel();
    // The new load needs a flag of its own: with the cancelled one it would drop its own result.
    m_task = CancellationFlag();
    load(QPointer(this), m_task);
}

QCoro::Task<void> ReturnNoteReminderModel::reload()
{
    return load(QPointer(this), m_task);
}

// Static, with a guarded pointer instead of `this`, because the coroutine can still be waiting for
// the store when the model is destroyed.
QCoro::Task<void> ReturnNoteReminderModel::load(
    QPointer<ReturnNoteReminderModel> self, CancellationFlag cancellation)
{
    const QString key = self->loadKey();
    const std::optional<RecoveryDocument> note = self->noteDocument();
    if (!note)
        co_return;
    // An open note is read from its buffer, never from the store.
    if (const std::optional<QString> open = self->bufferLine(note->id)) {
        self->setLoaded(key, *open);
        co_return;
    }
    std::shared_ptr<RecoveryStore> store = self->m_registry.store();
    if (!store)
        co_return;
    // The work owns all it uses (store, header and loader), since it runs on another thread and
    // may outlast the model.
    auto work = [store, note = *note, loadLine = self->m_loadLine]() -> std::optional<QString> {
        const auto lock = store->lock();
        try {
            return loadLine(*store, note);
        } catch (...) {
            // A failed read shows the title; nothing is reported.
            return std::nullopt;
        }
    };
    auto loading = runInBackground(self->m_registry.pools().utility(), std::move(work));
    const std::optional<QString> stored = co_await std::move(loading);
    // Must come first after the wait: every later step reads the model.
    if (!self)
        co_return;
    // The key is compared as well as the flag, because it may have moved on without a
    // cancellation, as when reload() is used before start().
    if (cancellation.isCancelled() || self->loadKey() != key) {
        emit self->loadFinished(false);
        co_return;
    }
    // The note may have been opened meanwhile: its buffer is newer.
    self->setLoaded(key, self->bufferLine(note->id).value_or(stored.value_or(note->title)));
    emit self->loadFinished(true);
}

void ReturnNoteReminderModel::refreshFromBuffer()
{
    if (const std::optional<RecoveryDocument> note = noteDocument()) {
        if (const std::optional<QString> open = bufferLine(note->id))
            setLoaded(loadKey(), *open);
    }
    emit refreshedFromBuffer();
}

// Reads only the beginning of the storage: the whole text would close the
// storage's gap, moving a long note on every refresh. Typing past that
// beginning leaves the line as it was, so it is made again only when what
// was read differs.
std::optional<QString> ReturnNoteReminderModel::bufferLine(const QUuid &documentID) const
{
    const std::shared_ptr<RecoveryBuffer> buffer = m_registry.loadedBuffer(documentID);
    if (!buffer)
        return std::nullopt;
    const EditorTextStorage &storage = buffer->storage();
    const qsizetype reach = std::min(storage.length(), bufferReach);
    QString beginning = storage.mid(0, reach);
    // Part of what is compared below: a text of exactly 4160 units and a longer one share the same
    // beginning, yet may give different lines.
    const bool truncated = storage.length() > reach;
    if (!m_bufferRead || m_bufferRead->documentID != documentID
        || m_bufferRead->truncated != truncated || m_bufferRead->beginning != beginning) {
        QString line = returnNoteReminderLine(beginning, truncated);
        m_bufferRead = BufferRead {documentID, std::move(beginning), truncated, std::move(line)};
    }
    return m_bufferRead->line;
}

void ReturnNoteReminderModel::setLoaded(const QString &key, const QString &text)
{
    // A refresh that finds the same line for the same key emits nothing, so typing further down a
    // long note does not disturb the view.
    if (m_loaded && m_loaded->key == key && m_loaded->text == text)
        return;
    m_loaded = Loaded {key, text};
    emit lineChanged();
}

} // namespace vantrel
