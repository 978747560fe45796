#pragma once

#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchHit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vantrel {

// The fingerprints of a run's project files with hits, taken on a thread of
// its own while the run reads and matches the next files: hashing a file
// costs about as much as scanning it. Each job fills in the fingerprint of
// one file's hit source, which the file's hits share and which nothing reads
// before `finish` has returned: a report leaves its run, published or
// returned, only after that. Small files are hashed at once, where handing
// them over would cost more than hashing them; the thread is woken once
// enough bytes wait, or when the run waits for them.
class TextSearchFingerprints
{
public:
    using Fingerprint
        = std::function<QString(QByteArrayView bytes, const TextSearchCancellation &cancellation)>;

    // Jobs run `fingerprint` with `cancellation`; both outlive this object.
    TextSearchFingerprints(
        const Fingerprint &fingerprint, const TextSearchCancellation &cancellation);
    // Drops the jobs not started and waits for the one running.
    ~TextSearchFingerprints();
    TextSearchFingerprints(const TextSearchFingerprints &) = delete;
    TextSearchFingerprints &operator=(const TextSearchFingerprints &) = delete;

    // Sets the fingerprint of `bytes` into `target`, the source that `source`
    // holds and no one else reads until `finish`; the file's hits begin at
    // `firstHit` of the run's hits. Throws what the fingerprint throws when
    // it hashes at once; otherwise waits while the files not yet hashed hold
    // too many bytes.
    void add(const QByteArray &bytes, const TextSearchHitSource &source, TextSearchSource &target,
        qsizetype firstHit);

    // A job that failed: the first hit of its file (this file's and later
    // files' sources may lack fingerprints) and the failure (a stop).
    struct Failure
    {
        qsizetype firstHit = 0;
        std::exception_ptr error;
    };
    // Waits for every job added so far; the first failure, once.
    std::optional<Failure> finish();

    // The bytes of a file hashed already, whose room the next file may be
    // read into; empty when none is at hand.
    QByteArray takeHashedBytes();

private:
    struct Job
    {
        QByteArray bytes;
        TextSearchHitSource source;
        TextSearchSource *target = nullptr;
        qsizetype firstHit = 0;
    };
    void work();

    const Fingerprint &m_fingerprint;
    const TextSearchCancellation &m_cancellation;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a job came, or the end
    std::condition_variable m_done; // a job ended
    std::deque<Job> m_jobs;
    qsizetype m_unfinished = 0; // queued and running
    qsizetype m_queuedBytes = 0;
    bool m_stopping = false;
    bool m_flushing = false; // `finish` waits
    std::optional<Failure> m_failure;
    std::vector<QByteArray> m_hashed; // the last few files' bytes, hashed
    std::thread m_thread;
};

} // namespace vantrel
