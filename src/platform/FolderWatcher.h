#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

class QSocketNotifier;

namespace vantrel {

// Reports changes anywhere under one folder: recursive inotify, one watch per
// folder, folders that appear later included. Every batch of events becomes
// at most one call of `changed` on the thread that created the watcher (the
// main thread), paced like a file-system event stream with a latency: the
// first change after a quiet period is reported at once, later ones are
// gathered and reported `latency` after the previous report, so reports are
// always at least `latency` apart. The kinds and paths of the events are not
// passed on.
//
// Folders named ".git" are not watched: the folder scanner never lists
// anything inside them. A folder that cannot be watched when it appears (the
// kernel's watch limit reached, no permission) is skipped; the event that
// showed it is still reported, so its owner looks again. Once destroyed,
// nothing more is reported, pending reports included.
class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    // inotify_add_watch, replaceable by tests to play a full watch table.
    using AddWatch = std::function<int(int fd, const QByteArray &path, std::uint32_t mask)>;

    // Null when inotify refuses: no instance left, `folder` missing or not a
    // folder, or the folders already there cannot all be watched (the watch
    // limit), which would leave changes unreported.
    static std::unique_ptr<FolderWatcher> create(const QString &folder,
        std::chrono::milliseconds latency, std::function<void()> changed, AddWatch addWatch = {});
    ~FolderWatcher() override;

    // The number of folders watched now.
    qsizetype watchedFolders() const { return qsizetype(m_paths.size()); }

private:
    FolderWatcher(int fd, std::chrono::milliseconds latency, std::function<void()> changed,
        AddWatch addWatch);
    enum class Walk {
        initial, // the root when the watcher is made
        appeared, // a folder that appeared under a watched one
        rescan, // the root again, after events were lost
    };
    // Watches `folder` and the folders below it. False only for the initial
    // walk, when the root or, for lack of room, any folder cannot be watched.
    bool watchTree(const QByteArray &folder, Walk walk);
    void readEvents();
    void noteChange();
    void deliver();

    int m_fd;
    std::chrono::milliseconds m_latency;
    std::function<void()> m_changed;
    AddWatch m_addWatch;
    QByteArray m_root;
    std::unordered_map<int, QByteArray> m_paths; // watch descriptor → folder
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_pending; // the gathered report, when one is due
    QElapsedTimer m_sinceReport; // invalid before the first report
};

} // namespace vantrel
