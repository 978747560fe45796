/*
 * Lets one thread stop a search run that others are working on. stop sets a flag that running code
 * polls through throwIfStopped, then ends the registered child process if it still runs.
 */
#include "searchmodel/TextSearchCancellation.h"

#include "platform/Sha256.h"
#include "searchmodel/TextSearchError.h"

namespace vantrel {

namespace {

constexpr qsizetype fingerprintChunk = 1024 * 1024;

} // namespace

void TextSearchCancellation::stop()
{
    std::shared_ptr<TextSearchProcess> process;
    {
        const std::lock_guard guard(m_lock);
        m_stopped = true;
        // The copied pointer keeps the process object alive after unlocking, even if clearProcess
        // runs meanwhile.
        process = m_process;
    }
    if (process && process->isRunning())
        process->terminate();
}

bool TextSearchCancellation::isStopped() const
{
    return m_stopped.load(std::memory_order_acquire);
}

void TextSearchCancellation::throwIfStopped() const
{
    if (isStopped())
        throw TextSearchCancelled();
}

// If stop locks first, this returns true; if this locks first, stop finds the process. Either way
// one side knows to end the child.
bool TextSearchCancellation::setProcess(std::shared_ptr<TextSearchProcess> process)
{
    const std::lock_guard guard(m_lock);
    m_process = std::move(process);
    return m_stopped;
}

void TextSearchCancellation::clearProcess()
{
    // Declared before the guard because locals are destroyed in reverse order.
    std::shared_ptr<TextSearchProcess> released;
    const std::lock_guard guard(m_lock);
    // Destroyed after the lock is released, in case the process's destructor
    // does more than free memory.
    released.swap(m_process);
}

QString TextSearchCancellation::fingerprint(QByteArrayView bytes) const
{
    throwIfStopped();
    if (bytes.size() <= fingerprintChunk) {
        QString digest = sha256Hex(bytes);
        throwIfStopped();
        return digest;
    }
    Sha256 hasher;
    // For 2.5 MiB this hashes 1, 1 and 0.5 MiB; std::min keeps the last slice within the bytes.
    for (qsizetype offset = 0; offset < bytes.size(); offset += fingerprintChunk) {
        throwIfStopped();
        hasher.update(bytes.sliced(offset, std::min(fingerprintChunk, bytes.size() - offset)));
    }
    QString digest = hexString(hasher.finalize());
    throwIfStopped();
    return digest;
}

} // namespace vantrel
