#pragma once

#include "library/model/SessionLibrary.h"
#include "organizer/model/SessionListSection.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// The state of the "Resume a Session" list: the search text, the highlighted
// session and how many rows are shown, over the grouped list of the library
// ("Current" is the window's own session, else the active one). The rows are
// the sections' rows in order, cut at `limit`; the selection is a session id
// and may name a row that has left the list, which then cannot be resumed.
class SessionSwitcherList
{
public:
    static constexpr qsizetype pageSize = 100;

    explicit SessionSwitcherList(std::optional<QUuid> currentSessionID = std::nullopt);

    // The library changed: the rows follow, the selection stays.
    void setLibrary(const SessionLibrary &library);
    // A new showing: empty query, the first page, the first row selected.
    void reset();

    const QString &query() const { return m_query; }
    // A changed query goes back to the first page and selects its first row.
    void setQuery(const QString &query);

    qsizetype limit() const { return m_limit; }
    // One more page of rows.
    void showMore() { m_limit += pageSize; }
    // The rows of every section, not cut at the limit.
    qsizetype totalCount() const { return m_rows.size(); }
    bool hasMore() const { return totalCount() > m_limit; }
    // The first `limit` rows, in section order.
    QList<SessionListSection::Row> visibleRows() const { return m_rows.first(visibleCount()); }
    qsizetype visibleCount() const { return qMin(m_limit, m_rows.size()); }
    // The sections cut at the limit (sections left without rows dropped).
    QList<SessionListSection> visibleSections() const;

    const std::optional<QUuid> &selected() const { return m_selected; }
    void select(const std::optional<QUuid> &sessionID) { m_selected = sessionID; }
    // Moves the selection by `step` rows, clamped to the shown rows (no
    // wrap-around), from the first row when nothing shown is selected.
    void moveSelection(int step);
    // The selection when it is a shown row; what Resume acts on.
    std::optional<QUuid> resumableSelection() const;

private:
    void rebuild();
    qsizetype visibleIndexOf(const std::optional<QUuid> &sessionID) const;
    void selectFirst();

    std::optional<QUuid> m_currentSessionID;
    SessionLibrary m_library;
    QString m_query;
    qsizetype m_limit = pageSize;
    std::optional<QUuid> m_selected;
    QList<SessionListSection> m_sections;
    QList<SessionListSection::Row> m_rows;
};

} // namespace vantrel
