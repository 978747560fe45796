/*
 * Builds the content of the document history window and keeps it in step with a
 * DocumentHistoryController, which supplies the entries, the selection and the diff. User actions
 * go to the controller, and its signals lead back to refresh(), which rereads what the widgets
 * show. A new selection also starts a comparison and cancels the one before. Loading and comparing
 * wait for the first show event. The controller is held by reference, so it must outlive the view.
 */
#include "history/DocumentHistoryView.h"

#include "ui/TextStyle.h"
#include "history/DocumentDiffModel.h"
#include "history/DocumentHistoryListModel.h"
#include "history/KeepDocumentVersionSheet.h"
#include "history/service/DocumentHistoryController.h"

#include "platform/DateFormatting.h"
#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QFont titleFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.5);
    font.setBold(true);
    return font;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(captionFont(label->font()));
    setTextColor(*label, secondaryTextColor(label->palette()));
    return label;
}

} // namespace

// Creates the widgets once, connects them and calls refresh() last, because refresh() uses the
// labels, buttons and models created before it.
DocumentHistoryView::DocumentHistoryView(
    DocumentHistoryController &model, RestoreHandler restore, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_restore(std::move(restore))
{
    setObjectName(QStringLiteral("history.view"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    setMinimumSize(740, 460);

    // Header.
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new QLabel(tr("Document History"), this);
    title->setFont(titleFont(title->font()));
    titles->addWidget(title);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("history.documentTitle"));
    setTextColor(*m_subtitle, secondaryTextColor(m_subtitle->palette()));
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_keep = new QPushButton(tr("Keep Current Version…"), this);
    m_keep->setObjectName(QStringLiteral("history.keepVersion"));
    header->addWidget(m_keep);
    m_refresh = new QPushButton(tr("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("history.refresh"));
    header->addWidget(m_refresh);
    stack->addLayout(header);

    auto *explanation = new QLabel(tr("Compare an earlier version with your current text. "
                                      "Restoring creates a separate document; your current work "
                                      "and original file stay in place."),
        this);
    explanation->setWordWrap(true);
    setTextColor(*explanation, secondaryTextColor(explanation->palette()));
    stack->addWidget(explanation);

    // The two columns.
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto *versionColumn = new QWidget(split);
    versionColumn->setMinimumWidth(230);
    versionColumn->setMaximumWidth(340);
    auto *versionStack = new QVBoxLayout(versionColumn);
    versionStack->setContentsMargins(0, 0, 0, 0);
    versionStack->setSpacing(8);
    m_versionModel = new DocumentHistoryListModel(this);
    m_versions = makeVersionList(m_versionModel, versionColumn);
    versionStack->addWidget(m_versions, 1);
    m_loadEarlier = new QPushButton(tr("Load Earlier Versions"), versionColumn);
    m_loadEarlier->setObjectName(QStringLiteral("history.loadEarlier"));
    versionStack->addWidget(m_loadEarlier, 0, Qt::AlignHCenter);

    auto *comparisonColumn = new QWidget(split);
    comparisonColumn->setMinimumWidth(360);
    auto *comparison = new QVBoxLayout(comparisonColumn);
    comparison->setContentsMargins(12, 0, 0, 0);
    comparison->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("\u2212 Earlier version    + Current text"), this);
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    comparison->addWidget(heading);
    m_comparedAt = captionLabel({}, comparisonColumn);
    m_comparedAt->setObjectName(QStringLiteral("history.comparedAt"));
    comparison->addWidget(m_comparedAt);
    m_shortenedNote = new QLabel(tr("Preview shortened for a large version or long line. Restore "
                                    "as New Copy opens the complete text."),
        comparisonColumn);
    m_shortenedNote->setObjectName(QStringLiteral("history.shortened"));
    m_shortenedNote->setWordWrap(true);
    m_shortenedNote->setFont(captionFont(m_shortenedNote->font()));
    setTextColor(*m_shortenedNote, warningTextColor());
    comparison->addWidget(m_shortenedNote);
    m_coarseNote = captionLabel(
        tr("Large changes are shown as removed and added blocks."), comparisonColumn);
    m_coarseNote->setObjectName(QStringLiteral("history.coarse"));
    comparison->addWidget(m_coarseNote);
    m_identicalNote = new QLabel(comparisonColumn);
    m_identicalNote->setObjectName(QStringLiteral("history.identical"));
    setTextColor(*m_identicalNote, secondaryTextColor(m_identicalNote->palette()));
    comparison->addWidget(m_identicalNote);

    m_lineModel = new DocumentDiffModel(this);
    m_lines = new QTableView(comparisonColumn);
    m_lines->setObjectName(QStringLiteral("history.diff"));
    m_lines->setAccessibleName(tr("Version diff"));
    m_lines->setModel(m_lineModel);
    m_lines->setShowGrid(false);
    m_lines->setWordWrap(false);
    m_lines->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lines->horizontalHeader()->hide();
    m_lines->verticalHeader()->hide();
    m_lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Fixed heights spare the table from measuring the rows of a long diff, and suit text that
    // doesn't wrap: a font height of 16 gives rows of 20 pixels.
    m_lines->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_lines->verticalHeader()->setDefaultSectionSize(m_lines->fontMetrics().height() + 4);
    m_lines->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // refreshComparison() sets the width of the last column itself. A stretched last section would
    // override that width, and long lines could no longer scroll sideways.
    m_lines->horizontalHeader()->setStretchLastSection(false);
    // These widths are fixed here and read back by refreshComparison(), which gives the text
    // column what they leave over.
    m_lines->setColumnWidth(DocumentDiffModel::oldLineColumn, 42 + 10);
    m_lines->setColumnWidth(DocumentDiffModel::newLineColumn, 42 + 10);
    m_lines->setColumnWidth(
        DocumentDiffModel::markerColumn, m_lines->fontMetrics().horizontalAdvance(u'+') + 12);
    m_lines->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lines->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    comparison->addWidget(m_lines, 1);

    m_preparing = new QWidget(comparisonColumn);
    m_preparing->setObjectName(QStringLiteral("history.preparing"));
    auto *preparing = new QVBoxLayout(m_preparing);
    preparing->addStretch(1);
    auto *spinner = new QProgressBar(m_preparing);
    // An empty range makes QProgressBar show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    preparing->addWidget(spinner, 0, Qt::AlignHCenter);
    preparing->addWidget(new QLabel(tr("Preparing comparison…"), m_preparing), 0, Qt::AlignHCenter);
    preparing->addStretch(1);
    comparison->addWidget(m_preparing, 1);
    // With a stretch of 0 this spacer takes the free height only when both the table and the busy
    // panel are hidden, as after an error, and then keeps the labels at the top.
    comparison->addStretch(0);
    // Extra width goes to the comparison column; the version column keeps its size when the window
    // grows.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 700});
    stack->addWidget(split, 1);

    // Bottom row.
    auto *bottom = new QHBoxLayout;
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("history.error"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setWordWrap(true);
    setTextColor(*m_error, Qt::red);
    bottom->addWidget(m_error);
    bottom->addStretch(1);
    m_restoreButton = new QPushButton(tr("Restore as New Copy"), this);
    m_restoreButton->setObjectName(QStringLiteral("history.restore"));
    bottom->addWidget(m_restoreButton);
    stack->addLayout(bottom);

    connect(m_keep, &QPushButton::clicked, this, &DocumentHistoryView::presentKeepSheet);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.load(false); });
    connect(m_loadEarlier, &QPushButton::clicked, this, [this] { m_model.load(true); });
    connect(m_restoreButton, &QPushButton::clicked, this, &DocumentHistoryView::restoreSelected);
    // The selection model exists by now because makeVersionList() has set the model. A later
    // setModel() would install another selection model and leave this connection on the old one.
    connect(m_versions->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            // Moves made by refreshList() come from the controller and must not be sent back to it
            // as a user's choice. An invalid index carries no id, so it leaves the controller's
            // selection as it is.
            if (m_updatingList || !current.isValid())
                return;
            m_model.setSelected(current.data(DocumentHistoryListModel::revisionRole).toUuid());
        });
    connect(&m_model, &DocumentHistoryController::changed, this, &DocumentHistoryView::refresh);
    connect(&m_model, &DocumentHistoryController::selectedChanged, this,
        &DocumentHistoryView::selectionChanged);
    refresh();
}

DocumentHistoryView::~DocumentHistoryView()
{
    // Cancels pending work before the members go. The sheet is a child and would be deleted by the
    // QWidget destructor anyway, but its callbacks use this view, so it goes while the members
    // still exist. With no sheet open, deleting null does nothing.
    m_lifetime.cancel();
    if (m_comparison)
        m_comparison->cancel();
    delete m_sheet.data();
}

void DocumentHistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; only the first one loads the
    // versions and takes the focus.
    if (m_appeared)
        return;
    // Set before the load starts, so that a selection made during the load already gets its
    // comparison through selectionChanged().
    m_appeared = true;
    // The list takes the keys first: the arrows step through the versions.
    m_versions->setFocus(Qt::OtherFocusReason);
    // The values are passed as parameters because a coroutine copies those into its frame.
    // Captures would live in the temporary lambda and be gone after the first suspension. The
    // QPointer turns null if the view is deleted.
    [](QPointer<DocumentHistoryView> self, CancellationFlag lifetime) -> QCoro::Task<void> {
        if (!self || lifetime.isCancelled())
            co_return;
        co_await self->m_model.load(false);
    }(this, m_lifetime);
    // Compares what is selected now; this function doesn't await the load started above.
    startComparison();
}

void DocumentHistoryView::selectionChanged()
{
    // Before the first show a selection is only displayed; showEvent() then compares whatever is
    // selected at that time.
    if (m_appeared)
        startComparison();
    refresh();
}

void DocumentHistoryView::startComparison()
{
    // Only the latest comparison is wanted: stepping quickly through five versions starts five and
    // cancels the first four.
    if (m_comparison)
        m_comparison->cancel();
    CancellationFlag flag;
    // Kept so that the next call or the destructor can cancel this comparison.
    m_comparison = flag;
    [](QPointer<DocumentHistoryView> self, CancellationFlag flag) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->m_model.compare(flag);
    }(this, flag);
}

// Sets the widgets from the controller's present state, so it can run after either signal and more
// than once. Repeated runs stay cheap because the version list and the diff are compared with what
// is shown before anything is rebuilt.
void DocumentHistoryView::refresh()
{
    m_subtitle->setText(m_model.buffer().title());
    m_refresh->setEnabled(!m_model.loading());
    m_loadEarlier->setVisible(m_model.hasMore());
    m_loadEarlier->setEnabled(!m_model.loading());
    refreshList();
    refreshComparison();
    m_error->setText(m_model.error().value_or(QString()));
    m_error->setVisible(m_model.error().has_value());
    // Needs a selection, no load under way and a diff, so the button stays off while a comparison
    // is still being prepared.
    m_restoreButton->setEnabled(m_model.selected() && !m_model.loading() && m_model.diff());
}

void DocumentHistoryView::refreshList()
{
    // Raised around everything here that can move the current row, and lowered again at the end so
    // that the user's own moves reach the controller.
    m_updatingList = true;
    m_versionModel->update(m_model.entries(), m_model.buffer().record().head);
    // Selection alone moves the current row.
    const int row = m_model.selected() ? m_versionModel->rowOf(*m_model.selected()) : -1;
    // Row -1, for no selection or for a version that isn't in the list, gives an invalid index,
    // which removes the current row below.
    const QModelIndex selected = m_versionModel->index(row, 0);
    // A rebuilt list has lost its current row, so the selected version is set again. When the row
    // is already right, skipping the call avoids scrolling the list back to it.
    if (m_versions->currentIndex() != selected) {
        m_versions->setCurrentIndex(selected);
        if (!selected.isValid())
            m_versions->clearSelection();
    }
    m_updatingList = false;
}

void DocumentHistoryView::refreshComparison()
{
    const std::optional<DocumentDiff> &diff = m_model.diff();
    if (const std::optional<QDateTime> &at = m_model.comparedAt()) {
        m_comparedAt->setText(tr("Compared at ")
            + formatMediumTime(*at, QLocale(), QTimeZone::systemTimeZone())
            + tr(" · Refresh to include newer edits."));
    }
    m_comparedAt->setVisible(m_model.comparedAt().has_value());
    m_shortenedNote->setVisible(diff && diff->shortened);
    m_coarseNote->setVisible(diff && diff->coarse);
    m_identicalNote->setVisible(diff && diff->identical);
    // A shortened diff covers only part of the text, so the note then speaks of the displayed
    // portion alone.
    if (diff && diff->identical) {
        m_identicalNote->setText(diff->shortened ? tr("No differences in the displayed portion.")
                                                 : tr("No text differences."));
    }
    m_lines->setVisible(diff.has_value());
    // refresh() also runs while the diff is the same. Comparing it with m_shownDiff avoids a model
    // reset, which would drop the selection in the table, and a new measurement of each line.
    if (diff && m_shownDiff != diff) {
        m_shownDiff = diff;
        m_lineModel->setDiff(*diff);
        // The text column as wide as its longest row, so long lines scroll
        // sideways instead of wrapping.
        int widest = 0;
        const QFontMetrics metrics = m_lines->fontMetrics();
        for (const DocumentDiffLine &line : diff->lines)
            widest
                = std::max(widest, metrics.horizontalAdvance(DocumentDiffModel::shownText(line)));
        int others = 0;
        for (int column = 0; column < DocumentDiffModel::textColumn; ++column)
            others += m_lines->columnWidth(column);
        // At least the width left in the viewport. With 700 pixels and 124 taken by the other
        // columns, a widest line of 400 gives max(416, 576) = 576, while one of 1000 gives 1016
        // and the table scrolls.
        m_lines->setColumnWidth(DocumentDiffModel::textColumn,
            std::max(widest + 16, m_lines->viewport()->width() - others));
    } else if (!diff && m_shownDiff) {
        m_shownDiff.reset();
        m_lineModel->clear();
    }
    // No diff and no error means that the result is still to come. With an error and no diff,
    // neither the table nor this panel shows.
    m_preparing->setVisible(!diff && !m_model.error());
}

void DocumentHistoryView::presentKeepSheet()
{
    // One sheet at a time, and none without a registry, which is dereferenced below.
    if (m_sheet || !m_model.registry())
        return;
    // The first callback closes the sheet and reloads, so that a changed checkpoint name reaches
    // the version list; the second only closes it.
    m_sheet = new KeepDocumentVersionSheet(
        *m_model.registry(), m_model.buffer().id(),
        [this] {
            dismissKeepSheet();
            m_model.load(false);
        },
        [this] { dismissKeepSheet(); }, this);
    m_sheet->open();
}

void DocumentHistoryView::dismissKeepSheet()
{
    if (KeepDocumentVersionSheet *sheet = m_sheet.data()) {
        // Cleared first, so that a repeated call finds no sheet and a new one can be opened before
        // the old one is deleted.
        m_sheet = nullptr;
        // The window the sheet covered takes the keys back.
        const bool wasActive = sheet->isActiveWindow() || !QApplication::activeWindow();
        // Hiding the sheet changes which window is active, so wasActive is read before this. If
        // the user is working in another window of the program, it is false and the focus stays
        // there.
        sheet->hide();
        if (wasActive)
            window()->activateWindow();
        // This can run inside one of the sheet's own callbacks, so the deletion waits for the
        // event loop instead of destroying the sheet under its caller.
        sheet->deleteLater();
    }
}

void DocumentHistoryView::restoreSelected()
{
    // Calling an empty std::function would throw, so a view made without a handler does nothing
    // here.
    if (!m_model.selected() || !m_restore)
        return;
    // The selection is only an id, while the handler takes the whole revision, so it is looked up
    // among the entries. If the id isn't there, nothing is restored.
    for (const DocumentHistoryEntry &entry : m_model.entries()) {
        if (entry.revision.id == *m_model.selected()) {
            m_restore(entry.revision);
            // Leaves at once, so the loop doesn't go on over the entries after the handler has
            // run.
            return;
        }
    }
}

} // namespace vantrel
