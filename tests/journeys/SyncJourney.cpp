#include "journeys/SyncJourney.h"

#include "platform/Json.h"
#include "registry/DocumentRegistry.h"
#include "support/Coroutines.h"
#include "sync/transport/CloudTransport.h"
#include "sync/transport/PostgresCloudDatabase.h"
#include "syncmodel/SyncFailure.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace vantrel::journey {

::testing::AssertionResult openSafetyDetails(Journey &journey, const QString &status)
{
    // The button reads the status, with sync on followed by its detail
    // ("Stored in Vantrel · Waiting to sync"), which may change meanwhile.
    QString shown;
    QStringList texts;
    const bool clicked = journey.waitUntil(
        [&] {
            shown.clear();
            texts = journey.visibleTexts(journey.activeWindow());
            for (const QString &text : std::as_const(texts)) {
                if (text == status || text.startsWith(status + QStringLiteral(" · ")))
                    shown = text;
            }
            return !shown.isEmpty() && journey.clickButton(shown);
        },
        kCycleBound);
    if (!clicked)
        return ::testing::AssertionFailure() << "no status button read " << status.toStdString()
                                             << "; shown: " << texts.join(u'|').toStdString();
    if (!journey.waitForText(QStringLiteral("Document Safety")))
        return ::testing::AssertionFailure() << "no details";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult syncNow(Journey &journey)
{
    const QString syncNow = QStringLiteral("Sync Now");
    if (!journey.waitUntil([&] { return journey.buttonEnabled(syncNow) == true; }, kCycleBound))
        return ::testing::AssertionFailure() << "Sync Now never became enabled";
    return journey.clickButton(syncNow);
}

// ---- The server.

LocalSyncServer::LocalSyncServer()
{
    // The server's owner (postgres, when the tests run as root) keeps its data
    // in the folder: it must be able to pass through the folders above it,
    // which the test process made for itself alone.
    for (QDir folder(m_folder.path()); !folder.isRoot(); folder.cdUp()) {
        const QFileDevice::Permissions permissions = QFile::permissions(folder.path());
        if (!(permissions & QFile::ExeOther))
            QFile::setPermissions(folder.path(), permissions | QFile::ExeOther);
    }
    const ::testing::AssertionResult started = script({QStringLiteral("local"),
        m_folder.filePath(QStringLiteral("server")), QStringLiteral("alice")});
    if (!started) {
        m_failure = QString::fromStdString(started.message());
        return;
    }
    m_running = true;
    // The script removes its service file when it stops the server.
    const QString services = m_folder.filePath(QStringLiteral("pg_service.conf"));
    if (!QFile::copy(m_folder.filePath(QStringLiteral("server/pg_service.conf")), services)) {
        m_failure = QStringLiteral("the service file could not be copied");
        return;
    }
    qputenv("PGSERVICEFILE", QFile::encodeName(services));
}

LocalSyncServer::~LocalSyncServer()
{
    const ::testing::AssertionResult stopped = stop();
    EXPECT_TRUE(stopped);
    qunsetenv("PGSERVICEFILE");
}

::testing::AssertionResult LocalSyncServer::running() const
{
    if (m_failure)
        return ::testing::AssertionFailure() << m_failure->toStdString();
    if (!m_running)
        return ::testing::AssertionFailure() << "the sync server was stopped";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LocalSyncServer::stop()
{
    if (!m_running)
        return ::testing::AssertionSuccess();
    m_running = false;
    return script({QStringLiteral("stop"), m_folder.filePath(QStringLiteral("server"))});
}

::testing::AssertionResult LocalSyncServer::script(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"),
        QStringList {QStringLiteral(VANTREL_SYNC_SERVER_SCRIPT)} + arguments);
    // The program under test keeps running while the server starts or stops
    // (a loaded machine takes many seconds to make a database).
    const QDeadlineTimer deadline(std::chrono::minutes(5));
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(50);
        QCoreApplication::processEvents();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return ::testing::AssertionFailure()
            << "sync-server " << arguments.first().toStdString() << " did not finish";
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return ::testing::AssertionFailure() << "sync-server " << arguments.first().toStdString()
                                             << ": " << process.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

// ---- The other computer.

namespace {

// The other computer is as patient as a cycle may be: on busy processors a
// new server connection (a forked backend) can take longer than the
// program's own ten seconds, and a refused connection is tried again, as
// the program's next cycle would.
std::shared_ptr<PostgresCloudDatabase> patientDatabase()
{
    PostgresCloudDatabase::Options options;
    options.connectTimeoutSeconds = int(kCycleBound.count());
    return std::make_shared<PostgresCloudDatabase>(options);
}

bool triedAgain(const SyncFailure &failure)
{
    return failure.kind() == SyncFailure::Kind::busy
        || failure.kind() == SyncFailure::Kind::conflict
        || failure.kind() == SyncFailure::Kind::offline;
}

} // namespace

OtherComputer::OtherComputer(const QString &zone)
    : m_store(std::make_shared<RecoveryStore>(m_folder.path()))
    , m_transport(std::make_shared<CloudTransport>(patientDatabase(), zone))
    , m_engine(std::make_unique<VantrelSyncEngine>(m_store, m_transport))
{ }

OtherComputer::~OtherComputer()
{
    m_engine.reset();
}

QString OtherComputer::account()
{
    const QDeadlineTimer deadline(kCycleBound);
    for (;;) {
        try {
            return test::runTask(m_transport->account());
        } catch (const SyncFailure &failure) {
            if (failure.kind() != SyncFailure::Kind::offline || deadline.hasExpired())
                throw;
        }
    }
}

void OtherComputer::bind(const QString &account)
{
    SyncSettings settings;
    settings.enabled = true;
    settings.account = account;
    m_store->configureSyncTransport(settings, false);
}

void OtherComputer::bind(const QString &dataRoot, const QString &account)
{
    QDir().mkpath(dataRoot);
    RecoveryStore store(dataRoot);
    SyncSettings settings;
    settings.enabled = true;
    settings.account = account;
    store.configureSyncTransport(settings, false);
}

QString OtherComputer::sync()
{
    // What the program's controller does on the main thread, without open
    // editors: the store applies what arrived.
    const std::shared_ptr<RecoveryStore> store = m_store;
    SyncInboxApply apply = [store](bool checkpoints) -> QCoro::Task<void> {
        store->applyReceivedSync({}, checkpoints, true);
        co_return;
    };
    // While the program's own cycle holds the zone's lease this one is
    // refused as busy, a record the program saved meanwhile ends it as a
    // conflict, and a server too slow to answer makes it offline: each is
    // asked again, as the next cycle would be.
    const QDeadlineTimer deadline(kCycleBound);
    for (;;) {
        try {
            test::runTask(m_engine->runCycle(apply));
            return QStringLiteral("ok");
        } catch (const SyncFailure &failure) {
            if (!triedAgain(failure) || deadline.hasExpired())
                return failure.errorDescription();
        } catch (...) {
            return DocumentRegistry::describe(std::current_exception());
        }
    }
}

std::optional<RecoveryDocument> OtherComputer::documentWithText(const QString &text)
{
    const RecoveryStore::Lock lock = m_store->lock();
    for (const QByteArray &json : m_store->query(QStringLiteral("SELECT json FROM documents"))) {
        const auto document = decodeJsonDocument<RecoveryDocument>(json);
        if (document.head && m_store->revisionContent(document) == text)
            return document;
    }
    return std::nullopt;
}

QStringList OtherComputer::documentTexts()
{
    QStringList texts;
    const RecoveryStore::Lock lock = m_store->lock();
    for (const QByteArray &json : m_store->query(QStringLiteral("SELECT json FROM documents"))) {
        const auto document = decodeJsonDocument<RecoveryDocument>(json);
        if (document.head)
            texts.append(m_store->revisionContent(document));
    }
    return texts;
}

void OtherComputer::write(const RecoveryDocument &document, const QString &text)
{
    m_store->transaction(
        [&] { m_store->commitRevision(document, text, QDateTime::currentDateTimeUtc()); });
}

void OtherComputer::putRawObject(const QString &name, const QByteArray &payload)
{
    const QString zone = static_cast<CloudTransport &>(*m_transport).zoneName();
    CloudRecord record;
    record.zone = zone;
    record.name = name;
    record.type = kSyncRecordType.toString();
    record.kind = QStringLiteral("object");
    record.payload = payload;
    const std::shared_ptr<PostgresCloudDatabase> database = patientDatabase();
    database->saveZone(zone);
    const std::optional<CloudModifyResult> result = database->modify(zone, {record}, {});
    EXPECT_TRUE(result && result->saved.size() == 1 && !result->saved.first().error);
}

QStringList OtherComputer::checkpointNames()
{
    QStringList names;
    const RecoveryStore::Lock lock = m_store->lock();
    for (const CheckpointHeader &header : m_store->checkpointHeaders())
        names.append(header.name.value_or(QString()));
    return names;
}

} // namespace vantrel::journey
