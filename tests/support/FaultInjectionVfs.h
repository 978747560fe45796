#pragma once

// A test-only SQLite VFS that wraps the default one and misbehaves on demand:
// it fails the Nth write or sync (once, or that one and every later one), and
// it can simulate a power loss, after which the writes not yet synced are
// dropped, landed in part and out of order, or garbled.
//
// Open a store on it with `RecoveryStore(root, FaultInjectionVfs::name())`.
// The VFS keeps process-wide state; tests that use it run in their own
// process (CTest runs every case separately) and call `reset()` first.

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>

namespace vantrel::test {

class FaultInjectionVfs
{
public:
    enum class Operation { write, sync };
    // What happens to the writes a file had not synced when the power fails.
    enum class CrashLoss {
        // None of them reached the disk.
        dropped,
        // A random subset reached it, in any order.
        reordered,
        // Some reached it as random bytes.
        garbled,
    };

    // The registered VFS (registered on first use, never as the default).
    static FaultInjectionVfs &instance();
    static QString name();
    // Makes it SQLite's default VFS (every connection the code under test
    // opens by path goes through it), or gives the default back.
    static void makeDefault(bool isDefault);

    // Disarms every fault, forgets the counts and the unsynced writes and
    // ends a simulated crash.
    void reset();

    // The `n`th (1-based) call of `operation` after this call fails with
    // `errorCode` (an SQLite extended result code such as SQLITE_FULL or
    // SQLITE_IOERR_FSYNC); with `persistent`, every later one fails as well.
    void failAt(Operation operation, qint64 n, int errorCode, bool persistent = false);
    // The power fails at the `n`th write or sync (counting both): that call
    // and every later I/O call fail with SQLITE_IOERR, and no file is
    // deleted any more. Call `settleCrash` once every connection is closed.
    void crashAt(qint64 n);
    // Stops faults from firing (the counts go on).
    void disarm();

    // Calls of each operation since the last reset or arming.
    qint64 count(Operation operation) const;
    // Whether an armed fault or crash has fired.
    bool fired() const;
    bool crashed() const;

    // Applies the crash to the files on disk: each write not synced before
    // the crash is undone, kept or garbled as `loss` says, decided by
    // `seed`. Returns how many writes were undone or garbled. Ends the
    // simulated crash.
    int settleCrash(CrashLoss loss, quint32 seed);

    // ---- Used by the VFS's own callbacks.
    struct UnsyncedWrite
    {
        QByteArray path;
        qint64 offset = 0;
        qint64 length = 0;
        // The bytes the region held before the write, and the file size then.
        QByteArray previous;
        qint64 previousSize = 0;
    };
    // Returns the error code the call must fail with, or 0.
    int beforeIo(Operation operation);
    bool deletesBlocked() const;
    void recordWrite(UnsyncedWrite write);
    void forgetUnsynced(const QByteArray &path);

private:
    FaultInjectionVfs() = default;

    mutable std::mutex m_mutex;
    qint64 m_counts[2] = {0, 0};
    Operation m_failOperation = Operation::write;
    qint64 m_failAt = 0;
    int m_errorCode = 0;
    bool m_persistent = false;
    qint64 m_crashAt = 0;
    qint64 m_ioCalls = 0;
    bool m_fired = false;
    bool m_crashed = false;
    QList<UnsyncedWrite> m_unsynced;
};

} // namespace vantrel::test
