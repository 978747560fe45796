#pragma once

#include "platform/Async.h"
#include "platform/WorkPools.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "records/VantrelProject.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchRule.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// One Quick Open result: a library document or a file of a project folder.
struct QuickOpenEntry
{
    enum class Availability { open, closed, file };

    std::optional<QUuid> documentID; // none for a project file
    // A document's file when it was ever saved to one; a project file's
    // absolute path.
    std::optional<QString> path;
    QString title; // a document's title, a file's last path component
    Availability availability = Availability::closed;

    static QString label(Availability availability);
    // The row's identity in the list: the document id, else the path, else
    // the title.
    QString id() const;
    // The availability's label, then the path when there is one.
    QString subtitle() const;

    friend bool operator==(const QuickOpenEntry &, const QuickOpenEntry &) = default;
};

// The inputs a search takes from the registry, computed when it starts.
// Every document that is a tab of some window.
QSet<QUuid> quickOpenOpenDocumentIDs(const QList<RecoveryWindow> &windows);
// The whole library for the scope "library", else the open documents; both
// in the headers' order.
QList<RecoveryDocument> quickOpenCandidates(
    const QString &scope, const QList<RecoveryDocument> &headers, const QSet<QUuid> &openIDs);
// The registered project the scope names, if any.
std::optional<VantrelProject> quickOpenProject(
    const QString &scope, const QList<VantrelProject> &projects);

// The search behind the Quick Open sheet: a debounced, capped substring
// search over document titles and paths, or over the file listing of a
// project folder. A model lives as long as one presentation of the sheet.
// Main thread only; matching and listing run on a background task over
// copies of the inputs.
class QuickOpenModel : public QObject
{
    Q_OBJECT

public:
    static inline const QString kOpenScope = QStringLiteral("open");
    static inline const QString kLibraryScope = QStringLiteral("library");
    static constexpr std::chrono::milliseconds debounce {120};
    static constexpr qsizetype resultLimit = 200;
    static inline const QString kLimitNotice
        = QStringLiteral("Showing 200 results. Type more to narrow the list.");

    // How a run waits out the debounce: true when the wait was cut short by
    // the flag. Tests replace it.
    using Sleep = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationFlag)>;

    // Matching and listing run on `pool`, which outlives the model.
    explicit QuickOpenModel(Sleep sleep = {},
        QThreadPool *pool = WorkPools::current().userInitiated(), QObject *parent = nullptr);
    // Stops a running search and its folder listing.
    ~QuickOpenModel() override;

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const QString &scope() const { return m_scope; }
    void setScope(const QString &scope);
    const QList<QuickOpenEntry> &rows() const { return m_rows; }
    const std::optional<QString> &selected() const { return m_selected; }
    void setSelected(const std::optional<QString> &id);
    const std::optional<QString> &message() const { return m_message; }
    bool searching() const { return m_searching; }

    // Runs one search to its end, superseding the previous one. `task` is
    // the caller's stop flag for this run: once it is cancelled the run ends
    // without changing anything.
    QCoro::Task<void> search(QList<RecoveryDocument> candidates,
        std::optional<VantrelProject> project, QSet<QUuid> openIDs, CancellationFlag task);
    // Stops the newest search and empties the rows.
    void cancel();

    // The text shown when a finished search found nothing; none otherwise.
    std::optional<QString> emptyText() const;
    bool offersLibrarySearch() const;
    // The content search that takes over the query as typed.
    TextSearchRule contentSearchRule(const std::optional<VantrelProject> &project) const;

signals:
    void queryChanged();
    void scopeChanged();
    void rowsChanged();
    void selectedChanged();
    void messageChanged();
    void searchingChanged();

private:
    void setRows(QList<QuickOpenEntry> rows);
    void setMessage(const std::optional<QString> &message);
    void setSearching(bool searching);
    void stopRun();

    Sleep m_sleep;
    QThreadPool *m_pool;
    QString m_query;
    QString m_scope = kOpenScope;
    QList<QuickOpenEntry> m_rows;
    std::optional<QString> m_selected;
    std::optional<QString> m_message;
    bool m_searching = false;
    std::shared_ptr<TextSearchCancellation> m_cancellation;
};

} // namespace vantrel
