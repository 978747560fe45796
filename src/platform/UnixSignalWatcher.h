#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace vantrel {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread. The
// handler only writes the signal number into a pipe (the one thing that is
// safe in a handler); a socket notifier reads it in the event loop, so the
// quit that follows runs like any other main-thread work. One instance per
// process.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace vantrel
