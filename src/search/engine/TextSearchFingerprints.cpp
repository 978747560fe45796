#include "search/engine/TextSearchFingerprints.h"

#include <utility>

namespace vantrel {

namespace {

// Below this, hashing takes less than waking the thread would.
constexpr qsizetype handedOverBytes = 4096;
// The bytes that files waiting for their hash may hold before the scan waits.
constexpr qsizetype queuedBytesLimit = 64 * 1024 * 1024;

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
    lock.unlock();
    m_wake.notify_one();
}

std::optional<TextSearchFingerprints::Failure> TextSearchFingerprints::finish()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_unfinished == 0; });
    return std::exchange(m_failure, std::nullopt);
}

void TextSearchFingerprints::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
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
        job = {};
        lock.lock();
        if (error && !m_failure)
            m_failure = Failure {firstHit, error};
        m_queuedBytes -= size;
        --m_unfinished;
        m_done.notify_all();
    }
}

} // namespace vantrel
