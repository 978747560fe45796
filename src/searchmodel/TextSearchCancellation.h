#pragma once

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace vantrel {

// A child process that a search run started (the folder scanner's file
// lister), as far as stopping the run needs to see it.
class TextSearchProcess
{
public:
    virtual ~TextSearchProcess() = default;
    virtual bool isRunning() const = 0;
    // Asks the process to end; must not block and may be called from any thread.
    virtual void terminate() = 0;
};

// The stop token of one search run, shared (through shared_ptr) by the
// controller that creates it, the service's queued work, the engine, the
// matcher and the folder scanner.
//
// `m_lock` orders setting `m_stopped` with registering `m_process`, and guards
// nothing else; no call leaves this object while it is held, so stopping can
// never deadlock with a scanner that is registering its process. The flag
// itself is read without the lock: a run checks it at every match.
class TextSearchCancellation
{
public:
    TextSearchCancellation() = default;
    TextSearchCancellation(const TextSearchCancellation &) = delete;
    TextSearchCancellation &operator=(const TextSearchCancellation &) = delete;

    // Sets the flag (once; it is never reset), then terminates a registered
    // process that still runs, after the lock is released. Harmless twice.
    void stop();

    bool isStopped() const;
    // Throws TextSearchCancelled once the run is stopped.
    void throwIfStopped() const;

    // Registers the run's child process and returns whether the run is already
    // stopped, in which case the caller terminates the child itself.
    bool setProcess(std::shared_ptr<TextSearchProcess> process);
    void clearProcess();

    // The lower-case hexadecimal SHA-256 of `bytes`, checking for a stop
    // before, between 1 MiB chunks and after hashing. Throws
    // TextSearchCancelled instead of returning a digest once stopped.
    QString fingerprint(QByteArrayView bytes) const;

private:
    mutable std::mutex m_lock;
    std::atomic<bool> m_stopped = false;
    std::shared_ptr<TextSearchProcess> m_process;
};

} // namespace vantrel
