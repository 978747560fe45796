/*
 * Keeps the state of one search: its rule, the results of the last run, the saved View it may
 * belong to and a replacement preview. Changes pass through small setters that announce them by
 * signals, and a changed rule also drops the preview and schedules a search. Saving and replacing
 * are coroutines: they copy what they need before the first wait, then test a guarded pointer
 * before touching the controller again, since it may be gone by then. A preview is made only from
 * complete results for the current target, and applying it leads to a new search.
 */
#include "search/controller/TextSearchController.h"

#include "search/controller/SearchViewOperations.h"
#include "search/controller/TextSearchService.h"

#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "platform/TextBoundaries.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"
#include "registry/LibraryNotOpen.h"
#include "registry/Published.h"
#include "search/TextMatcher.h"
#include "search/TextProjectWatcher.h"
#include "search/replace/SearchReplacementSupport.h"
#include "search/replace/TextReplacementService.h"
#include "searchmodel/TextSearchError.h"

#include <QLocale>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

const QString kViewUnavailableForRevert = QStringLiteral(
    "The saved View is no longer available. Save Copy to keep this search as a new View.");
const QString kViewUnavailableForSave
    = QStringLiteral("The saved View is no longer available. Use Save Copy to create a new View.");
const QString kFinishBeforePreview
    = QStringLiteral("Finish a complete search before previewing replacements.");
const QString kNoEditableMatches
    = QStringLiteral("There are no editable text matches in these results.");

// A saved View's name when none was typed: the query's first 60 user-perceived
// characters, as typed.
QString nameFromQuery(const QString &query)
{
    // QString::left counts UTF-16 units, so the limit of 60 characters is first turned into a unit
    // count. Sixty emoji of two units each are thus kept whole as 120 units, and no character is
    // cut in half.
    return query.left(graphemePrefixLength(query, 60));
}

// Fills in only the seams the caller left empty and keeps those it was given. The methods below
// call the seams without testing them, and calling an empty std::function throws.
TextSearchController::Seams completedSeams(TextSearchController::Seams seams)
{
    if (!seams.now)
        seams.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!seams.makeWatcher)
        seams.makeWatcher = [](const QString &path, std::function<void()> changed) {
            return TextProjectWatcher::create(path, std::move(changed));
        };
    if (!seams.replacementSupport)
        seams.replacementSupport = searchReplacementSupport;
    return seams;
}

} // namespace

// Passes empty seams on, so each of them gets its default.
TextSearchController::TextSearchController(DocumentRegistry &registry,
    std::shared_ptr<TextSearchService> service, TextSearchRule rule,
    std::optional<LiveSearchView> view, QObject *parent)
    : TextSearchController(
        registry, std::move(service), std::move(rule), std::move(view), Seams {}, parent)
{ }

TextSearchController::TextSearchController(DocumentRegistry &registry,
    std::shared_ptr<TextSearchService> service, TextSearchRule rule,
    std::optional<LiveSearchView> view, Seams seams, QObject *parent)
    : QObject(parent)
    , m_registry(&registry)
    , m_notifications(registry.notifications())
    , m_service(std::move(service))
    , m_seams(completedSeams(std::move(seams)))
    , m_rule(std::move(rule))
{
    // A given View wins over the `rule` argument. The members are set directly, not through the
    // setters, so no signal is emitted and `setRule` schedules no search during construction.
    if (view) {
        m_rule = view->rule;
        m_viewID = view->id;
        m_name = view->name;
        m_lastSavedView = view;
    }
    subscribe();
}

TextSearchController::~TextSearchController()
{
    // A pending or running search is told to stop before the observers are removed.
    if (m_pending)
        m_pending->cancel();
    if (m_cancellation)
        m_cancellation->stop();
    // The notification centre is held apart from `m_registry`, which other methods test for null,
    // so the observers can be removed without going through that pointer.
    for (const quint64 token : std::as_const(m_subscriptions))
        m_notifications.removeObserver(token);
}

QDateTime TextSearchController::now() const
{
    return m_seams.now();
}

// ---- Published values.

void TextSearchController::setSelected(const std::optional<QString> &hitID)
{
    VANTREL_PUBLISH(m_selected, hitID, selectedChanged);
}

void TextSearchController::setName(const QString &name)
{
    VANTREL_PUBLISH(m_name, name, nameChanged);
}

void TextSearchController::setReplacement(const QString &replacement)
{
    // Setting the same text again must return here, or it would throw away a preview that is still
    // right.
    if (m_replacement == replacement)
        return;
    // A preview shows what the old text would do: it goes with it.
    setReplacementPreview(std::nullopt);
    VANTREL_PUBLISH(m_replacement, replacement, replacementChanged);
}

void TextSearchController::setShowsReplacement(bool shows)
{
    VANTREL_PUBLISH(m_showsReplacement, shows, showsReplacementChanged);
}

void TextSearchController::setReplacementPreview(
    const std::optional<TextReplacementPreview> &preview)
{
    // Clearing also withdraws the request to remake a preview after a newer run, even when no
    // preview is shown. `setRule` and `setReplacement` rely on this: a request made for the old
    // rule or text ends with them.
    if (!preview)
        m_previewWanted = false;
    VANTREL_PUBLISH(m_replacementPreview, preview, replacementPreviewChanged);
}

void TextSearchController::setMessage(const std::optional<QString> &message)
{
    VANTREL_PUBLISH(m_message, message, messageChanged);
}

void TextSearchController::setLimit(qsizetype limit)
{
    VANTREL_PUBLISH(m_limit, limit, limitChanged);
}

void TextSearchController::setReport(const TextSearchReport &report)
{
    // Nothing is compared here, so an equal report is announced too. `willChange` goes out while
    // the old report can still be read, `reportChanged` once the new one is in place.
    emit willChange();
    m_report = report;
    emit reportChanged();
}

void TextSearchController::setGroups(const QList<TextSearchGroup> &groups)
{
    emit willChange();
    m_groups = groups;
    emit groupsChanged();
}

void TextSearchController::setRunning(bool running)
{
    VANTREL_PUBLISH(m_running, running, runningChanged);
}

void TextSearchController::setStale(bool stale)
{
    VANTREL_PUBLISH(m_stale, stale, staleChanged);
}

void TextSearchController::setDefinitionChangedRemotely(bool changed)
{
    VANTREL_PUBLISH(m_definitionChangedRemotely, changed, definitionChangedRemotelyChanged);
}

void TextSearchController::setLastSavedView(const std::optional<LiveSearchView> &view)
{
    VANTREL_PUBLISH(m_lastSavedView, view, lastSavedViewChanged);
}

void TextSearchController::setViewID(const std::optional<QUuid> &id)
{
    VANTREL_PUBLISH(m_viewID, id, viewIDChanged);
}

void TextSearchController::setSavedCopyName(const std::optional<QString> &name)
{
    VANTREL_PUBLISH(m_savedCopyName, name, savedCopyNameChanged);
}

void TextSearchController::setVisibleFlag(bool visible)
{
    VANTREL_PUBLISH(m_visible, visible, visibleChanged);
}

void TextSearchController::setStoppedByUser(bool stopped)
{
    VANTREL_PUBLISH(m_stoppedByUser, stopped, stoppedByUserChanged);
}

void TextSearchController::clearResults()
{
    // The report and the groups are announced one after the other, so a slot connected directly to
    // `reportChanged` still sees the old groups.
    setReport(TextSearchReport {});
    setGroups({});
}

// Turns the search back into an unsaved one. The rule and the results stay as they are, and
// without a last saved View `isModified` is false.
void TextSearchController::forgetView()
{
    setViewID(std::nullopt);
    setLastSavedView(std::nullopt);
    setName(QString());
    setDefinitionChangedRemotely(false);
    setSavedCopyName(std::nullopt);
}

// ---- Derived values.

bool TextSearchController::isModified() const
{
    // A search that was never saved has nothing to differ from and so is never modified. For a
    // saved one, a changed name counts as much as a changed rule.
    return m_lastSavedView && (m_rule != m_lastSavedView->rule || m_name != m_lastSavedView->name);
}

QString TextSearchController::windowTitle() const
{
    if (!m_lastSavedView)
        return QStringLiteral("Search & Views");
    // The title carries the stored name, not the one being edited: a View saved as "Notes" and
    // renamed to "Drafts" reads "View: Notes — Modified" until it is saved.
    QString title = QStringLiteral("View: ") + m_lastSavedView->name;
    if (isModified())
        title += QStringLiteral(" \u2014 Modified");
    return title;
}

bool TextSearchController::canRevertToSavedView() const
{
    // An unmodified View can be reverted too when its definition was changed elsewhere, because
    // reverting loads the registry's copy. The id must still be in the registry's list, as
    // `revertToSavedView` looks it up there.
    if (!(isModified() || m_definitionChangedRemotely) || !m_viewID || !m_registry)
        return false;
    const QList<LiveSearchView> &views = m_registry->searchViews();
    return std::any_of(views.cbegin(), views.cend(),
        [&](const LiveSearchView &view) { return view.id == *m_viewID; });
}

ResolvedSearchTarget TextSearchController::resolvedTarget() const
{
    // Without a registry the rule is resolved against empty inputs, so callers get a target in
    // either case and need no branch of their own.
    if (!m_registry)
        return ResolvedSearchTarget::resolve(m_rule, TextSearchContext {}, SessionLibrary {},
            QList<RecoveryDocument> {}, QList<CheckpointHeader> {});
    return ResolvedSearchTarget::resolve(m_rule, m_registry->searchContext(), m_registry->library(),
        m_registry->headers(), m_registry->checkpointHeaders());
}

QString TextSearchController::statusText() const
{
    // The first condition that holds decides, so the order is a ranking. A running search is
    // reported as such even while hidden, and a limited report with problems shows the limit. A
    // finished report with two issues fails the "Complete" test and falls through to "Incomplete".
    if (m_running)
        return QStringLiteral("Searching \u00B7 results updating");
    if (!m_visible)
        return QStringLiteral(
            "Paused while hidden \u00B7 resumes when shown; Refresh to search now");
    if (m_stoppedByUser || m_report.cancelled)
        return QStringLiteral("Stopped \u00B7 Refresh to search again");
    if (m_stale)
        return QStringLiteral("Results changed \u00B7 Refresh to update");
    if (m_report.limited)
        return QStringLiteral("Result limit reached \u00B7 refine or show more");
    if (m_report.finished && m_report.issues.isEmpty())
        return QStringLiteral("Complete for local content");
    if (!m_report.issues.isEmpty())
        return QStringLiteral("Incomplete \u00B7 see reported problems");
    return QStringLiteral("Ready \u00B7 Refresh to search");
}

QString TextSearchController::diagnosticsReport() const
{
    const QString newline = QStringLiteral("\n");
    QString text;
    text += QStringLiteral("Window: ")
        + (windowID ? uuidString(*windowID) : QStringLiteral("Search panel")) + newline;
    text += QStringLiteral("View: ")
        + (m_viewID ? uuidString(*m_viewID) : QStringLiteral("Unsaved search")) + newline;
    // The generation is the serial that `previewReplacements` compares to notice that another
    // search has run.
    text += QStringLiteral("Generation: ") + QString::number(m_serial) + QStringLiteral(" \u00B7 ")
        + statusText() + newline;
    text += QString::number(m_report.scanned) + QStringLiteral(" sources scanned \u00B7 ")
        + QString::number(m_report.indexedSkips) + QStringLiteral(" index exclusions \u00B7 ")
        + QString::number(static_cast<qint64>(m_report.elapsedMS)) + QStringLiteral(" ms")
        + newline;
    text += QStringLiteral("finished=") + flagText(m_report.finished)
        + QStringLiteral(" cancelled=") + flagText(m_report.cancelled) + QStringLiteral(" limited=")
        + flagText(m_report.limited) + QStringLiteral(" problems=")
        + QString::number(m_report.issues.size()) + newline + newline;
    text += m_lifecycleEvents.join(newline);
    return text;
}

// ---- Rules and scopes.

void TextSearchController::setRule(const TextSearchRule &rule)
{
    // An equal rule must change nothing, since going on would drop the preview and search again.
    // `saveView` depends on this when it sets the rule it has just stored.
    if (rule == m_rule)
        return;
    emit willChange();
    m_rule = rule;
    emit ruleChanged();
    setReplacementPreview(std::nullopt);
    scheduleSearch(false);
}

void TextSearchController::setScope(TextScopeKind kind)
{
    // Starting from a fresh scope drops the id of the previous kind. The new id is the one the
    // context holds at this moment, and kinds without a case below get none.
    TextSearchScope scope;
    scope.kind = kind;
    const TextSearchContext context
        = m_registry ? m_registry->searchContext() : TextSearchContext {};
    switch (kind) {
    case TextScopeKind::document:
        scope.id = context.documentID;
        break;
    case TextScopeKind::session:
        scope.id = context.sessionID;
        break;
    case TextScopeKind::workspace:
        scope.id = context.workspaceID;
        break;
    default:
        break;
    }
    TextSearchRule rule = m_rule;
    rule.scope = scope;
    setRule(rule);
}

// ---- Saved Views.

void TextSearchController::revertToSavedView()
{
    // The definition comes from the registry's list rather than from `m_lastSavedView`, so a
    // change made to the View elsewhere is picked up.
    std::optional<LiveSearchView> stored;
    if (m_viewID && m_registry) {
        for (const LiveSearchView &view : m_registry->searchViews()) {
            if (view.id == *m_viewID) {
                stored = view;
                break;
            }
        }
    }
    // When the View is gone only the message changes; the edited rule, name and results are kept
    // so that they can still be saved as a copy.
    if (!stored) {
        setMessage(kViewUnavailableForRevert);
        return;
    }
    cancelSearch(false);
    clearResults();
    setSelected(std::nullopt);
    // `previewReplacements` demands a searched target key, so with none set no preview can be made
    // from the cleared results.
    m_searchedTargetKey.reset();
    setReplacement(QString());
    setReplacementPreview(std::nullopt);
    setShowsReplacement(false);
    setLimit(defaultLimit);
    setMessage(std::nullopt);
    setSavedCopyName(std::nullopt);
    setDefinitionChangedRemotely(false);
    setName(stored->name);
    setLastSavedView(stored);
    setRule(stored->rule);
    setVisibleFlag(true);
    recordLifecycleEvent(QStringLiteral("explicit refresh"));
    // `setRule` does nothing when the rule already equals the stored one, as after a mere rename.
    // The results were cleared above, so a search has to be requested here in any case.
    scheduleSearch(true);
}

QCoro::Task<QUuid> TextSearchController::saveView(
    std::optional<QString> name, std::optional<TextSearchRule> rule, bool asCopy)
{
    // Every decision is taken before the first wait; the store work runs in
    // the background and the controller may change meanwhile.
    const TextSearchRule toSave = rule.value_or(m_rule);
    // An exception from building the matcher ends the save here, before anything is stored. The
    // object itself is not used again.
    TextMatcher validated(toSave);
    if (!m_registry || !m_registry->store())
        throw libraryNotOpen();
    QPointer<DocumentRegistry> registry = m_registry;
    const std::shared_ptr<RecoveryStore> store = registry->store();

    // A scope that follows the context may mean another target later, so it is not resolved now.
    // Any other scope must resolve at the time of saving, or its problem is thrown.
    if (!followsContext(toSave.scope.kind)) {
        const ResolvedSearchTarget target
            = ResolvedSearchTarget::resolve(toSave, registry->searchContext(), registry->library(),
                registry->headers(), registry->checkpointHeaders());
        if (target.problem)
            throw TextSearchError::invalid(*target.problem);
    }

    std::optional<LiveSearchView> existing;
    if (m_viewID) {
        for (const LiveSearchView &view : registry->searchViews()) {
            if (view.id == *m_viewID) {
                existing = view;
                break;
            }
        }
    }
    const QDateTime date = now();
    LiveSearchView view;
    // An id that is no longer in the registry's list is an error, so an ordinary save does not
    // bring a deleted View back. A search without an id passes on and becomes a new View, and so
    // does a copy.
    if (!asCopy && m_viewID && !existing)
        throw TextSearchError::invalid(kViewUnavailableForSave);
    if (!asCopy && existing) {
        // Starting from the stored View keeps its id, pinned flag and creation time; the name,
        // rule and update time are replaced below.
        view = *existing;
    } else {
        view.id = QUuid::createUuid();
        view.pinned = false;
        view.createdAt = date;
    }
    // A name made only of spaces counts as none and is replaced by the start of the query.
    const QString trimmed = name.value_or(m_name).trimmed();
    view.name = trimmed.isEmpty() ? nameFromQuery(toSave.query) : trimmed;
    view.rule = toSave;
    view.updatedAt = date;

    QPointer<TextSearchController> self(this);
    co_await writeSearchView(registry->pools(), store, view);

    if (self) {
        // A copy leaves the controller attached to the View it had, and only the copy's name is
        // published. An ordinary save moves the controller to the stored View.
        if (asCopy) {
            self->setSavedCopyName(view.name);
        } else {
            self->setViewID(view.id);
            self->setName(view.name);
            self->setLastSavedView(view);
            self->setRule(toSave);
            self->setDefinitionChangedRemotely(false);
            self->setSavedCopyName(std::nullopt);
        }
    }

    // This runs even when the controller has gone during the wait, because the list belongs to the
    // registry and the View is already stored.
    co_await publishStoredViews(registry, store);
    co_return view.id;
}

// ---- Find and replace.

QCoro::Task<void> TextSearchController::previewReplacements()
{
    const ResolvedSearchTarget target = resolvedTarget();
    // Every hit must be known and current before text is replaced, so a limited, stopped, stale or
    // faulty run does not qualify. Comparing the keys also catches a target that has moved since
    // the search, for example when the scope follows the context.
    const bool complete = m_report.finished && !m_report.limited && !m_report.cancelled
        && m_report.issues.isEmpty() && !m_running && !m_stale && !target.problem
        && m_searchedTargetKey && target.key == *m_searchedTargetKey;
    if (!complete || !m_registry) {
        setReplacementPreview(std::nullopt);
        setMessage(kFinishBeforePreview);
        co_return;
    }
    // These copies serve two ends: the service works on fixed input during the wait, and the
    // values are compared afterwards with what the controller holds by then.
    const quint64 generation = m_serial;
    const QString targetKey = target.key;
    const TextSearchRule rule = m_rule;
    const QString replacement = m_replacement;
    const QList<TextSearchHit> hits = m_report.hits;

    QPointer<TextSearchController> self(this);
    TextReplacementService service(*m_registry, m_seams.replacementSupport());
    std::optional<TextReplacementPreview> preview;
    std::optional<QString> failure;
    try {
        preview = co_await service.previewReplacements(hits, rule, replacement);
    } catch (const TextSearchCancelled &) {
        // A cancelled preview is not a failure: the message and any preview already shown stay as
        // they are.
        co_return;
    } catch (const std::exception &error) {
        failure = DocumentRegistry::describe(error);
    }
    if (!self)
        co_return;
    if (failure) {
        self->setMessage(failure);
        co_return;
    }
    // The preview answers the rule, replacement and target it was asked for:
    // when one of them changed it is no longer wanted. When only the search
    // ran again, the preview is made again from the new results, at once when
    // that run has already ended.
    const ResolvedSearchTarget now = self->resolvedTarget();
    if (now.key != targetKey || self->m_rule != rule || self->m_replacement != replacement
        || now.problem || !self->m_searchedTargetKey || now.key != *self->m_searchedTargetKey
        || !self->m_visible)
        co_return;
    // Say the preview was asked for at serial 7 and the serial is now 8: its hits come from an
    // older run, so it is not shown. While run 8 is still going only the wish is recorded.
    if (self->m_serial != generation) {
        self->m_previewWanted = true;
        if (!self->m_running)
            self->finishWantedPreview();
        co_return;
    }
    self->setReplacementPreview(preview);
    // A preview without changes is still published, with a message that explains why it is empty;
    // otherwise any earlier message is cleared.
    self->setMessage(
        preview->changes.isEmpty() ? std::optional<QString>(kNoEditableMatches) : std::nullopt);
}

QCoro::Task<void> TextSearchController::applyReplacements()
{
    if (!m_replacementPreview || !m_registry)
        co_return;
    QPointer<TextSearchController> self(this);
    TextReplacementService service(*m_registry, m_seams.replacementSupport());
    std::optional<QString> failure;
    try {
        co_await service.applyReplacements(*m_replacementPreview);
    } catch (const std::exception &error) {
        failure = DocumentRegistry::describe(error);
    }
    if (!self)
        co_return;
    // A failure keeps the preview and starts no search; only the message changes.
    if (failure) {
        self->setMessage(failure);
        co_return;
    }
    // The preview describes text as it was before the replacement, so it is dropped, and a new
    // search is requested because the old hits no longer fit.
    self->setReplacementPreview(std::nullopt);
    self->scheduleSearch(true);
}

} // namespace vantrel
