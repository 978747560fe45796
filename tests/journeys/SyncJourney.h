#pragma once

// What sync journeys share: the safety details of the active window and
// their "Sync Now"; a real sync server (a private PostgreSQL server on a
// Unix socket, scripts/sync-server local); and "another computer": a second
// library synced by the engine in the test process, as the program's own
// controller would sync it elsewhere.

#include "journeys/Journey.h"

#include "store/RecoveryStore.h"
#include "sync/engine/VantrelSyncEngine.h"

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel::journey {

// How long a journey lets one sync cycle take: a cycle of half a second
// on a quiet machine takes the better part of a minute when the program,
// the server and the other computer share busy processors.
inline constexpr std::chrono::seconds kCycleBound {120};

// Opens the safety details of the active window from its status button,
// once the button reads `status`.
::testing::AssertionResult openSafetyDetails(Journey &journey, const QString &status);
// Clicks "Sync Now" in the open details once no cycle runs.
::testing::AssertionResult syncNow(Journey &journey);

// A private sync server with the one user "alice", started by the
// constructor and stopped by the destructor. While it lives, PGSERVICEFILE
// names a copy of its service file (the plain "vantrel-sync" service is
// alice), which stays after a stop: the program then finds its server gone.
class LocalSyncServer
{
public:
    LocalSyncServer();
    ~LocalSyncServer();
    LocalSyncServer(const LocalSyncServer &) = delete;
    LocalSyncServer &operator=(const LocalSyncServer &) = delete;

    // Whether the server runs; the script's complaint otherwise.
    ::testing::AssertionResult running() const;
    // Stops the server; the event loop keeps turning meanwhile.
    ::testing::AssertionResult stop();

private:
    ::testing::AssertionResult script(const QStringList &arguments);

    QTemporaryDir m_folder;
    std::optional<QString> m_failure;
    bool m_running = false;
};

// Another computer of the same person: a library of its own syncing with
// the server's "vantrel-sync" service in `zone`.
class OtherComputer
{
public:
    explicit OtherComputer(const QString &zone);
    ~OtherComputer();

    // The account the server reports, as a library is bound to it.
    QString account();
    // Sync on, bound to `account` (for this library or the program's
    // library at `dataRoot`, before it starts).
    void bind(const QString &account);
    static void bind(const QString &dataRoot, const QString &account);
    // One whole cycle; "ok", or the sentence it failed with.
    QString sync();

    // The document whose stored text is `text`, if this library has it.
    std::optional<RecoveryDocument> documentWithText(const QString &text);
    // The stored text of every document this library has.
    QStringList documentTexts();
    // Stores `text` as the document's new version, as typing here would.
    void write(const RecoveryDocument &document, const QString &text);
    QStringList checkpointNames();
    // Writes an object record straight into the zone, as a faulty computer
    // could leave one: `payload` as it is, of any size.
    void putRawObject(const QString &name, const QByteArray &payload);

private:
    QTemporaryDir m_folder;
    std::shared_ptr<RecoveryStore> m_store;
    std::shared_ptr<SyncTransport> m_transport;
    std::unique_ptr<VantrelSyncEngine> m_engine;
};

} // namespace vantrel::journey
