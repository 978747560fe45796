#pragma once

#include "platform/TextRange.h"

#include <QStringView>

#include <functional>
#include <memory>

struct UBreakIterator;

namespace vantrel {

// ICU's boundary analysis over a UTF-16 text, with the root locale's rules:
// user-perceived characters (extended grapheme clusters, "composed character
// sequences") or words (Unicode word segmentation). The text must outlive the
// iterator and stay unchanged while it is used. Offsets are UTF-16 units.
class TextBreakIterator
{
public:
    enum class Kind { character, word };
    static constexpr qsizetype done = -1;

    TextBreakIterator(Kind kind, QStringView text);
    ~TextBreakIterator();
    TextBreakIterator(TextBreakIterator &&) noexcept;
    TextBreakIterator &operator=(TextBreakIterator &&) noexcept;
    TextBreakIterator(const TextBreakIterator &) = delete;
    TextBreakIterator &operator=(const TextBreakIterator &) = delete;

    // Moves to the start of the text and returns 0.
    qsizetype first();
    // The next boundary after the current one, or `done` after the last.
    qsizetype next();
    // The first boundary after `offset`, or `done`; becomes the current one.
    qsizetype following(qsizetype offset);
    // The last boundary before `offset`, or `done`; becomes the current one.
    qsizetype preceding(qsizetype offset);
    bool isBoundary(qsizetype offset);
    // For words: whether the segment that ends at the current boundary is a
    // word (letters, digits, ideographs…) rather than spaces or punctuation.
    bool isWordSegment() const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// The user-perceived character that contains `offset`; an empty range at the
// end of the text when `offset` is at or past it (and at 0 for negative offsets).
TextRange composedCharacterRange(QStringView text, qsizetype offset);

// `range` widened to whole user-perceived characters: its start moves back to
// the start of the character that holds it, its end forward to the end of the
// character that holds its last unit. An empty range stays empty (its
// location moves to the start of its character). The range is clamped to the text.
TextRange widenToComposedCharacters(QStringView text, TextRange range);

// Number of user-perceived characters.
qsizetype graphemeCount(QStringView text);

// UTF-16 length of the first `count` user-perceived characters (the whole
// text when it has fewer).
qsizetype graphemePrefixLength(QStringView text, qsizetype count);

// Visits each user-perceived character in order; false from the visitor stops
// the walk. Returns whether the walk reached the end.
bool forEachGrapheme(QStringView text, const std::function<bool(TextRange)> &visitor);

// Visits each word in order: the segments of Unicode word segmentation that
// are words, not runs of spaces or punctuation. False from the visitor stops
// the walk; returns whether the walk reached the end.
bool forEachWord(QStringView text, const std::function<bool(TextRange)> &visitor);

} // namespace vantrel
