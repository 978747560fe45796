#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QMap>

#include <optional>

namespace vantrel {

// The fields of a snippet just inserted into a document, as the user walks
// through them with Tab and Shift-Tab. Ranges are UTF-16 locations and
// lengths in the document's text; they follow the edits made inside the
// current field, and an edit anywhere else ends the session.
class SnippetSession
{
public:
    // A session over `stops` (every field number to its occurrences), at
    // its first field. Fields need not be contiguous: 2 and 5 give the
    // order 2, 5, 0.
    explicit SnippetSession(QMap<int, QList<TextRange>> stops);

    // The session the view keeps for an inserted snippet: none unless it
    // has a field besides the final caret.
    static std::optional<SnippetSession> forInsertion(QMap<int, QList<TextRange>> stops);

    const QMap<int, QList<TextRange>> &stops() const { return m_stops; }
    // The numbered fields other than 0 in ascending order, then 0.
    const QList<int> &order() const { return m_order; }
    // The index in `order` of the current field.
    qsizetype position() const { return m_position; }
    void setPosition(qsizetype position) { m_position = position; }

    // The ranges of the field at `index` in `order` (which must lie inside
    // it); empty when the field has none.
    QList<TextRange> fieldRanges(qsizetype index) const;

    // Follows an edit at `location` that replaces `replacedLength` units by
    // `insertedLength`. Returns false, changing nothing, unless a range of
    // the current field holds the whole replaced span (its edges count as
    // inside, so typing at either end grows the field). Otherwise that
    // range grows or shrinks, every range at or after the span's end moves,
    // the rest stay, and it returns true.
    bool adjustForEdit(qsizetype location, qsizetype replacedLength, qsizetype insertedLength);

    friend bool operator==(const SnippetSession &, const SnippetSession &) = default;

private:
    QMap<int, QList<TextRange>> m_stops;
    QList<int> m_order;
    qsizetype m_position = 0;
};

} // namespace vantrel
