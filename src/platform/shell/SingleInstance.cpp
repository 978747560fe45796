/*
 * Passes file paths between two processes over a local socket whose name both derive from the user
 * id and the key. The sending side connects, writes one line and blocks until a line comes back or
 * time runs out. The listening side is driven by signals: it buffers until a whole line is there,
 * parses it, answers, closes the connection and only then announces the paths. Both sides share
 * the message format through message and parseMessage.
 */
#include "platform/shell/SingleInstance.h"

#include "platform/Sha256.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include <algorithm>

namespace vantrel {

namespace {

// A message larger than this is not a list of paths.
constexpr qint64 kMessageLimit = 1024 * 1024;

} // namespace

// Only 16 characters of the hash go into the name, so its length does not grow with the key.
SingleInstance::SingleInstance(const QString &key, QObject *parent)
    : QObject(parent)
    , m_serverName(QStringLiteral("vantrel-%1-%2").arg(::getuid()).arg(sha256Hex(key).left(16)))
{ }

SingleInstance::~SingleInstance() = default;

QByteArray SingleInstance::message(const QStringList &paths)
{
    // Compact JSON escapes line breaks inside strings, so the final newline is the only one and
    // marks the end of the message.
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
    // Assigned only after every entry has passed, so a rejected message leaves the caller's list
    // untouched. An empty array is valid and gives an empty list.
    paths = parsed;
    return true;
}

SingleInstance::HandOff SingleInstance::handOff(const QStringList &paths,
    std::chrono::milliseconds connectTimeout, std::chrono::milliseconds answerTimeout) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(int(connectTimeout.count())))
        return HandOff::noProgram;
    QElapsedTimer elapsed;
    elapsed.start();
    // Writing and reading share one time budget. The floor of 1 ms matters because Qt's wait
    // functions take -1 as no timeout at all: 5000 allowed and 5200 elapsed would otherwise give
    // -200.
    const auto remaining
        = [&] { return int(std::max<qint64>(1, answerTimeout.count() - elapsed.elapsed())); };
    socket.write(message(paths));
    while (socket.bytesToWrite() > 0) {
        // A failed wait on a socket that is still connected means the time ran out; otherwise the
        // other end has gone.
        if (!socket.waitForBytesWritten(remaining()))
            return socket.state() == QLocalSocket::ConnectedState ? HandOff::notAnswering
                                                                  : HandOff::noProgram;
    }
    while (!socket.canReadLine()) {
        if (socket.waitForReadyRead(remaining()))
            continue;
        // The connection closed without an answer: the program ended.
        if (socket.state() != QLocalSocket::ConnectedState)
            return HandOff::noProgram;
        // A wait can fail before the whole budget is used, so the loop gives up only once the time
        // has really passed.
        if (elapsed.elapsed() >= answerTimeout.count())
            return HandOff::notAnswering;
    }
    return socket.readLine().trimmed() == "ok" ? HandOff::delivered : HandOff::notAnswering;
}

bool SingleInstance::sendToRunning(
    const QStringList &paths, std::chrono::milliseconds timeout) const
{
    return handOff(paths, timeout, timeout) == HandOff::delivered;
}

bool SingleInstance::listen()
{
    // A repeated call reuses the server, so newConnection stays connected just once.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    }
    // A socket whose owner still accepts connections belongs to a running
    // program, busy or not: it stays (listening with access options would
    // silently put a new socket in its place). Only one left by a program
    // that died, which nobody accepts on, is replaced.
    QLocalSocket probe;
    probe.connectToServer(m_serverName);
    if (probe.waitForConnected(1000)) {
        // The probe sends no line, so the running program sees a connection come and go without an
        // activation.
        probe.abort();
        m_error = QStringLiteral("Another Vantrel is running on this library.");
        return false;
    }
    if (m_server->listen(m_serverName))
        return true;
    // Reached only after the probe found nobody accepting, so the name may be cleared for a second
    // try.
    QLocalServer::removeServer(m_serverName);
    if (m_server->listen(m_serverName))
        return true;
    m_error = m_server->errorString();
    return false;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Pending sockets are children of the server and would otherwise pile up until it is
        // destroyed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in pieces; an unfinished one stays in the socket's buffer until
            // the next readyRead, up to the limit.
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
            // Pushes the answer out before the signal's handlers run, so the waiting sender does
            // not depend on how long they take.
            socket->flush();
            socket->disconnectFromServer();
            if (ok)
                emit activationRequested(paths);
        });
    }
}

} // namespace vantrel
