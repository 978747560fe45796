#include "platform/FolderWatcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Whatever changes what a listing or a file's content would be. Reads
// (IN_ACCESS, IN_OPEN, IN_CLOSE_NOWRITE) are left out: the search reads the
// files it watches.
constexpr std::uint32_t changeEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

bool isSkippedFolder(const char *name)
{
    return qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0 || qstrcmp(name, ".git") == 0;
}

// Whether the entry `name` of `folder` is a folder itself (not a link to one).
bool isSubfolder(const QByteArray &folder, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat status;
    const QByteArray path = folder + '/' + entry->d_name;
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QString &folder,
    std::chrono::milliseconds latency, std::function<void()> changed, AddWatch addWatch)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (!addWatch)
        addWatch = [](int descriptor, const QByteArray &path, std::uint32_t mask) {
            return ::inotify_add_watch(descriptor, path.constData(), mask);
        };
    std::unique_ptr<FolderWatcher> watcher(
        new FolderWatcher(fd, latency, std::move(changed), std::move(addWatch)));
    QByteArray root = QFile::encodeName(folder);
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    watcher->m_root = root;
    if (root.isEmpty() || !watcher->watchTree(root, Walk::initial))
        return nullptr;
    watcher->m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, watcher.get());
    connect(watcher->m_notifier, &QSocketNotifier::activated, watcher.get(),
        &FolderWatcher::readEvents);
    return watcher;
}

FolderWatcher::FolderWatcher(
    int fd, std::chrono::milliseconds latency, std::function<void()> changed, AddWatch addWatch)
    : m_fd(fd)
    , m_latency(latency)
    , m_changed(std::move(changed))
    , m_addWatch(std::move(addWatch))
{
    m_pending.setSingleShot(true);
    m_pending.setTimerType(Qt::PreciseTimer);
    connect(&m_pending, &QTimer::timeout, this, &FolderWatcher::noteChange);
}

FolderWatcher::~FolderWatcher()
{
    // The notifier goes before its descriptor closes.
    delete m_notifier;
    ::close(m_fd);
}

bool FolderWatcher::watchTree(const QByteArray &folder, Walk walk)
{
    std::vector<QByteArray> stack {folder};
    bool first = true;
    while (!stack.empty()) {
        const QByteArray path = std::move(stack.back());
        stack.pop_back();
        // The root may be a link to a folder; below it, links are not
        // followed, as the scanner does not follow them either.
        const bool isRoot = first && walk != Walk::appeared;
        first = false;
        const std::uint32_t mask = changeEvents | IN_ONLYDIR | (isRoot ? 0 : IN_DONT_FOLLOW);
        const int wd = m_addWatch(m_fd, path, mask);
        if (wd < 0) {
            // When folders already there cannot be watched, changes in them
            // would go unreported; folders that vanished or cannot be read
            // meanwhile hold nothing the scanner lists.
            if (walk == Walk::initial && (isRoot || errno == ENOSPC || errno == ENOMEM))
                return false;
            continue;
        }
        // Watching a folder again (a rescan, a folder moved within the tree)
        // gives its existing descriptor, whose path is brought up to date.
        m_paths[wd] = path;
        DIR *listing = ::opendir(path.constData());
        if (!listing)
            continue;
        while (const dirent *entry = ::readdir(listing)) {
            if (!isSkippedFolder(entry->d_name) && isSubfolder(path, entry))
                stack.push_back(path + '/' + entry->d_name);
        }
        ::closedir(listing);
    }
    return true;
}

void FolderWatcher::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    bool any = false;
    bool overflowed = false;
    std::vector<QByteArray> appeared;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        for (ssize_t offset = 0; offset < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                overflowed = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                m_paths.erase(event->wd);
                continue;
            }
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))
                && event->len > 0 && !isSkippedFolder(event->name)) {
                const auto folder = m_paths.find(event->wd);
                if (folder != m_paths.end())
                    appeared.push_back(folder->second + '/' + event->name);
            }
        }
    }
    // Files may have been made inside a new folder before its watch was in
    // place; the report that follows makes the owner look at them anyway.
    for (const QByteArray &folder : appeared)
        watchTree(folder, Walk::appeared);
    // Events were lost, folders that appeared among them too.
    if (overflowed)
        watchTree(m_root, Walk::rescan);
    if (any)
        noteChange();
}

void FolderWatcher::noteChange()
{
    if (m_pending.isActive())
        return; // the gathered report is already due
    const qint64 since = m_sinceReport.isValid() ? m_sinceReport.elapsed() : m_latency.count();
    if (since < m_latency.count()) {
        m_pending.start(std::chrono::milliseconds(m_latency.count() - since));
        return;
    }
    m_sinceReport.start();
    // Queued, so the owner may destroy the watcher from its closure, and a
    // watcher destroyed first drops the report with it.
    QMetaObject::invokeMethod(this, &FolderWatcher::deliver, Qt::QueuedConnection);
}

void FolderWatcher::deliver()
{
    // A copy: the closure may destroy this watcher and with it m_changed.
    const std::function<void()> changed = m_changed;
    if (changed)
        changed();
}

} // namespace vantrel
