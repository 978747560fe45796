/*
 * Signals from the search controller and the document registry are gathered into one queued
 * update(), which reads their current state again and refills the regions instead of patching
 * them. User actions run the other way: a selection or message is written to the controller and
 * returns as a signal, while a hit goes through activateHit() or openHit() to the application.
 * resultsAreCurrent() gates the rows, the selection, the preview and the navigation, so hits of
 * another target are never offered. Two dirty flags keep row rebuilds apart from cheaper redraws.
 * The preview loads in a coroutine whose outcome counts only while its generation is the latest,
 * and the destination picker follows setOpeningChoice() directly, outside update().
 */
#include "searchwindow/TextSearchWindow.h"

#include "ui/WorkspaceFocusBar.h"
#include "searchwindow/SearchActionBlock.h"
#include "searchwindow/SearchReplacementReview.h"
#include "searchwindow/SearchCoverageSection.h"
#include "searchwindow/SearchDestinationPicker.h"
#include "searchwindow/SearchLiveViewsSidebar.h"
#include "searchwindow/SearchMatchPreviewPane.h"
#include "searchwindow/SearchOpenBar.h"
#include "searchwindow/SearchQueryForm.h"
#include "searchwindow/SearchResultsModel.h"
#include "searchwindow/SearchResultsView.h"
#include "searchwindow/SearchSaveViewSheet.h"
#include "searchwindow/SearchViewNotice.h"
#include "searchwindow/SearchWindowApplication.h"
#include "searchwindow/SearchWindowStyle.h"
#include "searchwindow/SearchWindowTexts.h"
#include "searchwindow/model/MatchPreview.h"

#include "registry/DocumentRegistry.h"
#include "search/controller/TextSearchController.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QProgressBar *smallSpinner(const QString &objectName, QWidget *parent)
{
    auto *spinner = new QProgressBar(parent);
    spinner->setObjectName(objectName);
    // An empty range (0 to 0) puts QProgressBar into its busy state, which moves without showing a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    return spinner;
}

} // namespace

// The regions are created first, then connected, then filled by a direct update(), because
// update() uses their pointers without null checks. The exception is m_liveViews, which stays null
// when showsLibrary is false. The application may be null: the view still shows results, but
// opening and restoring then do nothing.
TextSearchWindow::TextSearchWindow(TextSearchController &model, DocumentRegistry &registry,
    SearchWindowApplication *application, bool showsLibrary, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_registry(registry)
    , m_application(application)
    , m_showsLibrary(showsLibrary)
{
    setObjectName(QStringLiteral("search.window"));
    // The Views column gets 190 pixels of extra minimum width (920 against 730), so the main
    // column is not squeezed by it.
    setMinimumSize(showsLibrary ? 920 : 730, 520);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The Views column, in the search panel only.
    if (showsLibrary) {
        m_liveViews = new SearchLiveViewsSidebar(model, registry, application, this);
        root->addWidget(m_liveViews);
        auto *columnDivider = new QFrame(this);
        columnDivider->setFrameShape(QFrame::VLine);
        columnDivider->setFrameShadow(QFrame::Sunken);
        root->addWidget(columnDivider);
    }
    auto *main = new QVBoxLayout;
    main->setContentsMargins(14, 14, 14, 14);
    main->setSpacing(10);
    root->addLayout(main, 1);

    main->addWidget(new WorkspaceFocusBar(
        registry,
        [application] {
            // The pointer is captured by value and may be null, in which case the focus bar's
            // request is ignored.
            if (application)
                application->showAllWorkspaces();
        },
        this));
    m_queryForm = new SearchQueryForm(model, registry, this);
    main->addWidget(m_queryForm);
    m_coverage = new SearchCoverageSection(model, registry, this);
    main->addWidget(m_coverage);
    m_viewNotice = new SearchViewNotice(model, this);
    main->addWidget(m_viewNotice);

    // The status block.
    auto *status = new QVBoxLayout;
    status->setSpacing(4);
    auto *statusRow = new QHBoxLayout;
    m_spinner = smallSpinner(QStringLiteral("search.running"), this);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("search.status"));
    // The summary contains the query as typed, so plain text keeps a query such as "<b>" from
    // being rendered as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_skipped = searchLabel(
        QStringLiteral("search.skipped"), kSearchCaptionScale, SearchTextTone::warning, this);
    m_showMore = new QPushButton(QStringLiteral("Show more"), this);
    m_showMore->setObjectName(QStringLiteral("search.showMore"));
    m_showMore->setAutoDefault(false);
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_status);
    statusRow->addWidget(m_skipped);
    statusRow->addStretch(1);
    statusRow->addWidget(m_showMore);
    status->addLayout(statusRow);
    m_issuesToggle = new QToolButton(this);
    m_issuesToggle->setObjectName(QStringLiteral("search.issues"));
    m_issuesToggle->setCheckable(true);
    m_issuesToggle->setAutoRaise(true);
    m_issuesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_issuesToggle->setArrowType(Qt::RightArrow);
    // The palette is a copy, so the warning colour has to be set back on the button and touches no
    // other widget.
    QPalette orange = m_issuesToggle->palette();
    orange.setColor(QPalette::ButtonText, kSearchWarningColor);
    orange.setColor(QPalette::Text, kSearchWarningColor);
    m_issuesToggle->setPalette(orange);
    m_issues = new QScrollArea(this);
    m_issues->setObjectName(QStringLiteral("search.issueList"));
    m_issues->setFrameShape(QFrame::NoFrame);
    m_issues->setWidgetResizable(true);
    m_issues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long list of problems scrolls within 90 pixels instead of pushing the results down.
    m_issues->setMaximumHeight(90);
    m_issueText = searchLabel(
        QStringLiteral("search.issueText"), kSearchCaptionScale, SearchTextTone::warning, m_issues);
    m_issueText->setWordWrap(true);
    m_issueText->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_issueText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_issues->setWidget(m_issueText);
    m_issues->hide();
    status->addWidget(m_issuesToggle);
    status->addWidget(m_issues);
    main->addLayout(status);
    m_syncCoverage = searchLabel(QStringLiteral("search.syncCoverage"), kSearchCaptionScale,
        SearchTextTone::secondary, this);
    m_syncCoverage->setWordWrap(true);
    main->addWidget(m_syncCoverage);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    main->addWidget(divider);

    // The results area.
    auto *results = new QVBoxLayout;
    results->setSpacing(6);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_results = new SearchResultsView(split);
    m_preview = new SearchMatchPreviewPane(split);
    split->addWidget(m_results);
    split->addWidget(m_preview);
    // Extra width goes to the results; the preview keeps its size when the window grows, until the
    // user drags the handle.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({600, 320});
    results->addWidget(split, 1);
    auto *navigation = new QHBoxLayout;
    m_previous = new QPushButton(QStringLiteral("Previous"), this);
    m_previous->setObjectName(QStringLiteral("search.previous"));
    m_previous->setAutoDefault(false);
    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_next->setObjectName(QStringLiteral("search.next"));
    m_next->setAutoDefault(false);
    navigation->addWidget(m_previous);
    navigation->addWidget(m_next);
    navigation->addStretch(1);
    results->addLayout(navigation);
    m_openBar = new SearchOpenBar(this);
    results->addWidget(m_openBar);
    main->addLayout(results, 1);
    // The actions and the replace bar, under the results.
    m_actions = new SearchActionBlock(model, this);
    main->addWidget(m_actions);
    // Shown while the controller holds a replacement preview.
    m_review = new SearchReplacementReview(model, this);

    connect(m_showMore, &QPushButton::clicked, this, &TextSearchWindow::showMore);
    // toggled also fires when updateStatus() unchecks the button in code, so the arrow and the
    // list stay in step either way.
    connect(m_issuesToggle, &QToolButton::toggled, this, [this](bool open) {
        m_issuesToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_issues->setVisible(open);
    });
    connect(m_previous, &QPushButton::clicked, this, [this] { moveSelection(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { moveSelection(1); });
    // The click only changes the controller's selection; the preview and the open bar follow
    // through selectedChanged and the queued update.
    connect(m_results, &SearchResultsView::hitSelected, this,
        [this](const QString &id) { m_model.setSelected(id); });
    connect(m_results, &SearchResultsView::hitActivated, this, [this](const QString &id) {
        // The rows can be one queued update behind the controller, so an activation is checked
        // against the present target and report, and an id that is no longer listed is ignored.
        if (!resultsAreCurrent())
            return;
        if (const std::optional<qsizetype> position = hitPosition(id))
            activateHit(m_model.report().hits.at(*position));
    });
    connect(
        m_results, &SearchResultsView::groupToggled, this, [this](const QString &key, bool open) {
            // m_expanded has to record the user's toggles, because updateResults() applies the
            // whole set to the view again on each redraw.
            if (open)
                m_expanded.insert(key);
            else
                m_expanded.remove(key);
        });
    // The result tells the results view whether there was a current hit to act on.
    m_results->activateSelection = [this] {
        const std::optional<TextSearchHit> hit = selectedHit();
        if (!hit)
            return false;
        activateHit(*hit);
        return true;
    };
    // The open bar's handlers look the hit up again at the click instead of keeping the one the
    // bar was drawn for, since the selection or the target may have changed in between.
    connect(m_openBar, &SearchOpenBar::readRevision, this, [this] {
        if (const std::optional<TextSearchHit> hit = selectedHit())
            activateHit(*hit);
    });
    connect(m_openBar, &SearchOpenBar::chooseSession, this, [this] {
        if (const std::optional<TextSearchHit> hit = selectedHit())
            activateHit(*hit);
    });
    connect(m_openBar, &SearchOpenBar::restoreCopy, this, [this] {
        if (const std::optional<TextSearchHit> hit = selectedHit())
            restoreRevisionAsNewCopy(*hit);
    });
    connect(m_openBar, &SearchOpenBar::resumeSession, this, [this](const QUuid &session) {
        if (const std::optional<TextSearchHit> hit = selectedHit())
            openHit(*hit, SearchOpenDestination::resume(session));
    });
    connect(m_openBar, &SearchOpenBar::openHere, this, [this] {
        // The "here" destination is worked out at the click, so it reflects the registry at that
        // moment.
        if (const std::optional<TextSearchHit> hit = selectedHit())
            openHit(*hit, searchHereDestination(m_registry).here);
    });

    // Every published change redraws once, after the burst that caused it.
    const auto redraw = [this] { scheduleUpdate(); };
    // Marks the rows for a rebuild. A plain redraw leaves them alone unless the results have
    // become current or stopped being so.
    const auto resultsChanged = [this] {
        m_resultsDirty = true;
        scheduleUpdate();
    };
    // Marks only where the documents can be opened, which updateResults() can refresh without
    // rebuilding the rows.
    const auto membershipChanged = [this] {
        m_destinationsDirty = true;
        scheduleUpdate();
    };
    // The braced list works only because these signals share one signature, and so one pointer
    // type. A signal with other parameters needs its own connect call.
    for (auto signal : {&TextSearchController::ruleChanged, &TextSearchController::reportChanged,
             &TextSearchController::runningChanged, &TextSearchController::staleChanged,
             &TextSearchController::selectedChanged, &TextSearchController::messageChanged,
             &TextSearchController::limitChanged, &TextSearchController::lastSavedViewChanged,
             &TextSearchController::viewIDChanged, &TextSearchController::savedCopyNameChanged,
             &TextSearchController::definitionChangedRemotelyChanged,
             &TextSearchController::nameChanged, &TextSearchController::visibleChanged,
             &TextSearchController::stoppedByUserChanged})
        connect(&model, signal, this, redraw);
    connect(&model, &TextSearchController::groupsChanged, this, resultsChanged);
    // The registry decides whether the results are current (the target) and
    // where their documents live (the summaries); neither rebuilds the rows.
    for (auto signal : {&DocumentRegistry::headersChanged, &DocumentRegistry::libraryChanged,
             &DocumentRegistry::searchContextChanged, &DocumentRegistry::checkpointHeadersChanged,
             &DocumentRegistry::searchViewsChanged})
        connect(&registry, signal, this, redraw);
    // headersChanged and libraryChanged are in both lists and so call two handlers. That still
    // costs one update, since scheduleUpdate() ignores the second request.
    for (auto signal : {&DocumentRegistry::headersChanged, &DocumentRegistry::windowsChanged,
             &DocumentRegistry::libraryChanged})
        connect(&registry, signal, this, membershipChanged);
    connect(&registry, &DocumentRegistry::syncCoverageMessageChanged, this, redraw);

    // "Save as View…" / "Update View…" opens the save sheet.
    connect(
        m_actions, &SearchActionBlock::saveViewRequested, this, &TextSearchWindow::beginSavingView);

    // With the keys stored beforehand, the update() below sees no change of groups and leaves
    // m_expanded empty. Groups are opened automatically once a different list of keys arrives.
    m_groupKeys = currentGroupKeys();
    update();
}

TextSearchWindow::~TextSearchWindow()
{
    // A preview still loading finds the window gone.
    ++m_previewGeneration;
    // The picker is a child widget, but ~QWidget would delete it only after this class's members
    // are gone. Its callbacks use this, so it goes first.
    if (m_picker)
        delete m_picker;
}

// The one place that changes the pending question, so that the picker is opened, replaced or
// closed at once with it. An empty choice closes the picker.
void TextSearchWindow::setOpeningChoice(std::optional<SearchOpeningChoice> choice)
{
    m_openingChoice = std::move(choice);
    updatePicker();
}

// Three things must hold: a search has been made, the rule's target resolves without a problem,
// and its key equals the one searched. After a search of target A, switching the rule to B makes
// this false; switching back to A makes it true again without a new search.
bool TextSearchWindow::resultsAreCurrent() const
{
    const std::optional<QString> &searched = m_model.searchedTargetKey();
    if (!searched)
        return false;
    const ResolvedSearchTarget target = m_model.resolvedTarget();
    return !target.problem && target.key == *searched;
}

std::optional<qsizetype> TextSearchWindow::hitPosition(const QString &id) const
{
    // The table follows the published hits; a new report makes a new list.
    const QList<TextSearchHit> &hits = m_model.report().hits;
    // The initial count of -1 matches no list, so the first call builds the table even when the
    // report is empty.
    if (m_positionsOf != hits.constData() || m_positionsCount != hits.size()) {
        m_positions.clear();
        m_positions.reserve(hits.size());
        for (qsizetype i = 0; i < hits.size(); ++i) {
            const QString key = hits.at(i).id();
            // A repeated id keeps its first position: the ids a, b, a give a at 0 and b at 1.
            if (!m_positions.contains(key))
                m_positions.insert(key, i);
        }
        m_positionsOf = hits.constData();
        m_positionsCount = hits.size();
    }
    const auto found = m_positions.constFind(id);
    return found == m_positions.cend() ? std::nullopt : std::optional<qsizetype>(*found);
}

// Returns a copy, so a caller can keep the hit after the controller has published another report.
// The controller's selection itself is left untouched while the results are not current; it is
// just not reported here.
std::optional<TextSearchHit> TextSearchWindow::selectedHit() const
{
    const std::optional<QString> &selected = m_model.selected();
    if (!selected || !resultsAreCurrent())
        return std::nullopt;
    // The first hit with that id, in report order.
    const std::optional<qsizetype> position = hitPosition(*selected);
    return position ? std::optional<TextSearchHit>(m_model.report().hits.at(*position))
                    : std::nullopt;
}

// The counts drop to zero when the results belong to another target, while the query, the scope
// and the status text are always those of the present rule.
QString TextSearchWindow::statusSummary() const
{
    const bool current = resultsAreCurrent();
    return searchStatusSummary(m_model.rule().effectiveQuery(),
        current ? m_model.report().hits.size() : 0, current ? m_model.groups().size() : 0,
        m_model.rule().scope.kind, m_model.statusText());
}

QString TextSearchWindow::title() const
{
    return searchWindowTitle(m_model.windowTitle(), m_showsLibrary, m_model.viewID().has_value());
}

bool TextSearchWindow::modified() const
{
    return m_model.isModified();
}

void TextSearchWindow::openHit(
    const TextSearchHit &hit, const std::optional<SearchOpenDestination> &destination)
{
    if (!m_application)
        return;
    // The callback holds the controller and not this view, so a failure reported after the view
    // has closed can still reach a living controller, and a destroyed one is skipped.
    QPointer<TextSearchController> model(&m_model);
    m_application->openSearchHit(hit, destination, [model](const QString &failure) {
        if (model)
            model->setMessage(failure);
    });
}

// searchOpening() yields either a question, which goes to the picker, or an optional destination,
// which is handed to openHit() as it is, even when empty.
void TextSearchWindow::activateHit(const TextSearchHit &hit)
{
    const SearchOpening opening = searchOpening(m_registry, hit);
    if (const auto *choice = std::get_if<SearchOpeningChoice>(&opening)) {
        setOpeningChoice(*choice);
        return;
    }
    openHit(hit, std::get<std::optional<SearchOpenDestination>>(opening));
}

void TextSearchWindow::moveSelection(int offset)
{
    if (!resultsAreCurrent())
        return;
    const QList<TextSearchHit> &hits = m_model.report().hits;
    const std::optional<QString> &selected = m_model.selected();
    // A selection that is missing from the report counts as no position. With three hits, "Next"
    // from position 2 wraps to 0, and "Previous" from 0 wraps to 2.
    const std::optional<qsizetype> current = selected ? hitPosition(*selected) : std::nullopt;
    const std::optional<qsizetype> target = searchWrappedPosition(current, hits.size(), offset);
    if (!target)
        return;
    const TextSearchHit &hit = hits.at(*target);
    // The group is added to m_expanded and not just opened in the view, as the next
    // updateResults() would otherwise close it. It is shown before the selection moves, so the
    // selected row is not inside a closed group.
    m_expanded.insert(hit.source->key());
    m_results->showExpanded(m_expanded);
    m_model.setSelected(hit.id());
}

void TextSearchWindow::chooseDestination(const std::optional<SearchOpenDestination> &destination)
{
    if (!m_openingChoice)
        return;
    // A copy is needed because the next line empties m_openingChoice and closes the picker, and
    // the hit is opened only after that. No destination from the picker means the "here" place
    // that came with the question.
    const SearchOpeningChoice choice = *m_openingChoice;
    setOpeningChoice(std::nullopt);
    openHit(choice.hit, destination ? *destination : choice.here);
}

void TextSearchWindow::cancelDestinationChoice()
{
    setOpeningChoice(std::nullopt);
}

void TextSearchWindow::restoreRevisionAsNewCopy(const TextSearchHit &hit)
{
    // The record is dereferenced below, so a historical source without one is ignored, as is a hit
    // from any other kind of source.
    if (hit.source->kind != TextSearchSourceKind::historical || !hit.source->record
        || !m_application)
        return;
    m_application->restoreRevisionAsNewDocument(*hit.source->record);
}

void TextSearchWindow::showMore()
{
    m_model.showMore();
}

void TextSearchWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The view may have been placed in its window since the last update, so the title is written
    // again to whatever window() is now.
    applyTitle();
    m_queryForm->queryField()->setFocus();
}

bool TextSearchWindow::event(QEvent *event)
{
    // Placed in another window: that window takes the title.
    if (event->type() == QEvent::ParentChange)
        applyTitle();
    return QWidget::event(event);
}

// Joins a burst of signals into one pass: five signals in the same turn of the event loop queue
// one update(). Using this as the context object drops the queued call if the view is destroyed
// first.
void TextSearchWindow::scheduleUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before update() runs, so a change signalled during the update queues another
            // pass instead of being lost.
            m_updateQueued = false;
            update();
        },
        Qt::QueuedConnection);
}

QStringList TextSearchWindow::currentGroupKeys() const
{
    QStringList keys;
    if (!resultsAreCurrent())
        return keys;
    for (const TextSearchGroup &group : m_model.groups())
        keys.append(group.source.key());
    return keys;
}

// This hides QWidget::update(), so a call on this class refills the content and does not merely
// request a repaint. The picker is absent here because it depends only on the opening choice.
void TextSearchWindow::update()
{
    m_queryForm->update();
    m_coverage->update();
    m_viewNotice->update();
    if (m_liveViews)
        m_liveViews->update();
    updateSaveSheet();
    const std::optional<QString> &syncCoverage = m_registry.syncCoverageMessage();
    m_syncCoverage->setVisible(syncCoverage.has_value());
    m_syncCoverage->setText(syncCoverage.value_or(QString()));
    updateStatus();
    updateResults();
    updatePreview();
    updateOpenBar();
    updateAlert();
    applyTitle();
}

void TextSearchWindow::updateStatus()
{
    const TextSearchReport &report = m_model.report();
    m_spinner->setVisible(m_model.running());
    m_status->setText(statusSummary());
    const QString skipped = searchSkippedNote(report.binarySkipped);
    m_skipped->setText(skipped);
    m_skipped->setVisible(!skipped.isEmpty());
    m_showMore->setVisible(report.limited);
    // At the maximum limit the button stays visible but disabled, which still shows that the
    // report was cut short.
    m_showMore->setEnabled(m_model.limit() < TextSearchController::maximumLimit);
    const bool hasIssues = !report.issues.isEmpty();
    // Unchecking runs the toggled handler, which hides the list. Without it an open list would
    // remain on screen after its button is hidden.
    if (!hasIssues && m_issuesToggle->isChecked())
        m_issuesToggle->setChecked(false);
    m_issuesToggle->setVisible(hasIssues);
    m_issuesToggle->setText(searchIssuesLabel(report.issues.size()));
    const QString issues = report.issues.join(u'\n');
    // Written only when it differs, so a redraw for some other reason leaves the text, and any
    // selection the user made in it, alone.
    if (m_issueText->text() != issues)
        m_issueText->setText(issues);
}

// The order matters: the open groups are settled first, then the rows are set, and only then are
// expansion and selection applied to those rows.
void TextSearchWindow::updateResults()
{
    const bool current = resultsAreCurrent();
    const QStringList keys = currentGroupKeys();
    if (keys != m_groupKeys) {
        m_groupKeys = keys;
        // Results that stop being current give an empty key list, which clears the open groups.
        // When they become current again, the list counts as new and its first eight groups open.
        m_expanded = searchExpandedGroups(m_expanded, keys);
    }
    // Currentness can change without groupsChanged, for example when the rule's scope changes, so
    // it is compared with what was last shown. The rebuild passes a fresh destination index too,
    // which is why it clears both flags.
    if (m_resultsDirty || current != m_shownCurrent) {
        m_resultsDirty = false;
        m_destinationsDirty = false;
        m_shownCurrent = current;
        m_results->resultsModel().setResults(current ? m_model.groups() : QList<TextSearchGroup>(),
            current ? searchDestinationIndex(m_registry) : SearchDestinationIndex());
    } else if (m_destinationsDirty) {
        // The flag can be dropped even when the results are not current: no rows are shown then,
        // and becoming current again forces the full rebuild with a new index.
        m_destinationsDirty = false;
        if (current)
            m_results->resultsModel().setDestinations(searchDestinationIndex(m_registry));
    }
    m_results->showExpanded(m_expanded);
    const std::optional<TextSearchHit> selected = selectedHit();
    m_results->showSelectedHit(selected ? std::optional<QString>(selected->id()) : std::nullopt);
    const bool anyHits = current && !m_model.report().hits.isEmpty();
    m_previous->setEnabled(anyHits);
    m_next->setEnabled(anyHits);
}

void TextSearchWindow::updatePreview()
{
    const std::optional<TextSearchHit> hit = selectedHit();
    // The key of the preview task: the selection, and the text it was found in.
    const QString key = m_model.selected().value_or(QString()) + u'\n'
        + (hit ? hit->source->fingerprint : QString()) + u'\n'
        + QString::number(hit && hit->source->generation ? *hit->source->generation : -1);
    // The key has three lines: the selected id, the fingerprint and the generation, so a hit of
    // generation 7 ends in 7 and one without a generation in -1. A redraw with an equal key keeps
    // the loaded preview or the load in progress.
    if (key != m_previewKey) {
        // Stored before the load starts. A QCoro task runs at once up to its first suspension, so
        // a load that finishes immediately calls updatePreview() again from within, and must find
        // its key already in place.
        m_previewKey = key;
        // Raised even when no hit is left, so that a load still under way for the old selection is
        // discarded.
        const quint64 generation = ++m_previewGeneration;
        m_matchPreview.reset();
        m_previewError.reset();
        if (hit)
            loadMatchPreview(this, generation, *hit);
    }
    if (!hit) {
        m_preview->showHints();
        return;
    }
    // The heading and membership are passed on each redraw, outside the key check, so a change in
    // where the document is open shows without loading the preview again.
    m_preview->showHit(searchSourceTitle(hit->source), hit->source->displayTitle(),
        searchMembershipSummary(hit->source, searchDestinationIndex(m_registry)));
    if (m_previewError)
        m_preview->showError(*m_previewError);
    else if (m_matchPreview)
        m_preview->showPreview(*m_matchPreview);
    else
        m_preview->showLoading();
}

// Static, with a guarded pointer and the hit by value, because the coroutine can outlive both the
// view and the report that held the hit.
QCoro::Task<void> TextSearchWindow::loadMatchPreview(
    QPointer<TextSearchWindow> self, quint64 generation, TextSearchHit hit)
{
    std::optional<SearchMatchPreview> preview;
    std::optional<QString> error;
    try {
        // Nothing has suspended yet, so the caller's view is still alive and self needs no check.
        // After the co_await it does.
        auto loading = vantrel::matchPreview(self->m_registry, std::move(hit));
        preview = co_await std::move(loading);
    } catch (const std::exception &failure) {
        error = DocumentRegistry::describe(failure);
    }
    // A newer selection (or the window's end) cancelled this load.
    if (!self || self->m_previewGeneration != generation)
        co_return;
    // Both are written: a success leaves the error empty, a failure leaves the preview empty.
    // updatePreview() then finds the same key and only displays the outcome.
    self->m_matchPreview = std::move(preview);
    self->m_previewError = std::move(error);
    self->updatePreview();
}

// The bar has three states: a hint without a current hit, the revision actions for a historical
// hit, and otherwise the open destinations read afresh from the registry.
void TextSearchWindow::updateOpenBar()
{
    const std::optional<TextSearchHit> hit = selectedHit();
    if (!hit) {
        m_openBar->showHint();
        return;
    }
    if (hit->source->kind == TextSearchSourceKind::historical) {
        m_openBar->showHistorical();
        return;
    }
    m_openBar->showDestinations(searchDestinations(hit->source, searchDestinationIndex(m_registry)),
        searchHereDestination(m_registry));
}

// The alert mirrors the controller's message: it opens when one appears, changes its text when the
// message changes, and closes when the message is cleared.
void TextSearchWindow::updateAlert()
{
    const std::optional<QString> &message = m_model.message();
    if (!message) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (!m_alert) {
        auto *alert = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Search"), *message, QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("search.alert"));
        alert->setWindowModality(Qt::WindowModal);
        // Deletion on close also empties the guarded m_alert, so a later message gets a new box.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<TextSearchController> model(&m_model);
        connect(alert, &QMessageBox::finished, this, [model] {
            // Dismissing the alert has to clear the message, or the next update() would raise the
            // same alert again.
            if (model)
                model->setMessage(std::nullopt);
        });
        m_alert = alert;
        // open() returns immediately, so update() finishes and the event loop is not nested, as it
        // would be with exec().
        alert->open();
    }
    m_alert->setText(*message);
}

void TextSearchWindow::updatePicker()
{
    if (!m_openingChoice) {
        if (m_picker) {
            // m_picker is emptied before hiding, so anything that hiding sets off already finds no
            // picker.
            SearchDestinationPicker *picker = m_picker;
            m_picker = nullptr;
            picker->hide();
            // Deletion is deferred because this can run inside the picker's own choose or cancel
            // callback, with the picker still on the call stack.
            picker->deleteLater();
        }
        m_pickerChoice.reset();
        return;
    }
    // The same question is already on screen, so its picker is kept with whatever the user has
    // done in it. A question with another id replaces the picker.
    if (m_picker && m_pickerChoice == m_openingChoice->id)
        return;
    if (m_picker) {
        m_picker->hide();
        m_picker->deleteLater();
    }
    const SearchOpeningChoice &choice = *m_openingChoice;
    auto *picker = new SearchDestinationPicker(choice.sessions,
        searchSourceTitle(choice.hit.source), choice.hereTitle, choice.hereDetail, this);
    picker->choose = [this](const std::optional<SearchOpenDestination> &destination) {
        chooseDestination(destination);
    };
    picker->cancel = [this] { cancelDestinationChoice(); };
    m_picker = picker;
    m_pickerChoice = choice.id;
    picker->open();
}

void TextSearchWindow::applyTitle()
{
    // window() is the top-level window that contains this view, or the view itself when it stands
    // alone.
    QWidget *host = window();
    QString shown = title();
    // "[*]" is where Qt draws the edited mark; one in the title itself is
    // doubled.
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    // The placeholder sits between the title and the product suffix, so the edited mark appears
    // beside the title. It must be in place before setWindowModified(), since Qt warns when a
    // window is marked modified without one.
    host->setWindowTitle(shown + QStringLiteral("[*]") + searchWindowTitleSuffix());
    host->setWindowModified(modified());
}

} // namespace vantrel
