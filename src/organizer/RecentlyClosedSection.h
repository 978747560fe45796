#pragma once

#include "organizer/model/RecentlyClosedRows.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace vantrel {

class DocumentRegistry;
class OrganizerApplication;

// The organizer's "Recently Closed" section: an explanation, then one row
// per window or tab the library still remembers, saying where it comes back,
// with "Reopen". It follows the library by itself: a reopened item's row
// goes when the registry publishes the library without it.
class RecentlyClosedSection : public QWidget
{
    Q_OBJECT

public:
    using Operation = std::function<QCoro::Task<void>()>;
    // `run` is the organizer's guarded command runner.
    RecentlyClosedSection(DocumentRegistry &registry, OrganizerApplication &application,
        std::function<void(Operation)> run, QWidget *parent = nullptr);

    // Rebuilds the rows from the library now (changes arrive coalesced).
    void refresh();
    const QList<RecentlyClosedRow> &rows() const { return m_rows; }

private:
    void scheduleRefresh();
    QWidget *makeRow(const RecentlyClosedRow &row);

    DocumentRegistry &m_registry;
    OrganizerApplication &m_application;
    std::function<void(Operation)> m_run;
    QLabel *m_nothing;
    QVBoxLayout *m_column;
    QList<RecentlyClosedRow> m_rows;
    QList<QWidget *> m_rowViews;
    bool m_refreshPending = false;
};

} // namespace vantrel
