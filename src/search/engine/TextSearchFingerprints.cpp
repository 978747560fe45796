#include "search/engine/TextSearchFingerprints.h"

#include <utility>

namespace vantrel {

namespace {

// Below this, hashing takes less than handing the bytes over.
constexpr qsizetype handedOverBytes = 1024;
// The thread is woken once files waiting for their hash hold this many
// bytes (or when the run waits for them): waking it costs a system call,
// too much to spend on every file.
constexpr qsizetype wakingBytes = 1024 * 1024;
// The bytes that files waiting for their hash may hold before the scan waits.
constexpr qsizetype queuedBytesLimit = 64 * 1024 * 1024;
// The hashed files' bytes kept for the scan to read the next files into.
constexpr size_t keptHashedBytes = 4;

} // namespace

TextSearchFingerprints::TextSearchFingerprints(
    const Fingerprint &fingerprint, const TextSearchCancellation &cancellation)
    : m_fingerprint(fingerprint)
    , m_cancellation(cancellation)
{ }

TextSearchFingerprints::~TextSearchFingerprints()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TextSearchFingerprints::add(const QByteArray &bytes, const TextSearchHitSource &source,
    TextSearchSource &target, qsizetype firstHit)
{
    std::unique_lock lock(m_mutex);
    if (bytes.size() < handedOverBytes) {
        lock.unlock();
        target.fingerprint = m_fingerprint(bytes, m_cancellation);
        return;
    }
    m_done.wait(lock, [&] { return m_unfinished == 0 || m_queuedBytes < queuedBytesLimit; });
    m_jobs.push_back({bytes, source, &target, firstHit});
    m_queuedBytes += bytes.size();
    ++m_unfinished;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { work(); });
    const bool wake = m_queuedBytes >= wakingBytes;
    lock.unlock();
    if (wake)
        m_wake.notify_one();
}

std::optional<TextSearchFingerprints::Failure> TextSearchFingerprints::finish()
{
    std::unique_lock lock(m_mutex);
    m_flushing = true;
    m_wake.notify_one();
    m_done.wait(lock, [&] { return m_unfinished == 0; });
    m_flushing = false;
    return std::exchange(m_failure, std::nullopt);
}

QByteArray TextSearchFingerprints::takeHashedBytes()
{
    const std::lock_guard lock(m_mutex);
    if (m_hashed.empty())
        return {};
    QByteArray bytes = std::move(m_hashed.back());
    m_hashed.pop_back();
    return bytes;
}

void TextSearchFingerprints::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Once woken, the thread hashes until no file waits.
        if (m_jobs.empty()) {
            m_wake.wait(lock, [&] {
                return m_stopping
                    || (!m_jobs.empty() && (m_flushing || m_queuedBytes >= wakingBytes));
            });
        }
        if (m_stopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // After a failure the later files go unhashed: their hits are
        // taken back with the failed file's.
        const bool skipped = m_failure.has_value();
        lock.unlock();
        std::exception_ptr error;
        if (!skipped) {
            try {
                job.target->fingerprint = m_fingerprint(job.bytes, m_cancellation);
            } catch (...) {
                error = std::current_exception();
            }
        }
        const qsizetype size = job.bytes.size();
        const qsizetype firstHit = job.firstHit;
        job.source = {};
        lock.lock();
        if (error && !m_failure)
            m_failure = Failure {firstHit, error};
        if (m_hashed.size() < keptHashedBytes)
            m_hashed.push_back(std::move(job.bytes));
        m_queuedBytes -= size;
        --m_unfinished;
        m_done.notify_all();
    }
}

} // namespace vantrel
