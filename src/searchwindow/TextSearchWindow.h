#pragma once

#include "searchwindow/SearchDestinationPicker.h"
#include "searchwindow/model/OpenDestinations.h"
#include "searchwindow/model/SearchMatchPreview.h"

#include "searchmodel/TextSearchHit.h"
#include "searchmodel/ViewScopeSaveDraft.h"

#include <QMessageBox>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

class QScrollArea;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class SearchActionBlock;
class SearchCoverageSection;
class SearchLiveViewsSidebar;
class SearchSaveViewSheet;
class SearchViewNotice;

class SearchMatchPreviewPane;
class SearchOpenBar;
class SearchQueryForm;
class SearchReplacementReview;
class SearchResultsView;
class SearchWindowApplication;
class TextSearchController;

// The content of every "Search & Views" window: the query form, what the
// rule covers, the status line, the grouped results with the preview of the
// selected hit, and the bar that opens it. It is a view over one search
// controller and the registry; its own state (open groups, the preview of
// the selected hit, a pending question of where to open) lives as long as
// the view and is never stored. It keeps its window's title and edited mark
// in step with the search. Main thread.
class TextSearchWindow : public QWidget
{
    Q_OBJECT

public:
    TextSearchWindow(TextSearchController &model, DocumentRegistry &registry,
        SearchWindowApplication *application, bool showsLibrary, QWidget *parent = nullptr);
    ~TextSearchWindow() override;

    TextSearchController &model() const { return m_model; }
    bool showsLibrary() const { return m_showsLibrary; }

    // ---- Window-local state.
    const QSet<QString> &expanded() const { return m_expanded; }
    const std::optional<SearchMatchPreview> &matchPreview() const { return m_matchPreview; }
    const std::optional<QString> &previewError() const { return m_previewError; }
    const std::optional<SearchOpeningChoice> &openingChoice() const { return m_openingChoice; }
    void setOpeningChoice(std::optional<SearchOpeningChoice> choice);

    // ---- What the regions read.
    // Whether the published results belong to the target the rule resolves
    // to now; results of another target are shown as none.
    bool resultsAreCurrent() const;
    // The selected hit among the current results, or none.
    std::optional<TextSearchHit> selectedHit() const;
    QString statusSummary() const;
    // The title handed to the hosting window (before the product suffix),
    // and its edited mark.
    QString title() const;
    bool modified() const;

    // ---- Actions.
    // Opens the hit where the user chose; a failure becomes the controller's
    // message, which raises the "Search" alert.
    void openHit(const TextSearchHit &hit, const std::optional<SearchOpenDestination> &destination);
    // Double click, Return, "Read Revision", "Choose Session…": opens at
    // once where there is one place, or asks.
    void activateHit(const TextSearchHit &hit);
    // "Previous" (-1) and "Next" (+1), wrapping; opens the hit's group.
    void moveSelection(int offset);
    void chooseDestination(const std::optional<SearchOpenDestination> &destination);
    void cancelDestinationChoice();
    void restoreRevisionAsNewCopy(const TextSearchHit &hit);
    void showMore();

    // The regions, for the shell and for tests.
    SearchQueryForm *queryForm() const { return m_queryForm; }
    SearchResultsView *resultsView() const { return m_results; }
    SearchDestinationPicker *destinationPicker() const { return m_picker; }
    SearchActionBlock *actionBlock() const { return m_actions; }
    SearchReplacementReview *replacementReview() const { return m_review; }
    QMessageBox *alert() const { return m_alert; }

    // ---- Saving the search as a View (TextSearchWindowSaving.cpp).
    // The sheet's state: shown, the target choice, the name as typed, a save
    // running, the last attempt's failure. Never stored.
    bool savingView() const { return m_savingView; }
    const std::optional<ViewScopeSaveDraft> &scopeDraft() const { return m_scopeDraft; }
    const QString &draftName() const { return m_draftName; }
    bool saveInProgress() const { return m_saveInProgress; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    // "Save as View…" / "Update View…": prepares the draft from the rule, its
    // target and the context, takes the View name, and opens the sheet.
    void beginSavingView();
    void setDraftName(const QString &name);
    void setDraftFollowsContext(bool follows);
    // The sheet's save buttons: saves the chosen rule under the typed name
    // (once at a time); on success closes the sheet and shows the View in
    // its own window, on failure keeps the sheet with the error.
    void submitSaveView(bool asCopy);
    void cancelSavingView();
    SearchSaveViewSheet *saveSheet() const;
    SearchLiveViewsSidebar *liveViews() const { return m_liveViews; }

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void scheduleUpdate();
    void update();
    void updateStatus();
    void updateResults();
    void updatePreview();
    void updateOpenBar();
    void updateAlert();
    void updatePicker();
    void applyTitle();
    QStringList currentGroupKeys() const;
    // Where the hit with this id is in the published report (the first one
    // with it); none when absent.
    std::optional<qsizetype> hitPosition(const QString &id) const;
    static QCoro::Task<void> loadMatchPreview(
        QPointer<TextSearchWindow> self, quint64 generation, TextSearchHit hit);
    void updateSaveSheet();
    static QCoro::Task<void> saveView(
        QPointer<TextSearchWindow> self, bool asCopy, TextSearchRule rule, QString name);

    TextSearchController &m_model;
    DocumentRegistry &m_registry;
    SearchWindowApplication *m_application;
    bool m_showsLibrary;

    QSet<QString> m_expanded;
    std::optional<SearchMatchPreview> m_matchPreview;
    std::optional<QString> m_previewError;
    std::optional<SearchOpeningChoice> m_openingChoice;

    // The group keys last seen, so that a new result set opens its groups.
    QStringList m_groupKeys;
    // The preview task's key and generation: a newer selection cancels an
    // older load by moving the generation on.
    std::optional<QString> m_previewKey;
    quint64 m_previewGeneration = 0;
    bool m_resultsDirty = true;
    bool m_destinationsDirty = false;
    mutable QHash<QString, qsizetype> m_positions;
    mutable const TextSearchHit *m_positionsOf = nullptr;
    mutable qsizetype m_positionsCount = -1;
    bool m_shownCurrent = false;
    bool m_updateQueued = false;

    SearchQueryForm *m_queryForm;
    SearchCoverageSection *m_coverage;
    QProgressBar *m_spinner;
    QLabel *m_status;
    QLabel *m_skipped;
    QPushButton *m_showMore;
    QToolButton *m_issuesToggle;
    // The reported problems, one a line, selectable, under the toggle.
    QScrollArea *m_issues;
    QLabel *m_issueText;
    QLabel *m_syncCoverage;
    SearchResultsView *m_results;
    SearchMatchPreviewPane *m_preview;
    QPushButton *m_previous;
    QPushButton *m_next;
    SearchOpenBar *m_openBar;
    SearchActionBlock *m_actions;
    SearchReplacementReview *m_review;
    QPointer<SearchDestinationPicker> m_picker;
    QPointer<QMessageBox> m_alert;
    std::optional<QUuid> m_pickerChoice;

    // Saving as a View and the saved Views.
    bool m_savingView = false;
    std::optional<ViewScopeSaveDraft> m_scopeDraft;
    QString m_draftName;
    bool m_saveInProgress = false;
    std::optional<QString> m_saveError;
    QPointer<SearchSaveViewSheet> m_saveSheet;
    SearchViewNotice *m_viewNotice;
    SearchLiveViewsSidebar *m_liveViews = nullptr;
};

} // namespace vantrel
