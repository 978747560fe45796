#include "platform/shell/SingleInstance.h"

#include "platform/Sha256.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace vantrel {

namespace {

// A message larger than this is not a list of paths.
constexpr qint64 kMessageLimit = 1024 * 1024;

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
    , m_serverName(QStringLiteral("vantrel-%1-%2").arg(::getuid()).arg(sha256Hex(key).left(16)))
{ }

SingleInstance::~SingleInstance() = default;

QByteArray SingleInstance::message(const QStringList &paths)
{
    return QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact) + '\n';
}

bool SingleInstance::parseMessage(const QByteArray &line, QStringList &paths)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    QStringList parsed;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString() || !value.toString().startsWith(u'/'))
            return false;
        parsed.append(value.toString());
    }
    paths = parsed;
    return true;
}

bool SingleInstance::sendToRunning(
    const QStringList &paths, std::chrono::milliseconds timeout) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    const int ms = int(timeout.count());
    if (!socket.waitForConnected(ms))
        return false;
    socket.write(message(paths));
    if (!socket.waitForBytesWritten(ms))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ms))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    }
    if (m_server->listen(m_serverName))
        return true;
    // A socket file without a listener is what a killed program leaves.
    QLocalServer::removeServer(m_serverName);
    if (m_server->listen(m_serverName))
        return true;
    m_error = m_server->errorString();
    return false;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMessageLimit) {
                    socket->write("error\n");
                    socket->disconnectFromServer();
                }
                return;
            }
            QStringList paths;
            const bool ok = parseMessage(socket->readLine(kMessageLimit), paths);
            socket->write(ok ? "ok\n" : "error\n");
            socket->flush();
            socket->disconnectFromServer();
            if (ok)
                emit activationRequested(paths);
        });
    }
}

} // namespace vantrel
