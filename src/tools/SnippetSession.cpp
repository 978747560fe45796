/*
 * Tracks where the fields of an inserted snippet lie while the user types in them. The constructor
 * settles the walking order, and adjustForEdit() accepts an edit only inside the current field
 * before it resizes and shifts ranges. It has to see the edits one by one in the order they
 * happen, since each is measured against the ranges left by the last.
 */
#include "tools/SnippetSession.h"

namespace vantrel {

namespace {

// Both edges count: a range at 10 of length 3 holds an insertion at 10 or 13, but not at 14.
bool holdsEdit(const TextRange &range, qsizetype location, qsizetype end)
{
    return range.location <= location && range.end() >= end;
}

} // namespace

SnippetSession::SnippetSession(QMap<int, QList<TextRange>> stops)
    : m_stops(std::move(stops))
{
    // A map keeps its keys in ascending order.
    for (auto field = m_stops.cbegin(); field != m_stops.cend(); ++field) {
        if (field.key() != 0)
            m_order.append(field.key());
    }
    m_order.append(0);
}

std::optional<SnippetSession> SnippetSession::forInsertion(QMap<int, QList<TextRange>> stops)
{
    SnippetSession session(std::move(stops));
    // The order ends with 0 in any case, so a size of 1 means there is no numbered field to visit.
    if (session.m_order.size() < 2)
        return std::nullopt;
    return session;
}

QList<TextRange> SnippetSession::fieldRanges(qsizetype index) const
{
    Q_ASSERT(index >= 0 && index < m_order.size());
    return m_stops.value(m_order[index]);
}

bool SnippetSession::adjustForEdit(
    qsizetype location, qsizetype replacedLength, qsizetype insertedLength)
{
    const qsizetype end = location + replacedLength;
    const int current = m_order.value(m_position, 0);
    const QList<TextRange> currentRanges = m_stops.value(current);
    if (std::none_of(currentRanges.cbegin(), currentRanges.cend(),
            [&](const TextRange &range) { return holdsEdit(range, location, end); }))
        return false;

    // With the current field at 10, length 3, and another at 20, replacing 2 units at 11 by 5
    // gives 3: the first grows to length 6, the other moves to 23.
    const qsizetype delta = insertedLength - replacedLength;
    for (auto field = m_stops.begin(); field != m_stops.end(); ++field) {
        for (TextRange &range : field.value()) {
            // Tested first because an insertion at the field's start meets both conditions, and it
            // must grow the field rather than push it along.
            if (field.key() == current && holdsEdit(range, location, end))
                range.length += delta;
            else if (range.location >= end)
                range.location += delta;
        }
    }
    return true;
}

} // namespace vantrel
