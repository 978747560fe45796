/*
 * Wraps SQLite's default VFS so that tests can make writes and syncs fail, or act out a power
 * loss. SQLite calls the callbacks here, which ask the one shared FaultInjectionVfs object whether
 * to fail and otherwise forward to the wrapped file. Before a write or truncate of a named file
 * goes through, the old bytes and file size are saved as an undo record; a sync or delete of that
 * path discards its records. After a crash, settleCrash works through the remaining records
 * directly on the closed files. The armed faults, counters and records sit behind one mutex.
 */
#include "support/FaultInjectionVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace vantrel::test {

namespace {

// A file of the wrapping VFS: its own header, then the wrapped VFS's file.
struct FaultFile
{
    // Must stay the first member: SQLite only knows a sqlite3_file pointer, and the callbacks cast
    // it back to FaultFile.
    sqlite3_file base;
    // Points just behind this struct, into the same block of szOsFile bytes that SQLite allocates.
    sqlite3_file *real;
    // Own copy from sqlite3_mprintf, freed in faultClose. Null for a file opened without a name,
    // whose writes are then not recorded.
    char *path;
};

sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

FaultInjectionVfs &vfs()
{
    return FaultInjectionVfs::instance();
}

sqlite3_file *realFile(sqlite3_file *file)
{
    return reinterpret_cast<FaultFile *>(file)->real;
}

int faultClose(sqlite3_file *file)
{
    auto *own = reinterpret_cast<FaultFile *>(file);
    const int result = own->real->pMethods ? own->real->pMethods->xClose(own->real) : SQLITE_OK;
    sqlite3_free(own->path);
    own->path = nullptr;
    return result;
}

// Reads fail after a crash but do not advance the counters, so a fault position counts only
// writes, truncates and syncs.
int faultRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    if (vfs().crashed())
        return SQLITE_IOERR_READ;
    return realFile(file)->pMethods->xRead(realFile(file), buffer, amount, offset);
}

// The fault check comes first: a write that is made to fail neither touches the file nor leaves an
// undo record.
int faultWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    auto *own = reinterpret_cast<FaultFile *>(file);
    if (const int error = vfs().beforeIo(FaultInjectionVfs::Operation::write))
        return error;
    sqlite3_file *real = own->real;
    if (own->path) {
        // Remember what the region held, so that a simulated crash can undo it.
        FaultInjectionVfs::UnsyncedWrite write;
        write.path = own->path;
        write.offset = offset;
        write.length = amount;
        sqlite3_int64 size = 0;
        real->pMethods->xFileSize(real, &size);
        write.previousSize = size;
        // Only bytes that existed before can be saved. With a size of 4096, writing 200 bytes at
        // offset 4000 saves 96; a write starting at or past the end saves none.
        const qint64 available = std::clamp<qint64>(size - offset, 0, amount);
        if (available > 0) {
            write.previous.resize(available);
            real->pMethods->xRead(real, write.previous.data(), int(available), offset);
        }
        vfs().recordWrite(std::move(write));
    }
    return real->pMethods->xWrite(real, buffer, amount, offset);
}

int faultTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    auto *own = reinterpret_cast<FaultFile *>(file);
    // A truncate counts as a write, so the write error that a crash yields is translated into its
    // truncate counterpart. Other codes, such as SQLITE_FULL, pass unchanged.
    if (const int error = vfs().beforeIo(FaultInjectionVfs::Operation::write))
        return error == SQLITE_IOERR_WRITE ? SQLITE_IOERR_TRUNCATE : error;
    sqlite3_file *real = own->real;
    if (own->path) {
        FaultInjectionVfs::UnsyncedWrite write;
        write.path = own->path;
        sqlite3_int64 current = 0;
        real->pMethods->xFileSize(real, &current);
        write.offset = size;
        // Length 0 marks the record as a truncate: restoreRegion then always resets the file size,
        // and garbleRegion skips it.
        write.length = 0;
        write.previousSize = current;
        if (current > size) {
            write.previous.resize(current - size);
            real->pMethods->xRead(real, write.previous.data(), int(current - size), size);
        }
        vfs().recordWrite(std::move(write));
    }
    return real->pMethods->xTruncate(real, size);
}

int faultSync(sqlite3_file *file, int flags)
{
    auto *own = reinterpret_cast<FaultFile *>(file);
    if (const int error = vfs().beforeIo(FaultInjectionVfs::Operation::sync))
        return error;
    // The disk itself is never asked: what a sync makes durable is what a
    // simulated crash keeps, and skipping fsync keeps long fault loops fast.
    (void)flags;
    const int result = SQLITE_OK;
    // A sync settles only the writes of its own file; records of other paths, such as a journal
    // beside the database, stay open to loss.
    if (own->path)
        vfs().forgetUnsynced(own->path);
    return result;
}

int faultFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (vfs().crashed())
        return SQLITE_IOERR_FSTAT;
    return realFile(file)->pMethods->xFileSize(realFile(file), size);
}

// Locking is forwarded even after a crash, so connections can still release their locks and close.
int faultLock(sqlite3_file *file, int level)
{
    return realFile(file)->pMethods->xLock(realFile(file), level);
}

int faultUnlock(sqlite3_file *file, int level)
{
    return realFile(file)->pMethods->xUnlock(realFile(file), level);
}

int faultCheckReservedLock(sqlite3_file *file, int *result)
{
    return realFile(file)->pMethods->xCheckReservedLock(realFile(file), result);
}

int faultFileControl(sqlite3_file *file, int op, void *argument)
{
    return realFile(file)->pMethods->xFileControl(realFile(file), op, argument);
}

int faultSectorSize(sqlite3_file *file)
{
    return realFile(file)->pMethods->xSectorSize(realFile(file));
}

int faultDeviceCharacteristics(sqlite3_file *file)
{
    return realFile(file)->pMethods->xDeviceCharacteristics(realFile(file));
}

int faultShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **memory)
{
    return realFile(file)->pMethods->xShmMap(realFile(file), page, size, extend, memory);
}

int faultShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return realFile(file)->pMethods->xShmLock(realFile(file), offset, n, flags);
}

void faultShmBarrier(sqlite3_file *file)
{
    realFile(file)->pMethods->xShmBarrier(realFile(file));
}

int faultShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return realFile(file)->pMethods->xShmUnmap(realFile(file), deleteFlag);
}

int faultFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **pointer)
{
    // No memory-mapped reads: every read goes through xRead.
    (void)file;
    (void)offset;
    (void)amount;
    *pointer = nullptr;
    return SQLITE_OK;
}

int faultUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *pointer)
{
    (void)file;
    (void)offset;
    (void)pointer;
    return SQLITE_OK;
}

int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *own = reinterpret_cast<FaultFile *>(file);
    // The wrapped VFS's file object starts right after the header; registerVfs makes szOsFile
    // large enough for both.
    own->real = reinterpret_cast<sqlite3_file *>(own + 1);
    own->path = nullptr;
    own->base.pMethods = nullptr;
    const int result = g_real->xOpen(g_real, name, own->real, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even if the open failed. Mirroring the wrapped
    // file's state here gets it closed and the path freed in exactly those cases.
    if (own->real->pMethods) {
        own->base.pMethods = &g_methods;
        if (name)
            own->path = sqlite3_mprintf("%s", name);
    }
    return result;
}

// After a crash the file stays, so a rollback journal survives for the next open to find.
// Otherwise its records go first, or settling a later crash could write old bytes into a new file
// of the same name.
int faultDelete(sqlite3_vfs *, const char *name, int syncFolder)
{
    if (vfs().deletesBlocked())
        return SQLITE_IOERR_DELETE;
    vfs().forgetUnsynced(QByteArray(name));
    return g_real->xDelete(g_real, name, syncFolder);
}

int faultAccess(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return g_real->xAccess(g_real, name, flags, result);
}

int faultFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_real->xFullPathname(g_real, name, size, out);
}

void registerVfs()
{
    g_real = sqlite3_vfs_find(nullptr);
    // Copying the default VFS keeps its other callbacks, such as randomness, sleep and time,
    // working unchanged.
    g_vfs = *g_real;
    // Version 3 adds the system call overrides, which are not offered here.
    g_vfs.iVersion = std::min(g_real->iVersion, 2);
    g_vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
    g_vfs.zName = "vantrel-fault";
    g_vfs.pNext = nullptr;
    g_vfs.xOpen = faultOpen;
    g_vfs.xDelete = faultDelete;
    g_vfs.xAccess = faultAccess;
    g_vfs.xFullPathname = faultFullPathname;

    std::memset(&g_methods, 0, sizeof g_methods);
    g_methods.iVersion = 3;
    g_methods.xClose = faultClose;
    g_methods.xRead = faultRead;
    g_methods.xWrite = faultWrite;
    g_methods.xTruncate = faultTruncate;
    g_methods.xSync = faultSync;
    g_methods.xFileSize = faultFileSize;
    g_methods.xLock = faultLock;
    g_methods.xUnlock = faultUnlock;
    g_methods.xCheckReservedLock = faultCheckReservedLock;
    g_methods.xFileControl = faultFileControl;
    g_methods.xSectorSize = faultSectorSize;
    g_methods.xDeviceCharacteristics = faultDeviceCharacteristics;
    g_methods.xShmMap = faultShmMap;
    g_methods.xShmLock = faultShmLock;
    g_methods.xShmBarrier = faultShmBarrier;
    g_methods.xShmUnmap = faultShmUnmap;
    g_methods.xFetch = faultFetch;
    g_methods.xUnfetch = faultUnfetch;
    sqlite3_vfs_register(&g_vfs, 0);
}

// Writes bytes back into a closed file with plain POSIX calls.
void restoreRegion(const FaultInjectionVfs::UnsyncedWrite &write)
{
    // Without O_CREAT, a file that no longer exists is skipped rather than created again.
    const int fd = ::open(write.path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!write.previous.isEmpty())
        (void)::pwrite(fd, write.previous.constData(), size_t(write.previous.size()), write.offset);
    // The size is reset only if the write grew the file or the record is a truncate. A 4096-byte
    // write at offset 4096 of a 4096-byte file gives 4096 < 8192, so the file is cut back to 4096.
    if (write.previousSize < write.offset + write.length || write.length == 0)
        (void)::ftruncate(fd, write.previousSize);
    ::close(fd);
}

// Overwrites the write's whole region, including any part that lay past the old end, and leaves
// the file size otherwise alone.
void garbleRegion(const FaultInjectionVfs::UnsyncedWrite &write, std::mt19937 &random)
{
    if (write.length == 0)
        return;
    const int fd = ::open(write.path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    QByteArray noise(write.length, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(random() & 0xff);
    (void)::pwrite(fd, noise.constData(), size_t(noise.size()), write.offset);
    ::close(fd);
}

} // namespace

FaultInjectionVfs &FaultInjectionVfs::instance()
{
    // The static initializer registers the VFS exactly once, even with several threads. The object
    // is never deleted, so connections closed late in process exit still find it.
    static FaultInjectionVfs *shared = [] {
        registerVfs();
        return new FaultInjectionVfs();
    }();
    return *shared;
}

QString FaultInjectionVfs::name()
{
    instance();
    return QStringLiteral("vantrel-fault");
}

void FaultInjectionVfs::makeDefault(bool isDefault)
{
    // g_real is null until the first registration, so this must come first. Registering a known
    // VFS again only changes which one is the default.
    instance();
    sqlite3_vfs_register(isDefault ? &g_vfs : g_real, 1);
}

void FaultInjectionVfs::reset()
{
    const std::lock_guard locked(m_mutex);
    m_counts[0] = m_counts[1] = 0;
    m_failAt = 0;
    m_errorCode = 0;
    m_persistent = false;
    m_crashAt = 0;
    m_ioCalls = 0;
    m_fired = false;
    m_crashed = false;
    m_unsynced.clear();
}

// Counting restarts, so n = 1 means the next such call, and n = 0 arms nothing. A crash point set
// earlier stays armed, with its count restarted too.
void FaultInjectionVfs::failAt(Operation operation, qint64 n, int errorCode, bool persistent)
{
    const std::lock_guard locked(m_mutex);
    m_counts[0] = m_counts[1] = 0;
    m_ioCalls = 0;
    m_failOperation = operation;
    m_failAt = n;
    m_errorCode = errorCode;
    m_persistent = persistent;
    m_fired = false;
}

// Unlike failAt, this clears the other kind of fault, so only the crash can fire.
void FaultInjectionVfs::crashAt(qint64 n)
{
    const std::lock_guard locked(m_mutex);
    m_counts[0] = m_counts[1] = 0;
    m_ioCalls = 0;
    m_failAt = 0;
    m_crashAt = n;
    m_fired = false;
}

// A crash that has already happened stays in force until reset or settleCrash.
void FaultInjectionVfs::disarm()
{
    const std::lock_guard locked(m_mutex);
    m_failAt = 0;
    m_crashAt = 0;
}

qint64 FaultInjectionVfs::count(Operation operation) const
{
    const std::lock_guard locked(m_mutex);
    return m_counts[int(operation)];
}

bool FaultInjectionVfs::fired() const
{
    const std::lock_guard locked(m_mutex);
    return m_fired;
}

bool FaultInjectionVfs::crashed() const
{
    const std::lock_guard locked(m_mutex);
    return m_crashed;
}

bool FaultInjectionVfs::deletesBlocked() const
{
    // Takes no lock here, because crashed() locks the mutex and it is not recursive.
    return crashed();
}

// Calls after a crash are refused before they are counted. With crashAt(3), the sequence write,
// write, sync crashes at the sync and returns SQLITE_IOERR_FSYNC. With failAt(write, 3,
// SQLITE_FULL), syncs in between do not matter: the third write fails, and the fourth passes
// unless the fault is persistent.
int FaultInjectionVfs::beforeIo(Operation operation)
{
    const std::lock_guard locked(m_mutex);
    if (m_crashed)
        return operation == Operation::write ? SQLITE_IOERR_WRITE : SQLITE_IOERR_FSYNC;
    const qint64 count = ++m_counts[int(operation)];
    const qint64 calls = ++m_ioCalls;
    if (m_crashAt > 0 && calls == m_crashAt) {
        m_crashed = true;
        m_fired = true;
        return operation == Operation::write ? SQLITE_IOERR_WRITE : SQLITE_IOERR_FSYNC;
    }
    if (m_failAt > 0 && operation == m_failOperation
        && (count == m_failAt || (m_persistent && count > m_failAt))) {
        m_fired = true;
        return m_errorCode;
    }
    return 0;
}

// Records are appended in the order of the writes, which settleCrash relies on to undo them
// backwards.
void FaultInjectionVfs::recordWrite(UnsyncedWrite write)
{
    const std::lock_guard locked(m_mutex);
    m_unsynced.append(std::move(write));
}

void FaultInjectionVfs::forgetUnsynced(const QByteArray &path)
{
    const std::lock_guard locked(m_mutex);
    m_unsynced.removeIf([&](const UnsyncedWrite &write) { return write.path == path; });
}

// Call it only when the connections are closed, since it changes the files behind SQLite's back.
// The records are taken out under the lock and the files changed after it is released. The
// counters and fired() keep their values.
int FaultInjectionVfs::settleCrash(CrashLoss loss, quint32 seed)
{
    QList<UnsyncedWrite> writes;
    {
        const std::lock_guard locked(m_mutex);
        writes = std::move(m_unsynced);
        m_unsynced.clear();
        m_crashed = false;
        m_crashAt = 0;
        m_failAt = 0;
    }
    // The same seed with the same list of writes makes the same choices, so a failing case can be
    // repeated.
    std::mt19937 random(seed);
    int lost = 0;
    // Newest first, so that undoing a write restores what the one before it left.
    for (qsizetype i = writes.size() - 1; i >= 0; --i) {
        const UnsyncedWrite &write = writes[i];
        switch (loss) {
        case CrashLoss::dropped:
            restoreRegion(write);
            ++lost;
            break;
        case CrashLoss::reordered:
            if (random() % 2 == 0) {
                restoreRegion(write);
                ++lost;
            }
            break;
        case CrashLoss::garbled:
            if (random() % 2 == 0) {
                garbleRegion(write, random);
                ++lost;
            }
            break;
        }
    }
    return lost;
}

} // namespace vantrel::test
