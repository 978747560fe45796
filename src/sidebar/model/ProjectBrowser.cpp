/*
 * Keeps the set of open project folders and, by path, their pages, errors and running listings.
 * Opening a folder calls load, which starts a listing on a small thread pool; runLoad waits for it
 * and passes the outcome to finishLoad or failLoad, which store it only if the load was not
 * cancelled and the folder is still open. Each load carries a serial and a cancellation flag, so
 * that an older listing cannot disturb a newer one for the same path.
 */
#include "sidebar/model/ProjectBrowser.h"

#include "platform/CodePointOrder.h"
#include "platform/VantrelError.h"

#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <optional>

namespace vantrel {

namespace {

// Listings wait on their own threads: a folder on a hung mount blocks one of
// them, never the pools that store text or run searches. Never destroyed, so
// that a listing stuck in the kernel does not hold up the program's end.
QThreadPool *listingPool()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("Vantrel.projectListing"));
        // At most two listings run at once; further ones queue until a thread is free.
        made->setMaxThreadCount(2);
        return made;
    }();
    return pool;
}

QCoro::Task<ProjectDirectoryPage> listOnPool(QString path)
{
    auto work = [path] { return loadDirectoryPage(path, ProjectBrowser::kPageLimit); };
    return runInBackground(listingPool(), std::move(work));
}

bool isAtOrUnder(const QString &candidate, const QString &path)
{
    // The slash test keeps siblings apart: "/a/bc" starts with "/a/b", but its next character is
    // "c", so it is not under it.
    return candidate == path
        || (candidate.size() > path.size() && candidate.startsWith(path)
            && candidate.at(path.size()) == QLatin1Char('/'));
}

} // namespace

ProjectBrowser::ProjectBrowser(QObject *parent)
    : ProjectBrowser(Lister(listOnPool), parent)
{ }

ProjectBrowser::ProjectBrowser(Lister lister, QObject *parent)
    : QObject(parent)
    , m_lister(std::move(lister))
{ }

ProjectBrowser::~ProjectBrowser()
{
    for (const Load &load : std::as_const(m_loads))
        load.cancelled.cancel();
}

qsizetype ProjectBrowser::loadedEntryCount() const
{
    qsizetype total = 0;
    for (const ProjectDirectoryPage &page : m_pages)
        total += page.entries.size();
    return total;
}

void ProjectBrowser::toggle(const QString &path)
{
    if (m_expanded.contains(path)) {
        collapse(path);
        return;
    }
    if (m_expanded.size() >= kMostOpenFolders) {
        // The folder stays closed, and its message stays until a later load of the same path
        // clears it.
        setError(path, kTooManyOpenFoldersText.toString());
        return;
    }
    m_expanded.insert(path);
    emit expandedChanged();
    load(path);
}

void ProjectBrowser::collapse(const QString &path)
{
    bool pagesDropped = false;
    bool errorsDropped = false;
    // Loops over a copy, since the loop removes from m_expanded; the copy's size also tells
    // afterwards whether anything closed.
    const QSet<QString> open = m_expanded;
    for (const QString &folder : open) {
        if (!isAtOrUnder(folder, path))
            continue;
        m_expanded.remove(folder);
        pagesDropped |= m_pages.remove(folder) > 0;
        errorsDropped |= m_errors.remove(folder) > 0;
        cancelLoad(folder);
    }
    if (open.size() != m_expanded.size())
        emit expandedChanged();
    if (pagesDropped)
        emit pagesChanged();
    if (errorsDropped)
        emit errorsChanged();
}

void ProjectBrowser::load(const QString &path)
{
    // Cancels a listing still under way for this path, so a path has at most one entry in m_loads.
    cancelLoad(path);
    if (m_errors.remove(path) > 0)
        emit errorsChanged();
    // Registered before the listing starts: a listing that is already done
    // ends inside the call below and must find its own entry.
    const Load load {m_nextSerial++, CancellationFlag()};
    m_loads.insert(path, load);
    // Everything is handed over by value, because the coroutine can outlive this object.
    runLoad(QPointer<ProjectBrowser>(this), path, load, m_lister);
}

void ProjectBrowser::restoreExpanded(const QSet<QString> &saved)
{
    QList<QString> ordered(saved.cbegin(), saved.cend());
    // A set has no order of its own; sorting first makes the cut keep the same folders each time.
    std::sort(ordered.begin(), ordered.end(),
        [](const QString &a, const QString &b) { return codePointLess(a, b); });
    if (ordered.size() > kMostOpenFolders)
        ordered.resize(kMostOpenFolders);
    QSet<QString> restored(ordered.cbegin(), ordered.cend());
    if (restored == m_expanded)
        return;
    // What belonged to folders no longer open goes with them, as on closing.
    const QSet<QString> closed = m_expanded - restored;
    // No listing starts here: a newly opened folder has no page until load is called for it.
    m_expanded = std::move(restored);
    emit expandedChanged();
    bool pagesDropped = false;
    bool errorsDropped = false;
    for (const QString &folder : closed) {
        pagesDropped |= m_pages.remove(folder) > 0;
        errorsDropped |= m_errors.remove(folder) > 0;
        cancelLoad(folder);
    }
    if (pagesDropped)
        emit pagesChanged();
    if (errorsDropped)
        emit errorsChanged();
}

QCoro::Task<void> ProjectBrowser::runLoad(
    QPointer<ProjectBrowser> self, QString path, Load load, Lister lister)
{
    std::optional<ProjectDirectoryPage> page;
    QString failure;
    try {
        // The call is inside the try as well, so a lister that throws before returning its task
        // ends in failLoad too.
        auto listing = lister(path);
        page = co_await std::move(listing);
    } catch (const VantrelError &error) {
        failure = error.userMessage();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    // The browser may have been destroyed during the wait, so its members are reached only after
    // this check.
    if (!self)
        co_return;
    if (page)
        self->finishLoad(path, load, std::move(*page));
    else
        self->failLoad(path, load, failure);
}

void ProjectBrowser::finishLoad(const QString &path, const Load &load, ProjectDirectoryPage page)
{
    // cancelLoad has already taken the entry out of m_loads, so there is nothing to forget.
    if (load.cancelled.isCancelled())
        return;
    if (!m_expanded.contains(path)) {
        // Read for a folder that is closed ("Refresh" on a closed project).
        forgetLoad(path, load);
        return;
    }
    const auto previous = m_pages.constFind(path);
    // The page about to be replaced does not count: with 900 entries loaded, 200 of them from this
    // folder, a new page of 250 is weighed as 700 + 250 = 950.
    const qsizetype others
        = loadedEntryCount() - (previous == m_pages.cend() ? 0 : previous->entries.size());
    // Done before any signal below, so a slot that runs then finds this listing already ended.
    forgetLoad(path, load);
    if (others + page.entries.size() > kMostLoadedEntries) {
        // The page shown so far, if any, stays.
        setError(path, kTooManyLoadedEntriesText.toString());
        return;
    }
    m_pages.insert(path, std::move(page));
    emit pagesChanged();
}

void ProjectBrowser::failLoad(const QString &path, const Load &load, const QString &message)
{
    // A closed folder keeps no message of a listing it no longer waits for.
    if (!load.cancelled.isCancelled() && m_expanded.contains(path))
        setError(path, message);
    forgetLoad(path, load);
}

void ProjectBrowser::forgetLoad(const QString &path, const Load &load)
{
    const auto current = m_loads.constFind(path);
    // The serial must match as well: after a reload the path belongs to a newer load, whose entry
    // has to stay.
    if (current != m_loads.cend() && current->serial == load.serial)
        m_loads.erase(current);
}

void ProjectBrowser::cancelLoad(const QString &path)
{
    const auto current = m_loads.constFind(path);
    if (current == m_loads.cend())
        return;
    current->cancelled.cancel();
    m_loads.erase(current);
}

void ProjectBrowser::setError(const QString &path, const QString &message)
{
    const auto current = m_errors.constFind(path);
    // Repeating the message already shown emits nothing.
    if (current != m_errors.cend() && *current == message)
        return;
    m_errors.insert(path, message);
    emit errorsChanged();
}

} // namespace vantrel
