#pragma once

#include "organizer/PagedRows.h"
#include "organizer/model/HistoryRows.h"

#include "platform/DateFormatting.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class OrganizerApplication;
class OrganizerState;

// One visit of the program in the History section: a toggle reading the
// visit's label over its days. It starts collapsed and builds its day rows
// only when first expanded.
class HistoryRunGroup : public QWidget
{
    Q_OBJECT

public:
    HistoryRunGroup(const SessionRun &run, const QString &label, QWidget *parent = nullptr);

    QUuid runID() const { return m_run.id; }
    QToolButton *toggle() const { return m_toggle; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // The visit as the library now has it; built day rows follow.
    void setRun(const SessionRun &run, const QString &label);
    // The day rows built so far (none before the first expansion).
    QList<QWidget *> dayRows() const;

signals:
    // "Restore as New Copy" on a day row.
    void restoreRequested(QUuid checkpointID);

private:
    void buildDays();

    SessionRun m_run;
    QToolButton *m_toggle;
    QWidget *m_days;
    bool m_daysBuilt = false;
};

// One stored checkpoint: its title and document count, then "Rename…",
// "Pin" or "Unpin", and "Restore as New Copy".
class HistoryCheckpointView : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryCheckpointView(const HistoryCheckpointRow &row, QWidget *parent = nullptr);

    const HistoryCheckpointRow &row() const { return m_row; }
    void setRow(const HistoryCheckpointRow &row);

signals:
    void renameRequested();
    void pinRequested();
    void restoreRequested();

private:
    HistoryCheckpointRow m_row;
    QLabel *m_title;
    QLabel *m_count;
    QPushButton *m_rename;
    QPushButton *m_pin;
    QPushButton *m_restore;
};

// The organizer's "History" section: an explanation, "Keep Checkpoint…",
// one group per visit (the last stored first), then the stored checkpoints
// in the registry's order. It keeps nothing of its own and never edits its
// lists: commands go to the guarded runner and the rows follow what the
// registry republishes. Rows are built lazily, a page at a time as the
// detail scrolls towards the end of those built.
class HistorySection : public QWidget
{
    Q_OBJECT

public:
    static constexpr qsizetype pageSize = 40;

    HistorySection(DocumentRegistry &registry, OrganizerApplication &application,
        OrganizerState &state, QScrollArea *scroller, QWidget *parent = nullptr);

    // Follows the registry now (changes arrive coalesced).
    void refresh();
    // What is built so far, in shown order.
    const QList<HistoryRunGroup *> &runGroups() const { return m_groups; }
    const QList<HistoryCheckpointView *> &checkpointViews() const { return m_checkpoints; }
    // Builds every remaining row.
    void buildAll();

private:
    void buildThrough(qsizetype count);
    qsizetype rowTotal() const;
    HistoryRunGroup *makeGroup(const SessionRun &run);
    HistoryCheckpointView *makeCheckpoint(const CheckpointHeader &header);
    void runCommand(RegistryOperation operation);

    DocumentRegistry &m_registry;
    OrganizerApplication &m_application;
    OrganizerState &m_state;
    PagedRows *m_paging;
    DateFormatter m_dates;
    QVBoxLayout *m_runColumn;
    QFrame *m_divider;
    QLabel *m_heading;
    QVBoxLayout *m_checkpointColumn;
    QList<HistoryRunGroup *> m_groups;
    QList<HistoryCheckpointView *> m_checkpoints;
    // How many rows (visits, then checkpoints) to have built.
    qsizetype m_wanted = pageSize;
};

} // namespace vantrel
