#pragma once

#include "sidebar/model/ProjectDirectoryPage.h"

#include "platform/Async.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vantrel {

inline constexpr QStringView kTooManyOpenFoldersText
    = u"Close another folder before expanding more.";
inline constexpr QStringView kTooManyLoadedEntriesText
    = u"Close another folder to browse more, or use Quick Open.";

// The folder trees of one library sidebar: which folders are open (project
// roots and subfolders, by path), the loaded level of each, a message for
// each folder that cannot be shown, and the listings in flight. Three limits
// keep the trees small: 128 open folders, 1000 entries per level and 10000
// loaded entries in all. Levels are read off the main thread on a small pool
// of their own, so that a hung mount holds up neither searches nor storing;
// everything else runs on the main thread.
//
// A listing that ends after its folder was closed or reloaded, or after the
// browser went away, changes nothing.
class ProjectBrowser : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMostOpenFolders = 128;
    static constexpr int kPageLimit = 1000;
    static constexpr qsizetype kMostLoadedEntries = 10000;

    // Reads one level of a folder; throws what the listing throws.
    using Lister = std::function<QCoro::Task<ProjectDirectoryPage>(QString path)>;

    explicit ProjectBrowser(QObject *parent = nullptr);
    explicit ProjectBrowser(Lister lister, QObject *parent = nullptr);
    ~ProjectBrowser() override;

    const QHash<QString, ProjectDirectoryPage> &pages() const { return m_pages; }
    const QHash<QString, QString> &errors() const { return m_errors; }
    const QSet<QString> &expanded() const { return m_expanded; }
    bool isLoading(const QString &path) const { return m_loads.contains(path); }
    // The entries of every stored page.
    qsizetype loadedEntryCount() const;

    // Opens a closed folder (refused while 128 are open) or closes an open one.
    void toggle(const QString &path);
    // (Re)reads one level; the page shown so far stays until the new one
    // replaces it.
    void load(const QString &path);
    // Closes the folder and every open folder under it, dropping their
    // pages, messages and listings.
    void collapse(const QString &path);
    // Replaces the open folders with the first 128 saved paths in code-point
    // order; nothing is read until a listing asks.
    void restoreExpanded(const QSet<QString> &saved);

signals:
    void pagesChanged();
    void errorsChanged();
    void expandedChanged();

private:
    struct Load
    {
        quint64 serial = 0;
        CancellationFlag cancelled;
    };
    static QCoro::Task<void> runLoad(
        QPointer<ProjectBrowser> self, QString path, Load load, Lister lister);
    void finishLoad(const QString &path, const Load &load, ProjectDirectoryPage page);
    void failLoad(const QString &path, const Load &load, const QString &message);
    // Forgets the load if it is still the folder's newest.
    void forgetLoad(const QString &path, const Load &load);
    void cancelLoad(const QString &path);
    void setError(const QString &path, const QString &message);

    Lister m_lister;
    QHash<QString, ProjectDirectoryPage> m_pages;
    QHash<QString, QString> m_errors;
    QSet<QString> m_expanded;
    QHash<QString, Load> m_loads;
    quint64 m_nextSerial = 1;
};

} // namespace vantrel
