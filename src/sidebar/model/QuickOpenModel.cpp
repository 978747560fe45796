/*
 * Finds the documents or project files that match a typed query and holds the result for display.
 * Free functions choose the inputs for a scope; search() waits out the debounce, matches copies of
 * those inputs on a thread pool, then publishes rows, selection and notice. Each run has its own
 * stop token, and a newer run, cancel() or the destructor stops it, after which the run returns
 * without touching the model. Setting the query or scope only stores and signals it; the caller
 * starts the search.
 */
#include "sidebar/model/QuickOpenModel.h"

#include "platform/Uuid.h"
#include "platform/VantrelError.h"
#include "search/TextFolderScanner.h"
#include "searchmodel/TextSearchError.h"
#include "sidebar/model/LibraryTitleFilter.h"

#include <QPointer>

namespace vantrel {

namespace {

struct QuickOpenMatches
{
    QList<QuickOpenEntry> rows;
    bool limited = false;
};

QuickOpenMatches matchDocuments(
    const QList<RecoveryDocument> &candidates, const QString &query, const QSet<QUuid> &openIDs)
{
    const LibraryTitleFilter filter(query);
    QuickOpenMatches result;
    // Every candidate is examined; the count decides the notice.
    qsizetype matched = 0;
    for (const RecoveryDocument &document : candidates) {
        // An empty filter accepts every document. Otherwise the title or the path is enough, and a
        // document without a path is judged by its title.
        const bool matches = filter.isEmpty() || filter.matches(document.title)
            || (document.externalPath && filter.matches(*document.externalPath));
        if (!matches)
            continue;
        // Matches past the cap are counted but not stored: 200 matches leave the notice off, 201
        // give 200 rows and turn it on.
        if (++matched > QuickOpenModel::resultLimit)
            continue;
        result.rows.append({document.id, document.externalPath, document.title,
            openIDs.contains(document.id) ? QuickOpenEntry::Availability::open
                                          : QuickOpenEntry::Availability::closed});
    }
    result.limited = matched > QuickOpenModel::resultLimit;
    return result;
}

QuickOpenMatches matchProjectFiles(
    const VantrelProject &project, const QString &query, TextSearchCancellation &cancellation)
{
    // A project known only through sync has no folder here, a moved one none
    // at its path: the scan refuses both with the tree's sentence.
    TextSearchRule listing;
    // No query is set on this rule, as the callback below does the matching.
    listing.scope = TextSearchScope {TextScopeKind::retained, std::nullopt};
    const QString prefix = folderScanPrefix(project.path);
    const LibraryTitleFilter filter(query);
    QuickOpenMatches result;
    // Most paths of a large folder do not match: they are tested as the
    // lister's bytes, and only a kept row's path becomes a string.
    runFolderScanBytes(
        project.path, listing, folderScannerPath(), cancellation, [&](QByteArrayView relative) {
            if (!filter.matchesUtf8(relative))
                return true;
            // Tested before the append, so the 201st match sets the flag and ends the scan early
            // instead of listing the rest of the folder.
            if (result.rows.size() == QuickOpenModel::resultLimit) {
                result.limited = true;
                return false;
            }
            const QString path = prefix + QString::fromUtf8(relative);
            // The title is what follows the last slash: "/p/src/a.txt" gives "a.txt".
            const qsizetype slash = path.lastIndexOf(u'/');
            result.rows.append(
                {std::nullopt, path, path.sliced(slash + 1), QuickOpenEntry::Availability::file});
            return true;
        });
    return result;
}

} // namespace

QString QuickOpenEntry::label(Availability availability)
{
    switch (availability) {
    case Availability::open:
        return QStringLiteral("Open");
    case Availability::closed:
        return QStringLiteral("Closed · kept in Library");
    case Availability::file:
        return QStringLiteral("File on disk");
    }
    return {};
}

QString QuickOpenEntry::id() const
{
    // Two documents may share a title or a path, so the document id comes first; a project file
    // has none and goes by its path.
    if (documentID)
        return uuidString(*documentID);
    return path.value_or(title);
}

QString QuickOpenEntry::subtitle() const
{
    const QString text = label(availability);
    // A project file reads "File on disk · /p/a.txt"; a document never saved to a file shows the
    // label alone.
    return path ? text + QStringLiteral(" · ") + *path : text;
}

QSet<QUuid> quickOpenOpenDocumentIDs(const QList<RecoveryWindow> &windows)
{
    // A set, so a document open in two windows counts once.
    QSet<QUuid> ids;
    for (const RecoveryWindow &window : windows) {
        for (const QUuid &id : window.documents)
            ids.insert(id);
    }
    return ids;
}

QList<RecoveryDocument> quickOpenCandidates(
    const QString &scope, const QList<RecoveryDocument> &headers, const QSet<QUuid> &openIDs)
{
    if (scope == QuickOpenModel::kLibraryScope)
        return headers;
    // A project's scope ends up here too, but search() ignores the candidates when it is given a
    // project.
    QList<RecoveryDocument> open;
    for (const RecoveryDocument &header : headers) {
        if (openIDs.contains(header.id))
            open.append(header);
    }
    return open;
}

std::optional<VantrelProject> quickOpenProject(
    const QString &scope, const QList<VantrelProject> &projects)
{
    for (const VantrelProject &project : projects) {
        // The fixed scopes "open" and "library" are not UUID strings, so they match no project.
        if (uuidString(project.id) == scope)
            return project;
    }
    return std::nullopt;
}

QuickOpenModel::QuickOpenModel(Sleep sleep, QThreadPool *pool, QObject *parent)
    : QObject(parent)
    , m_sleep(sleep ? std::move(sleep) : Sleep(&cancellableSleep))
    , m_pool(pool)
{ }

QuickOpenModel::~QuickOpenModel()
{
    // This does not wait for the background task, which holds its own copies and its own share of
    // the token.
    stopRun();
}

void QuickOpenModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

void QuickOpenModel::setScope(const QString &scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit scopeChanged();
}

void QuickOpenModel::setSelected(const std::optional<QString> &id)
{
    if (m_selected == id)
        return;
    m_selected = id;
    emit selectedChanged();
}

void QuickOpenModel::setRows(QList<QuickOpenEntry> rows)
{
    // Only empty replacing empty is silent; other rows are signalled without being compared.
    if (m_rows.isEmpty() && rows.isEmpty())
        return;
    m_rows = std::move(rows);
    emit rowsChanged();
}

void QuickOpenModel::setMessage(const std::optional<QString> &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void QuickOpenModel::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    emit searchingChanged();
}

void QuickOpenModel::stopRun()
{
    // Terminates the run's lister too, so the scan returns at once.
    if (m_cancellation)
        m_cancellation->stop();
}

QCoro::Task<void> QuickOpenModel::search(QList<RecoveryDocument> candidates,
    std::optional<VantrelProject> project, QSet<QUuid> openIDs, CancellationFlag task)
{
    // The previous run must be stopped before the state is cleared, or it could later publish its
    // rows over this run's.
    stopRun();
    // This run decides by its own token: a newer run's never settles it.
    auto cancellation = std::make_shared<TextSearchCancellation>();
    // The model, this coroutine and the background task share the token, so it remains valid after
    // the model lets go of it.
    m_cancellation = cancellation;
    setSearching(true);
    setMessage(std::nullopt);
    setRows({});
    setSelected(std::nullopt);
    // Taken once at the start; later typing does not alter this run.
    const QString query = m_query.trimmed();

    // The model may be destroyed during either wait, so this pointer is tested after each one
    // before a member is used.
    const QPointer<QuickOpenModel> self(this);
    auto sleeping = m_sleep(debounce, task);
    const bool interrupted = co_await std::move(sleeping);
    if (interrupted || !self || task.isCancelled() || cancellation->isStopped())
        co_return;

    // Everything is captured by value and the model is not, so the worker thread never touches the
    // model's members.
    auto work = [candidates = std::move(candidates), project = std::move(project),
                    openIDs = std::move(openIDs), query, cancellation] {
        if (project)
            return matchProjectFiles(*project, query, *cancellation);
        return matchDocuments(candidates, query, openIDs);
    };
    std::optional<QuickOpenMatches> matches;
    // A failure is kept for now and shown only after the check below, so a stopped run reports no
    // error.
    std::optional<QString> failure;
    try {
        auto running = runInBackground(m_pool, std::move(work));
        matches = co_await std::move(running);
    } catch (const VantrelError &error) {
        failure = error.userMessage();
    } catch (const std::exception &error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (!self || task.isCancelled() || cancellation->isStopped())
        co_return;
    if (failure) {
        setSearching(false);
        setMessage(failure);
        co_return;
    }
    // The id is read before the rows are moved out of the result.
    const std::optional<QString> first
        = matches->rows.isEmpty() ? std::nullopt : std::optional(matches->rows.first().id());
    // Rows go in before the selection, so a listener can find the selected row, and before
    // searching ends, since emptyText() would otherwise briefly claim that nothing matched.
    setRows(std::move(matches->rows));
    setSelected(first);
    setSearching(false);
    setMessage(matches->limited ? std::optional(kLimitNotice) : std::nullopt);
}

void QuickOpenModel::cancel()
{
    // The token is stopped before the model drops its share, as the run still watches its own.
    stopRun();
    m_cancellation.reset();
    setRows({});
}

std::optional<QString> QuickOpenModel::emptyText() const
{
    if (m_searching || !m_rows.isEmpty() || m_message)
        return std::nullopt;
    // A blank query gives "No open documents.", a typed one "No matching open documents."
    const QString prefix
        = m_query.trimmed().isEmpty() ? QStringLiteral("No") : QStringLiteral("No matching");
    if (m_scope == kOpenScope)
        return prefix + QStringLiteral(" open documents.");
    if (m_scope == kLibraryScope)
        return prefix + QStringLiteral(" document names or paths in Library.");
    return prefix + QStringLiteral(" file names or paths in this project.");
}

bool QuickOpenModel::offersLibrarySearch() const
{
    // The same conditions under which emptyText() has a text, except in the library scope, where
    // there is nothing wider to offer.
    return m_scope != kLibraryScope && !m_searching && m_rows.isEmpty() && !m_message;
}

TextSearchRule QuickOpenModel::contentSearchRule(const std::optional<VantrelProject> &project) const
{
    TextSearchRule rule;
    // Passed on untrimmed, unlike in search(), because spaces can matter when searching contents.
    rule.query = m_query;
    rule.scope = project ? TextSearchScope {TextScopeKind::project, project->id}
                         : TextSearchScope {TextScopeKind::retained, std::nullopt};
    return rule;
}

} // namespace vantrel
