#pragma once

#include "registry/DocumentRegistry.h"

#include "platform/Uuid.h"
#include "store/RecoveryConfiguration.h"

#include "support/Coroutines.h"
#include "support/EventLoopWait.h"
#include "support/FaultInjectionVfs.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <QThread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace vantrel::test {

// Runs a task to its end and rethrows its failure here, also when it fails
// before its first suspension (which runTask would wait for forever).
template <typename T> T runFallible(QCoro::Task<T> &&task)
{
    std::exception_ptr failure;
    auto guarded
        = [](QCoro::Task<T> inner, std::exception_ptr &error) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
            co_return std::nullopt;
        }
    };
    std::optional<T> result = runTask(guarded(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void runFallible(QCoro::Task<void> &&task)
{
    std::exception_ptr failure;
    auto guarded = [](QCoro::Task<void> inner, std::exception_ptr &error) -> QCoro::Task<bool> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        co_return true;
    };
    runTask(guarded(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
}

// A registry opened on a fresh data root.
struct OpenRegistry
{
    TemporaryDataRoot root;
    // The process's pools: no program runs in a registry test.
    WorkPools &pools = WorkPools::current();
    std::unique_ptr<DocumentRegistry> registry = std::make_unique<DocumentRegistry>(pools);

    OpenRegistry()
    {
        runTask(registry->openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
        EXPECT_TRUE(registry->ready()) << registry->error().value_or(QString()).toStdString();
    }

    // Work a test left running (follow-up stores, saves) finishes before the
    // data root goes away and before the process ends.
    ~OpenRegistry()
    {
        registry.reset();
        spinFor(std::chrono::milliseconds(20));
        pools.waitForLibraryWork();
    }

    RecoveryStore &store() { return *registry->store(); }

    // Stores a document with `text` and returns its record.
    RecoveryDocument storedDocument(const QString &text)
    {
        RecoveryDocument record;
        return commitText(store(), record, text, QDateTime::currentDateTimeUtc());
    }

    // Stores a document with `text` and lists it among the registry's headers.
    RecoveryDocument listedDocument(const QString &text)
    {
        const RecoveryDocument record = storedDocument(text);
        registry->updateHeader(record);
        return record;
    }

    // Shows the document as the selected tab of a new window and loads it, so
    // the buffer trim keeps it.
    std::shared_ptr<RecoveryBuffer> openInWindow(const QUuid &documentID)
    {
        RecoveryWindow window;
        window.documents = {documentID};
        window.selected = documentID;
        window.sessionID = registry->ensureActiveSession();
        window.normalizeTabIDs();
        registry->modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
        return runTask(registry->buffer(documentID));
    }

    qint64 revisionCount(const QUuid &documentID)
    {
        return rowCount(store(), QStringLiteral("revisions"), QStringLiteral("document_id = ?"),
            {uuidString(documentID)});
    }

    QString storedHeadText(const QUuid &documentID)
    {
        const auto lock = store().lock();
        const auto record = store().document(documentID);
        return record ? store().revisionContent(*record) : QString();
    }
};

// Fails every store commit while `failing` is set.
struct CommitFailure
{
    std::shared_ptr<std::atomic<bool>> failing = std::make_shared<std::atomic<bool>>(false);

    explicit CommitFailure(RecoveryStore &store)
    {
        store.setBeforeCommit([failing = failing] {
            if (failing->load())
                throw RecoveryError::storage(QStringLiteral("disk full"));
        });
    }
    void set(bool fail) { failing->store(fail); }
};

// A registry clock that, the first time it is read, repeats the session in
// the live library: a store step that takes its library copy as it reads the
// clock then fails its library save ("Duplicate session or window identity.").
inline std::function<QDateTime()> clockRepeatingSession(
    DocumentRegistry &registry, const QUuid &sessionID)
{
    return [registry = &registry, sessionID, done = std::make_shared<bool>(false)] {
        if (!std::exchange(*done, true)) {
            const VantrelSession copy = *registry->library().session(sessionID);
            registry->modifyLibrary(
                [&](SessionLibrary &library) { library.sessions.append(copy); });
        }
        return QDateTime::currentDateTimeUtc();
    };
}

// Fails the next sync of the fault-injecting file system: called from the
// commit hook, the COMMIT that follows fails.
inline void failNextSync()
{
    FaultInjectionVfs::instance().failAt(FaultInjectionVfs::Operation::sync, 1, SQLITE_IOERR_FSYNC);
}

// Every statement the connection begins or ends a transaction with.
struct TransactionStatements
{
    std::mutex mutex;
    QStringList statements;
    RecoveryStore &store;

    explicit TransactionStatements(RecoveryStore &s)
        : store(s)
    {
        sqlite3_trace_v2(
            store.connection(), SQLITE_TRACE_STMT,
            [](unsigned, void *context, void *, void *sql) {
                auto *log = static_cast<TransactionStatements *>(context);
                const QString statement = QString::fromUtf8(static_cast<const char *>(sql));
                const QString word = statement.trimmed().section(u' ', 0, 0).toUpper();
                if (word == u"BEGIN" || word == u"COMMIT" || word == u"ROLLBACK") {
                    const std::lock_guard guard(log->mutex);
                    log->statements.append(statement);
                }
                return 0;
            },
            this);
    }
    ~TransactionStatements() { sqlite3_trace_v2(store.connection(), 0, nullptr, nullptr); }
    QStringList taken()
    {
        const std::lock_guard guard(mutex);
        return std::exchange(statements, {});
    }
};

// Types at the end of the buffer, the way the editor's storage edits arrive.
inline void typeAtEnd(RecoveryBuffer &buffer, const QString &text)
{
    buffer.storage().replaceCharacters(TextRange {buffer.storage().length(), 0}, text);
}

// The library as stored now.
inline SessionLibrary loadStoredLibrary(RecoveryStore &store)
{
    const auto lock = store.lock();
    return store.loadLibrary().value_or(SessionLibrary {});
}

// Appends a session with the given saved windows to the live library (stored
// by the next commit) and returns its id.
inline QUuid addSession(DocumentRegistry &registry, bool open,
    std::optional<QUuid> parentID = std::nullopt, QList<RecoveryWindow> windows = {},
    std::optional<QString> name = std::nullopt)
{
    VantrelSession session;
    session.isOpen = open;
    session.parentID = parentID;
    session.name = std::move(name);
    for (RecoveryWindow &window : windows)
        window.sessionID = session.id;
    session.windows = windows;
    registry.modifyLibrary([&](SessionLibrary &library) { library.sessions.append(session); });
    if (open)
        registry.modifyWindows([&](QList<RecoveryWindow> &live) { live.append(windows); });
    return session.id;
}

// Holds every store commit in its background thread while closed, so a test
// can act on the main thread while an operation waits for the store.
struct CommitGate
{
    struct State
    {
        std::atomic<bool> open {true};
        std::atomic<int> waiting {0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit CommitGate(RecoveryStore &store)
    {
        store.setBeforeCommit([state = state] {
            ++state->waiting;
            while (!state->open.load())
                QThread::msleep(1);
            --state->waiting;
        });
    }
    void close() { state->open = false; }
    void open() { state->open = true; }
    bool holding() const { return state->waiting.load() > 0; }
};

// Holds the first store commit in its background thread until released, then
// fails it with "disk full"; later commits pass.
struct FirstCommitHeldThenFailing
{
    struct State
    {
        std::atomic<bool> released {false};
        std::atomic<int> commits {0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    explicit FirstCommitHeldThenFailing(RecoveryStore &store)
    {
        store.setBeforeCommit([state = state] {
            if (state->commits.fetch_add(1) == 0) {
                while (!state->released.load())
                    QThread::msleep(1);
                throw RecoveryError::storage(QStringLiteral("disk full"));
            }
        });
    }
    ~FirstCommitHeldThenFailing() { release(); }
    bool holding() const { return state->commits.load() == 1; }
    void release() { state->released = true; }
};

// What a failed run says: a storage error's message, or the description of
// any other failure; "(no failure)" when it succeeds.
inline QString failureMessageOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const RecoveryError &error) {
        return error.kind() == RecoveryError::Kind::storage ? error.message() : error.userMessage();
    } catch (const std::exception &error) {
        return DocumentRegistry::describe(error);
    }
    return QStringLiteral("(no failure)");
}

} // namespace vantrel::test
