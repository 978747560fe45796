/*
 * Keeps a searchable, paged session list with one selected row. Library and query changes go
 * through rebuild, which regroups the sections and flattens them into m_rows; paging and selection
 * moves then work on positions in that flat list. The selection itself is stored as an id, so it
 * survives a rebuild that shifts the rows.
 */
#include "organizer/model/SessionSwitcherList.h"

#include "organizer/model/SessionSections.h"

namespace vantrel {

SessionSwitcherList::SessionSwitcherList(std::optional<QUuid> currentSessionID)
    : m_currentSessionID(std::move(currentSessionID))
{ }

void SessionSwitcherList::setLibrary(const SessionLibrary &library)
{
    m_library = library;
    rebuild();
}

void SessionSwitcherList::reset()
{
    m_query.clear();
    m_limit = pageSize;
    rebuild();
    selectFirst();
}

void SessionSwitcherList::setQuery(const QString &query)
{
    // Setting the same text again must not lose the loaded pages or the selection.
    if (query == m_query)
        return;
    m_query = query;
    m_limit = pageSize;
    // The rebuild reads m_query and selectFirst reads the new m_rows, so this order matters.
    rebuild();
    selectFirst();
}

QList<SessionListSection> SessionSwitcherList::visibleSections() const
{
    QList<SessionListSection> shown;
    qsizetype left = visibleCount();
    for (const SessionListSection &section : m_sections) {
        if (left <= 0)
            break;
        // With 100 rows left, sections of 1, 8 and 200 rows contribute 1, 8 and 91.
        const qsizetype taken = qMin(left, section.rows.size());
        shown.append({section.title, section.rows.first(taken)});
        left -= taken;
    }
    return shown;
}

void SessionSwitcherList::moveSelection(int step)
{
    const qsizetype count = visibleCount();
    if (count == 0)
        return;
    const qsizetype found = visibleIndexOf(m_selected);
    // With nothing shown selected, a step of 1 lands on the second row, index 1. With 5 rows and
    // index 3 selected, a step of 4 stops at index 4.
    const qsizetype start = found < 0 ? 0 : found;
    const qsizetype index = qBound<qsizetype>(0, start + step, count - 1);
    m_selected = m_rows.at(index).session.id;
}

std::optional<QUuid> SessionSwitcherList::resumableSelection() const
{
    return visibleIndexOf(m_selected) >= 0 ? m_selected : std::nullopt;
}

void SessionSwitcherList::rebuild()
{
    m_sections
        = buildSessionSections(m_library, m_query, SessionListFilter::all, m_currentSessionID);
    m_rows.clear();
    // Keeping section order here makes visibleRows and visibleSections cut at the same row.
    for (const SessionListSection &section : std::as_const(m_sections))
        m_rows.append(section.rows);
}

qsizetype SessionSwitcherList::visibleIndexOf(const std::optional<QUuid> &sessionID) const
{
    if (!sessionID)
        return -1;
    // A row beyond the limit counts as absent, so it cannot be resumed until more rows are shown.
    const qsizetype count = visibleCount();
    for (qsizetype index = 0; index < count; ++index) {
        if (m_rows.at(index).session.id == *sessionID)
            return index;
    }
    return -1;
}

void SessionSwitcherList::selectFirst()
{
    m_selected = m_rows.isEmpty() ? std::nullopt : std::optional(m_rows.first().session.id);
}

} // namespace vantrel
