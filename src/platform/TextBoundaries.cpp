/*
 * Finds grapheme and word boundaries in UTF-16 text through ICU break iterators. A
 * TextBreakIterator owns a clone of a per-thread prototype and keeps a position between calls,
 * while the one-shot helpers share one scratch iterator per thread that is pointed at the caller's
 * text on every call. The two walks that call a visitor build an iterator of their own, so a
 * visitor may use the one-shot helpers without disturbing the walk. ICU failures during set-up are
 * thrown as std::runtime_error.
 */
#include "platform/TextBoundaries.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <limits>
#include <stdexcept>

namespace vantrel {

namespace {

struct BreakCloser
{
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};
using BreakHandle = std::unique_ptr<UBreakIterator, BreakCloser>;

// Opening a break iterator loads and compiles its rules; each thread keeps one
// prototype per kind and clones it.
const UBreakIterator *prototype(TextBreakIterator::Kind kind)
{
    thread_local BreakHandle characters;
    thread_local BreakHandle words;
    BreakHandle &slot = kind == TextBreakIterator::Kind::character ? characters : words;
    // A failed open leaves the slot null, so the next call on this thread tries again instead of
    // handing out a broken prototype.
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(
            ubrk_open(kind == TextBreakIterator::Kind::character ? UBRK_CHARACTER : UBRK_WORD, "",
                nullptr, 0, &status));
        if (U_FAILURE(status))
            throw std::runtime_error(
                std::string("ICU break iterator unavailable: ") + u_errorName(status));
    }
    return slot.get();
}

BreakHandle cloneOf(TextBreakIterator::Kind kind)
{
    UErrorCode status = U_ZERO_ERROR;
    BreakHandle clone(ubrk_clone(prototype(kind), &status));
    if (U_FAILURE(status))
        throw std::runtime_error(
            std::string("ICU break iterator unavailable: ") + u_errorName(status));
    return clone;
}

void setText(UBreakIterator *iterator, QStringView text)
{
    // ICU's break iterators answer in 32-bit offsets.
    Q_ASSERT(text.size() <= std::numeric_limits<int32_t>::max());
    // An empty view may carry a null pointer, so ICU is given the address of this static unit with
    // length 0 instead.
    static const UChar empty = 0;
    UText utext = UTEXT_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUChars(&utext,
        text.isEmpty() ? &empty : reinterpret_cast<const UChar *>(text.utf16()), text.size(),
        &status);
    ubrk_setUText(iterator, &utext, &status); // keeps a shallow clone of its own
    utext_close(&utext);
    // ICU functions do nothing when `status` already holds a failure, so this one check covers
    // both the open and the set call.
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU break iterator failed: ") + u_errorName(status));
}

qsizetype fromIcu(int32_t offset)
{
    return offset == UBRK_DONE ? TextBreakIterator::done : qsizetype(offset);
}

// A per-thread iterator for the one-shot helpers below, which never call out
// while they use it.
UBreakIterator *scratchCharacterIterator(QStringView text)
{
    // Between calls the iterator still refers to the previous caller's text, so it must be given a
    // new text before each use, and a returned pointer serves only until the next helper call on
    // this thread.
    thread_local BreakHandle scratch;
    if (!scratch)
        scratch = cloneOf(TextBreakIterator::Kind::character);
    setText(scratch.get(), text);
    return scratch.get();
}

bool isAscii(char16_t u)
{
    return u < 0x80;
}

// Whether the unit at `offset` is a character of its own without asking ICU:
// printable ASCII next to ASCII never joins a cluster (only CR LF does).
bool isLoneAscii(QStringView text, qsizetype offset)
{
    const char16_t u = text[offset].unicode();
    // Leaves out control characters, and with them CR and LF, which may form one character
    // together.
    if (u < 0x20 || u >= 0x7f)
        return false;
    // Non-ASCII neighbours need ICU: in "e" followed by U+0301 the mark belongs to the "e", and
    // some characters attach to the one after them.
    if (offset > 0 && !isAscii(text[offset - 1].unicode()))
        return false;
    return offset + 1 >= text.size() || isAscii(text[offset + 1].unicode());
}

} // namespace

// Defined here so that the header needs no ICU includes.
struct TextBreakIterator::Handle
{
    BreakHandle iterator;
    Kind kind;
};

TextBreakIterator::TextBreakIterator(Kind kind, QStringView text)
    : m_handle(std::make_unique<Handle>(Handle {cloneOf(kind), kind}))
{
    setText(m_handle->iterator.get(), text);
}

// Destructor and moves are defaulted here, where Handle is complete, because unique_ptr must be
// able to delete it. A moved-from iterator has no handle and can only be destroyed or assigned to.
TextBreakIterator::~TextBreakIterator() = default;
TextBreakIterator::TextBreakIterator(TextBreakIterator &&) noexcept = default;
TextBreakIterator &TextBreakIterator::operator=(TextBreakIterator &&) noexcept = default;

qsizetype TextBreakIterator::first()
{
    return fromIcu(ubrk_first(m_handle->iterator.get()));
}

qsizetype TextBreakIterator::next()
{
    return fromIcu(ubrk_next(m_handle->iterator.get()));
}

qsizetype TextBreakIterator::following(qsizetype offset)
{
    return fromIcu(ubrk_following(m_handle->iterator.get(), int32_t(offset)));
}

qsizetype TextBreakIterator::preceding(qsizetype offset)
{
    return fromIcu(ubrk_preceding(m_handle->iterator.get(), int32_t(offset)));
}

bool TextBreakIterator::isBoundary(qsizetype offset)
{
    // This also moves the iterator, to the first boundary at or after `offset`, so a following
    // next() continues from there.
    return ubrk_isBoundary(m_handle->iterator.get(), int32_t(offset));
}

bool TextBreakIterator::isWordSegment() const
{
    // The status describes the boundary the iterator last moved to, so call this right after a
    // move. Values from UBRK_WORD_NONE up to its limit mark spaces and punctuation.
    const int32_t status = ubrk_getRuleStatus(m_handle->iterator.get());
    return !(status >= UBRK_WORD_NONE && status < UBRK_WORD_NONE_LIMIT);
}

TextRange composedCharacterRange(QStringView text, qsizetype offset)
{
    if (offset >= text.size())
        return {text.size(), 0};
    if (offset < 0)
        offset = 0;
    if (isLoneAscii(text, offset))
        return {offset, 1};
    // ICU moves an offset inside a surrogate pair back to the pair's start
    // before it looks for a boundary before it, so the end is found first and
    // the start is the last boundary before that end.
    UBreakIterator *iterator = scratchCharacterIterator(text);
    // For the units "a", "e", U+0301 and offset 2, the boundary after 2 is 3 and the last one
    // before 3 is 1, which gives {1, 2}.
    const int32_t end = ubrk_following(iterator, int32_t(offset));
    const qsizetype to = end == UBRK_DONE ? text.size() : end;
    const int32_t start = ubrk_preceding(iterator, int32_t(to));
    const qsizetype from = start == UBRK_DONE ? 0 : start;
    return {from, to - from};
}

TextRange widenToComposedCharacters(QStringView text, TextRange range)
{
    // Clamping drops only the part outside the text: {-2, 5} becomes the units from 0 up to 3.
    qsizetype start = qBound<qsizetype>(0, range.location, text.size());
    qsizetype end
        = qBound<qsizetype>(start, range.location + qMax<qsizetype>(range.length, 0), text.size());
    // Noted before `start` moves back, since afterwards an empty range inside a character would
    // look non-empty.
    const bool empty = start == end;
    if (start < text.size())
        start = composedCharacterRange(text, start).location;
    if (empty)
        return {start, 0};
    // Looks up the last unit held, not the one at `end`, which would pull in the next character
    // when the range already stops at a boundary. For "e", U+0301, "x" and {1, 1} the result is
    // {0, 2}.
    end = composedCharacterRange(text, end - 1).end();
    return {start, end - start};
}

qsizetype graphemeCount(QStringView text)
{
    // In pure ASCII each unit is one character except that CR LF counts once, so "a\r\nb" gives 4
    // - 1 = 3 without ICU.
    bool ascii = true;
    qsizetype crlfPairs = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!isAscii(u)) {
            ascii = false;
            break;
        }
        if (u == u'\n' && i > 0 && text[i - 1] == u'\r')
            ++crlfPairs;
    }
    if (ascii)
        return text.size() - crlfPairs;
    UBreakIterator *iterator = scratchCharacterIterator(text);
    qsizetype count = 0;
    // The start is itself a boundary; each boundary after it closes one character, so an empty
    // text counts 0.
    ubrk_first(iterator);
    while (ubrk_next(iterator) != UBRK_DONE)
        ++count;
    return count;
}

qsizetype graphemePrefixLength(QStringView text, qsizetype count)
{
    if (count <= 0)
        return 0;
    UBreakIterator *iterator = scratchCharacterIterator(text);
    qsizetype boundary = ubrk_first(iterator);
    for (qsizetype seen = 0; seen < count; ++seen) {
        const int32_t next = ubrk_next(iterator);
        if (next == UBRK_DONE)
            return text.size();
        boundary = next;
    }
    return boundary;
}

bool forEachGrapheme(QStringView text, const std::function<bool(TextRange)> &visitor)
{
    TextBreakIterator iterator(TextBreakIterator::Kind::character, text);
    qsizetype start = iterator.first();
    for (qsizetype end = iterator.next(); end != TextBreakIterator::done;
         start = end, end = iterator.next()) {
        // A visitor that returns false on the last character still makes the result false.
        if (!visitor(TextRange {start, end - start}))
            return false;
    }
    return true;
}

bool forEachWord(QStringView text, const std::function<bool(TextRange)> &visitor)
{
    TextBreakIterator iterator(TextBreakIterator::Kind::word, text);
    qsizetype start = iterator.first();
    for (qsizetype end = iterator.next(); end != TextBreakIterator::done;
         start = end, end = iterator.next()) {
        // `start` advances over skipped segments too, so "hi, you" yields {0, 2} and {4, 3}.
        if (iterator.isWordSegment() && !visitor(TextRange {start, end - start}))
            return false;
    }
    return true;
}

} // namespace vantrel
