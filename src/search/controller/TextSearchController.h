#pragma once

#include "registry/DocumentRegistry.h"

#include "platform/WakeWatcher.h"
#include "search/engine/TextSearchRequest.h"
#include "search/replace/TextReplacementMatcher.h"
#include "search/replace/TextReplacementPreview.h"
#include "searchmodel/LiveSearchView.h"
#include "searchmodel/ResolvedSearchTarget.h"
#include "searchmodel/TextScopeKind.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchGroup.h"
#include "searchmodel/TextSearchOverlay.h"
#include "searchmodel/TextSearchReport.h"
#include "searchmodel/TextSearchRule.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class TextProjectWatcher;
class TextSearchService;
class CancellationFlag;

// Posted (no object) when the computer woke from sleep: visible searches run
// again.
inline const QString &workspaceDidWakeNotification = didWakeNotification;

// The observable model behind one search window: the rule being edited, the
// latest report and its hits grouped by source, the selected hit, the
// replacement inputs, the saved View the window shows and the state of the
// current run. Main thread only.
//
// Runs: every trigger (rule, library, headers, checkpoints, edits, a watched
// folder, waking) goes through scheduleSearch, which cancels the current run
// and starts a new one 100 ms later, only while the window is visible. An
// edit of a document the scope neither holds nor lays over its files cannot
// change the results and starts nothing. Each
// cancel and each start moves `serial` on; a report is accepted only while
// the generation of its run still equals `serial`, so reports of superseded,
// stopped or hidden runs change nothing.
//
// Previews: a new run of the same rule keeps a shown preview (a snapshot of
// the texts, which applying checks again), and a preview still being made
// when its search runs again is made again from the new run's results. A new
// rule, replacement text, search or revert, hiding, and closing the review
// drop it.
//
// Published values tell observers through willChange() before they change
// and through their own signal after.
class TextSearchController : public QObject
{
    Q_OBJECT

public:
    // The hit limit of a fresh search, and the most Show more reaches.
    static constexpr qsizetype defaultLimit = 2000;
    static constexpr qsizetype maximumLimit = 50000;
    // The pause after a change before the search runs again.
    static constexpr std::chrono::milliseconds debounce {100};
    // The lifecycle log keeps this many newest events.
    static constexpr qsizetype lifecycleEventLimit = 32;

    // Seams; the defaults are the controller's real behaviour.
    struct Seams
    {
        // The current time, for lifecycle events and saved Views.
        std::function<QDateTime()> now;
        // Watches a project folder; none when it cannot be watched.
        std::function<std::unique_ptr<TextProjectWatcher>(
            const QString &path, std::function<void()> changed)>
            makeWatcher;
        // The matcher and file reader of find and replace.
        std::function<TextReplacementSupport()> replacementSupport;
    };

    // Starts on `view` when one is given (its rule, id and name), otherwise
    // on `rule` as an unsaved search. Starts no search: it is not visible yet.
    TextSearchController(DocumentRegistry &registry, std::shared_ptr<TextSearchService> service,
        TextSearchRule rule, std::optional<LiveSearchView> view = std::nullopt,
        QObject *parent = nullptr);
    TextSearchController(DocumentRegistry &registry, std::shared_ptr<TextSearchService> service,
        TextSearchRule rule, std::optional<LiveSearchView> view, Seams seams,
        QObject *parent = nullptr);
    // Cancels the scheduled run and stops the current one.
    ~TextSearchController() override;

    // ---- Published state.
    const TextSearchRule &rule() const { return m_rule; }
    const TextSearchReport &report() const { return m_report; }
    bool running() const { return m_running; }
    bool stale() const { return m_stale; }
    const std::optional<QString> &selected() const { return m_selected; }
    void setSelected(const std::optional<QString> &hitID);
    const QList<TextSearchGroup> &groups() const { return m_groups; }
    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QString &replacement() const { return m_replacement; }
    void setReplacement(const QString &replacement);
    bool showsReplacement() const { return m_showsReplacement; }
    void setShowsReplacement(bool shows);
    // The reviewed plan; the window may change which edits are included.
    const std::optional<TextReplacementPreview> &replacementPreview() const
    {
        return m_replacementPreview;
    }
    void setReplacementPreview(const std::optional<TextReplacementPreview> &preview);
    const std::optional<QString> &message() const { return m_message; }
    void setMessage(const std::optional<QString> &message);
    qsizetype limit() const { return m_limit; }
    void setLimit(qsizetype limit);
    bool definitionChangedRemotely() const { return m_definitionChangedRemotely; }
    const std::optional<LiveSearchView> &lastSavedView() const { return m_lastSavedView; }
    const std::optional<QUuid> &viewID() const { return m_viewID; }
    const std::optional<QString> &savedCopyName() const { return m_savedCopyName; }
    bool visible() const { return m_visible; }
    bool stoppedByUser() const { return m_stoppedByUser; }

    // ---- Plain state.
    // The saved-View window this controller belongs to; none for the panel.
    std::optional<QUuid> windowID;
    const QStringList &lifecycleEvents() const { return m_lifecycleEvents; }
    // The generation counter of runs.
    quint64 serial() const { return m_serial; }
    const std::optional<QString> &searchedTargetKey() const { return m_searchedTargetKey; }
    // The folder the project watcher watches, if any.
    const std::optional<QString> &watchedPath() const { return m_watchedPath; }
    bool isWatching() const { return m_watcher != nullptr; }
    DocumentRegistry *registry() const { return m_registry; }

    // ---- Derived values, computed on each read.
    // A View is loaded and its rule or name was edited.
    bool isModified() const;
    // "Search & Views", or "View: <name>" with " — Modified" when edited.
    QString windowTitle() const;
    bool canRevertToSavedView() const;
    ResolvedSearchTarget resolvedTarget() const;
    QString statusText() const;
    // The text "Copy Search Diagnostics" puts on the clipboard.
    QString diagnosticsReport() const;

    // ---- Rules, scopes and saved Views.
    // The only writer of `rule`; a changed rule drops the preview and
    // schedules a run.
    void setRule(const TextSearchRule &rule);
    // Replaces the rule's scope by one of `kind`, its id from the context.
    void setScope(TextScopeKind kind);
    // Reloads the stored View and searches it at once.
    void revertToSavedView();
    // Stores the rule (or the current one) under the name (or the current
    // one) as the loaded View, a new View, or with `asCopy` a copy; returns
    // the id of the View written. Throws the matcher's error, the target's
    // problem, the registry's library-not-open error or the store's error.
    QCoro::Task<QUuid> saveView(std::optional<QString> name = std::nullopt,
        std::optional<TextSearchRule> rule = std::nullopt, bool asCopy = false);

    // ---- Find and replace. Failures end up in `message`.
    QCoro::Task<void> previewReplacements();
    QCoro::Task<void> applyReplacements();

    // ---- Runs and visibility.
    // Cancels the current run and schedules a new one (after the debounce
    // unless `immediately`).
    void scheduleSearch(bool immediately);
    // Stops the scheduled or running run; the user's Stop passes true.
    void cancelSearch(bool userStopped);
    // Pauses (cancels and clears) or resumes live searching.
    void setVisible(bool visible);
    // Turns the controller into a fresh unsaved search of `rule` and runs it.
    void startSearch(const TextSearchRule &rule);
    // Turns the controller into an unsaved search of one project folder.
    void searchProject(const QUuid &projectID);
    // The window's Refresh: visible, logged, searched at once.
    void refresh();
    // The window's Show more: doubles the limit up to 50000 and searches.
    void showMore();
    void recordLifecycleEvent(const QString &event);

signals:
    void willChange();
    void ruleChanged();
    void reportChanged();
    void runningChanged();
    void staleChanged();
    void selectedChanged();
    void groupsChanged();
    void nameChanged();
    void replacementChanged();
    void showsReplacementChanged();
    void replacementPreviewChanged();
    void messageChanged();
    void limitChanged();
    void definitionChangedRemotelyChanged();
    void lastSavedViewChanged();
    void viewIDChanged();
    void savedCopyNameChanged();
    void visibleChanged();
    void stoppedByUserChanged();
    void lifecycleEventsChanged();

private:
    void subscribe();
    void runSearch();
    // A run ended: a preview asked for while it ran is made from its results.
    void finishWantedPreview();
    void publishReport(const TextSearchReport &report, quint64 generation);
    void watchProject();
    QList<TextSearchOverlay> overlays(const SessionLibrary &library) const;
    // The documents whose open buffers the scope lays over its texts; none
    // when every open buffer qualifies.
    std::optional<QSet<QUuid>> overlaidDocuments(const SessionLibrary &library) const;
    // Whether an edit of the document's buffer can change this scope's results.
    bool editReachesScope(const QUuid &documentID) const;
    void takeOverStoredView(const QList<LiveSearchView> &views);
    void clearResults();
    void forgetView();
    QDateTime now() const;
    static QString flagText(bool value);

    void setReport(const TextSearchReport &report);
    void setGroups(const QList<TextSearchGroup> &groups);
    void setRunning(bool running);
    void setStale(bool stale);
    void setDefinitionChangedRemotely(bool changed);
    void setLastSavedView(const std::optional<LiveSearchView> &view);
    void setViewID(const std::optional<QUuid> &id);
    void setSavedCopyName(const std::optional<QString> &name);
    void setVisibleFlag(bool visible);
    void setStoppedByUser(bool stopped);

    QPointer<DocumentRegistry> m_registry;
    // The registry's, where it posts its changes; it outlives this.
    NotificationCenter &m_notifications;
    std::shared_ptr<TextSearchService> m_service;
    Seams m_seams;

    TextSearchRule m_rule;
    TextSearchReport m_report;
    bool m_running = false;
    bool m_stale = false;
    std::optional<QString> m_selected;
    QList<TextSearchGroup> m_groups;
    QString m_name;
    QString m_replacement;
    bool m_showsReplacement = false;
    std::optional<TextReplacementPreview> m_replacementPreview;
    // A preview was asked for and its search ran again before it was made: it
    // is made again from the new results once that run ends.
    bool m_previewWanted = false;
    std::optional<QString> m_message;
    qsizetype m_limit = defaultLimit;
    bool m_definitionChangedRemotely = false;
    std::optional<LiveSearchView> m_lastSavedView;
    std::optional<QUuid> m_viewID;
    std::optional<QString> m_savedCopyName;
    QList<quint64> m_subscriptions;
    std::unique_ptr<CancellationFlag> m_pending;
    std::shared_ptr<TextSearchCancellation> m_cancellation;
    std::unique_ptr<TextProjectWatcher> m_watcher;
    std::optional<QString> m_watchedPath;
    bool m_visible = false;
    bool m_stoppedByUser = false;
    QStringList m_lifecycleEvents;
    quint64 m_serial = 0;
    std::optional<QString> m_searchedTargetKey;
};

} // namespace vantrel
