/*
 * Shows the history of the library: the visits, each opening to its days, and below them the
 * checkpoints. Rows are built page by page up to a wanted count that visits and checkpoints share,
 * visits first. Changes in the registry schedule a refresh, which matches the existing row widgets
 * to the current records by id and keeps those that still apply, so an opened visit stays open.
 * The rows only emit requests; the section turns them into registry commands or passes them to the
 * organizer state.
 */
#include "organizer/HistorySection.h"

#include "organizer/OrganizerApplication.h"
#include "organizer/model/OrganizerState.h"

#include "ui/TextStyle.h"
#include "registry/DocumentRegistry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace vantrel {

namespace {

QLabel *historyCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps characters such as < in the text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(captionFont(label->font()));
    return label;
}

QFont historyHeadlineFont(const QFont &base)
{
    QFont font = base;
    // A 10 point base gives an 11.5 point headline.
    font.setPointSizeF(base.pointSizeF() * 1.15);
    font.setBold(true);
    return font;
}

// The widgets of the first `count` items (`item(i)`) in `column`, in that
// order, matched to those `built` by identity: a row's widget already built
// is kept and updated, a new row gets a new one, and the widgets of rows
// that went are removed once their own signals have returned. Only a new
// order or a new row touches the layout.
template <typename W, typename Item>
QList<W *> syncRows(QVBoxLayout *column, const QList<W *> &built, qsizetype count, bool shown,
    const std::function<const Item &(qsizetype)> &item,
    const std::function<QUuid(const Item &)> &id, const std::function<QUuid(W *)> &builtID,
    const std::function<void(W *, const Item &)> &update,
    const std::function<W *(const Item &)> &make)
{
    // Each widget that finds its record again is taken out below, so whatever is left in this
    // table after the loop belongs to rows that went.
    QHash<QUuid, W *> kept;
    for (W *widget : built)
        kept.insert(builtID(widget), widget);
    QList<W *> rows;
    rows.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const Item &each = item(i);
        // Gives nullptr for an id not built before, which is what selects `make`.
        W *widget = kept.take(id(each));
        if (widget)
            update(widget, each);
        else
            widget = make(each);
        rows.append(widget);
    }
    // The departed widgets must leave the layout before the comparison below. With A, B, C built
    // and B gone, the column then holds A, C and equals the new rows, so the survivors are not
    // laid out anew.
    for (W *gone : std::as_const(kept)) {
        column->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    bool same = column->count() == rows.size();
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = column->itemAt(int(i))->widget() == rows.at(i);
    if (!same) {
        // takeAt hands over the layout item, which has to be deleted here; deleting it leaves the
        // widget itself alive, ready to be added again.
        while (QLayoutItem *layoutItem = column->takeAt(0))
            delete layoutItem;
        for (W *widget : std::as_const(rows)) {
            column->addWidget(widget);
            // Shown now, so that it takes its place in the next layout pass.
            if (shown)
                widget->show();
        }
    }
    return rows;
}

} // namespace

// ---- A visit.

HistoryRunGroup::HistoryRunGroup(const SessionRun &run, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_run(run)
{
    setObjectName(QStringLiteral("history.run"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("history.run.toggle"));
    m_toggle->setText(label);
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_days = new QWidget(this);
    m_days->setObjectName(QStringLiteral("history.run.days"));
    auto *days = new QVBoxLayout(m_days);
    days->setContentsMargins(20, 0, 0, 0);
    days->setSpacing(0);
    // Starts closed and without day rows; they are made at the first opening, so a long list of
    // visits costs one button each until then.
    m_days->hide();
    column->addWidget(m_days);
    connect(m_toggle, &QToolButton::toggled, this, &HistoryRunGroup::setExpanded);
}

bool HistoryRunGroup::isExpanded() const
{
    return m_toggle->isChecked();
}

void HistoryRunGroup::setExpanded(bool expanded)
{
    // When this changes the state, the button emits toggled and this method runs a second time,
    // nested, with the same value. The nested call finds the button already set and emits nothing,
    // so it ends there, and the outer call finds the days built. A click and a direct call
    // therefore lead to the same result.
    m_toggle->setChecked(expanded);
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (expanded && !m_daysBuilt)
        buildDays();
    m_days->setVisible(expanded);
}

void HistoryRunGroup::setRun(const SessionRun &run, const QString &label)
{
    m_toggle->setText(label);
    // Must be compared before m_run is overwritten, or the new days would be compared with
    // themselves.
    const bool daysChanged = run.days != m_run.days;
    m_run = run;
    // A visit not opened yet needs nothing here, because its first opening builds from the m_run
    // just stored. Unchanged days keep their widgets.
    if (m_daysBuilt && daysChanged)
        buildDays();
}

QList<QWidget *> HistoryRunGroup::dayRows() const
{
    // Finds the rows by the object name buildDays gives them, so the two names must stay equal.
    return m_days->findChildren<QWidget *>(
        QStringLiteral("history.day"), Qt::FindDirectChildrenOnly);
}

void HistoryRunGroup::buildDays()
{
    m_daysBuilt = true;
    auto *column = static_cast<QVBoxLayout *>(m_days->layout());
    // Empties the column for a rebuild. The old rows are hidden at once but deleted later, since
    // one of their buttons may still be delivering its click; the layout item is not a QObject and
    // is deleted directly.
    while (QLayoutItem *item = column->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (const SessionDay &day : std::as_const(m_run.days)) {
        const HistoryDayRow text = historyDayRow(day);
        auto *row = new QWidget(m_days);
        row->setObjectName(QStringLiteral("history.day"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 3, 0, 3);
        auto *label = historyCaption(text.label, row);
        label->setObjectName(QStringLiteral("history.day.label"));
        line->addWidget(label, 0, Qt::AlignVCenter);
        line->addStretch(1);
        // A day offers either the restore button or a text giving its state, depending on whether
        // it has something to restore.
        if (text.restoreID) {
            auto *restore = new QPushButton(QStringLiteral("Restore as New Copy"), row);
            restore->setObjectName(QStringLiteral("history.day.restore"));
            restore->setAccessibleName(
                QStringLiteral("Restore ") + day.dayKey + QStringLiteral(" as New Copy"));
            // The id is copied into the handler because `text` is gone by the time of the click.
            connect(restore, &QPushButton::clicked, this,
                [this, id = *text.restoreID] { emit restoreRequested(id); });
            line->addWidget(restore, 0, Qt::AlignVCenter);
        } else {
            auto *state = historyCaption(text.stateText, row);
            state->setObjectName(QStringLiteral("history.day.state"));
            setTextColor(*state, secondaryTextColor(state->palette()));
            line->addWidget(state, 0, Qt::AlignVCenter);
        }
        column->addWidget(row);
        // A child added to a parent already on screen stays hidden until shown, which matters when
        // setRun rebuilds an open visit.
        row->show();
    }
}

// ---- A checkpoint.

HistoryCheckpointView::HistoryCheckpointView(const HistoryCheckpointRow &row, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("history.checkpoint"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("history.checkpoint.title"));
    m_title->setTextFormat(Qt::PlainText);
    texts->addWidget(m_title);
    m_count = historyCaption(QString(), this);
    m_count->setObjectName(QStringLiteral("history.checkpoint.count"));
    setTextColor(*m_count, secondaryTextColor(m_count->palette()));
    texts->addWidget(m_count);
    line->addLayout(texts);
    line->addStretch(1);
    m_rename = new QPushButton(QStringLiteral("Rename…"), this);
    m_rename->setObjectName(QStringLiteral("history.checkpoint.rename"));
    m_pin = new QPushButton(this);
    m_pin->setObjectName(QStringLiteral("history.checkpoint.pin"));
    m_restore = new QPushButton(QStringLiteral("Restore as New Copy"), this);
    m_restore->setObjectName(QStringLiteral("history.checkpoint.restore"));
    for (QPushButton *button : {m_rename, m_pin, m_restore})
        line->addWidget(button, 0, Qt::AlignVCenter);
    // The three clicks are passed on as they are; the view changes nothing itself and waits for
    // setRow to bring the new state.
    connect(m_rename, &QPushButton::clicked, this, &HistoryCheckpointView::renameRequested);
    connect(m_pin, &QPushButton::clicked, this, &HistoryCheckpointView::pinRequested);
    connect(m_restore, &QPushButton::clicked, this, &HistoryCheckpointView::restoreRequested);
    // Fills in the texts left empty above, so a new row and an updated one go through the same
    // code.
    setRow(row);
}

void HistoryCheckpointView::setRow(const HistoryCheckpointRow &row)
{
    // The title, count, pin button and accessible names all derive from the row, so they are
    // renewed together; a renamed checkpoint would otherwise still be read out under its old name.
    m_row = row;
    m_title->setText(row.title);
    m_count->setText(row.countText);
    m_pin->setText(row.pinTitle);
    // What a screen reader says, and what tells rows apart.
    m_rename->setAccessibleName(QStringLiteral("Rename ") + row.title);
    m_pin->setAccessibleName(row.pinTitle + u' ' + row.title);
    m_restore->setAccessibleName(
        QStringLiteral("Restore ") + row.title + QStringLiteral(" as New Copy"));
}

// ---- The section.

HistorySection::HistorySection(DocumentRegistry &registry, OrganizerApplication &application,
    OrganizerState &state, QScrollArea *scroller, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_application(application)
    , m_state(state)
    , m_dates(DateFormatStyle::mediumForm, DateFormatStyle::shortForm)
{
    setObjectName(QStringLiteral("organizer.history"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto *intro = new QLabel(
        QStringLiteral("Return to earlier work by date. Restore as New Copy opens separate "
                       "documents and sessions. Pin a checkpoint to keep it beyond automatic "
                       "cleanup. For a single document, choose File → Document History."),
        this);
    intro->setObjectName(QStringLiteral("history.intro"));
    intro->setWordWrap(true);
    setTextColor(*intro, secondaryTextColor(intro->palette()));
    stack->addWidget(intro);

    auto *keep = new QPushButton(QStringLiteral("Keep Checkpoint…"), this);
    keep->setObjectName(QStringLiteral("history.keep"));
    connect(keep, &QPushButton::clicked, this, [this] { m_state.beginKeepingCheckpoint(); });
    stack->addWidget(keep, 0, Qt::AlignLeft);

    // This column and the one for checkpoints below hold nothing but rows. syncRows relies on
    // that: it compares their whole content with the rows and empties them when rebuilding.
    m_runColumn = new QVBoxLayout;
    m_runColumn->setContentsMargins(0, 0, 0, 0);
    m_runColumn->setSpacing(6);
    stack->addLayout(m_runColumn);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(m_divider);
    m_heading = new QLabel(QStringLiteral("Checkpoints"), this);
    m_heading->setObjectName(QStringLiteral("history.checkpoints"));
    m_heading->setFont(historyHeadlineFont(m_heading->font()));
    stack->addWidget(m_heading);

    m_checkpointColumn = new QVBoxLayout;
    m_checkpointColumn->setContentsMargins(0, 0, 0, 0);
    m_checkpointColumn->setSpacing(10);
    stack->addLayout(m_checkpointColumn);

    // The callbacks redo the rows, tell whether rows remain unbuilt, and build one page more. This
    // object must exist before the connections below and before the first refresh, which calls it.
    m_paging = new PagedRows(this, scroller,
        {[this] { refresh(); }, [this] { return m_wanted < rowTotal(); },
            [this] { buildThrough(m_wanted + pageSize); }});
    // Connected to the scheduling slot rather than to refresh itself, leaving the time of the
    // rebuild to the pager.
    connect(&registry, &DocumentRegistry::libraryChanged, m_paging, &PagedRows::scheduleRefresh);
    connect(&registry, &DocumentRegistry::checkpointHeadersChanged, m_paging,
        &PagedRows::scheduleRefresh);
    refresh();
}

void HistorySection::refresh()
{
    m_paging->refreshed();
    const QList<SessionRun> &runs = m_registry.library().runs;
    const QList<CheckpointHeader> &headers = m_registry.checkpointHeaders();
    // Tells syncRows whether new rows need showing by hand; while the section is hidden they
    // appear together with it.
    const bool shown = isVisible();

    // Positions in `runs` in the order of display, so the runs need not be copied or sorted. The
    // lambda below states its reference return type because it would otherwise return a copy, and
    // syncRows would keep a reference to a temporary.
    const QList<qsizetype> order = historyRunOrder(runs);
    m_groups = syncRows<HistoryRunGroup, SessionRun>(
        m_runColumn, m_groups, std::min(m_wanted, order.size()), shown,
        [&](qsizetype i) -> const SessionRun & { return runs.at(order.at(i)); },
        [](const SessionRun &run) { return run.id; },
        [](HistoryRunGroup *group) { return group->runID(); },
        [this](HistoryRunGroup *group, const SessionRun &run) {
            group->setRun(run, historyRunLabel(run, m_dates));
        },
        [this](const SessionRun &run) { return makeGroup(run); });
    // Checkpoints get what the visits leave of the wanted count. With 50 wanted, 30 visits and 40
    // checkpoints, 20 checkpoints are built; with 80 visits the difference is -30, which the clamp
    // turns into 0.
    m_checkpoints = syncRows<HistoryCheckpointView, CheckpointHeader>(
        m_checkpointColumn, m_checkpoints,
        std::clamp(m_wanted - order.size(), qsizetype(0), qsizetype(headers.size())), shown,
        [&](qsizetype i) -> const CheckpointHeader & { return headers.at(i); },
        [](const CheckpointHeader &header) { return header.id; },
        [](HistoryCheckpointView *view) { return view->row().id; },
        [this](HistoryCheckpointView *view, const CheckpointHeader &header) {
            view->setRow(historyCheckpointRow(header, m_dates));
        },
        [this](const CheckpointHeader &header) { return makeCheckpoint(header); });

    // The checkpoints come once every visit above them is built.
    const bool allRuns = m_groups.size() == order.size();
    // Depends on the visits alone: with none at all the heading shows at once, and it also stands
    // above an empty list of checkpoints.
    m_divider->setVisible(allRuns);
    m_heading->setVisible(allRuns);
}

HistoryRunGroup *HistorySection::makeGroup(const SessionRun &run)
{
    auto *group = new HistoryRunGroup(run, historyRunLabel(run, m_dates), this);
    // Connected once, when the widget is made; later refreshes update the same widget through
    // setRun and must not connect again, or one click would restore twice.
    connect(group, &HistoryRunGroup::restoreRequested, this, [this](QUuid checkpointID) {
        runCommand(restoreCheckpointOperation(&m_registry, checkpointID));
    });
    return group;
}

HistoryCheckpointView *HistorySection::makeCheckpoint(const CheckpointHeader &header)
{
    auto *view = new HistoryCheckpointView(historyCheckpointRow(header, m_dates), this);
    // Each acts on the row as it showed when clicked.
    connect(view, &HistoryCheckpointView::renameRequested, this,
        [this, view] { m_state.beginRenamingCheckpoint(view->row().id, view->row().name); });
    // Asks for the opposite of the pin state the row holds at the click, so the same button pins
    // and unpins.
    connect(view, &HistoryCheckpointView::pinRequested, this, [this, view] {
        runCommand(pinCheckpointOperation(&m_registry, view->row().id, !view->row().pinned));
    });
    connect(view, &HistoryCheckpointView::restoreRequested, this,
        [this, view] { runCommand(restoreCheckpointOperation(&m_registry, view->row().id)); });
    return view;
}

void HistorySection::runCommand(RegistryOperation operation)
{
    // The operation is taken by value and moved on, so the section keeps nothing of it.
    m_application.runRegistryCommand(std::move(operation));
}

void HistorySection::buildThrough(qsizetype count)
{
    // The wanted count grows and does not shrink, so rows already built are not taken away by a
    // smaller request.
    if (count <= m_wanted)
        return;
    // Set before refreshing, since refresh reads it to decide how many rows to build. A count
    // beyond the existing rows does no harm, as refresh limits both lists to their sizes.
    m_wanted = count;
    refresh();
}

qsizetype HistorySection::rowTotal() const
{
    // Counted in the same unit as the wanted count, visits and checkpoints together; the pager's
    // test for remaining rows compares the two.
    return m_registry.library().runs.size() + m_registry.checkpointHeaders().size();
}

void HistorySection::buildAll()
{
    // With 30 visits and 40 checkpoints this asks for 70 rows; if that many were already wanted,
    // nothing is rebuilt.
    buildThrough(rowTotal());
}

} // namespace vantrel
