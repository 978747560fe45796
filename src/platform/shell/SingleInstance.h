#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;

namespace vantrel {

// One running program per user and library: the first process listens on a
// local socket that only its user may open; a later one hands it its file
// arguments and leaves. A message is one line of JSON, an array of absolute
// paths; the listener answers "ok" once it has taken them, "error" for
// anything it cannot read.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `key` tells libraries apart (the data root's path).
    explicit SingleInstance(const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    const QString &serverName() const { return m_serverName; }

    // What became of a hand-over to the running program.
    enum class HandOff {
        delivered, // the running program took the paths
        noProgram, // nothing listens: no socket, or one whose owner is gone
        notAnswering, // a program listens but gave no answer in time
    };
    // Hands the paths to a running program. A program that accepted the
    // connection is busy, not gone: it is given `answerTimeout` to answer.
    HandOff handOff(const QStringList &paths,
        std::chrono::milliseconds connectTimeout = std::chrono::seconds(5),
        std::chrono::milliseconds answerTimeout = std::chrono::minutes(2)) const;
    // Hands the paths to a running program; true when it took them.
    bool sendToRunning(const QStringList &paths,
        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Starts listening, replacing a socket left by a program that died; a
    // socket whose owner still accepts connections is never replaced.
    // False when the socket cannot be made (the error is in `errorString`).
    bool listen();
    QString errorString() const { return m_error; }

    // The paths of one message, or false for a malformed one.
    static bool parseMessage(const QByteArray &line, QStringList &paths);
    static QByteArray message(const QStringList &paths);

signals:
    // Another start asked for the running program, with its file arguments.
    void activationRequested(const QStringList &paths);

private:
    void acceptConnection();

    QString m_serverName;
    QLocalServer *m_server = nullptr;
    QString m_error;
};

} // namespace vantrel
