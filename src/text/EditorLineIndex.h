#pragma once

#include <QList>
#include <QStringView>

namespace vantrel {

class EditorTextStorage;

// Offsets (UTF-16 units) at which new lines begin inside [from, to) of
// `text`, in increasing order, `from` itself not included; empty when
// from >= to. Five breaks end a line: LF, CR, CR LF (one break), U+2028 and
// U+2029. A CR whose LF lies at or past `to` counts as a break by itself.
QList<qsizetype> scanLineStarts(QStringView text, qsizetype from, qsizetype to);

// The start offset of every line of a text, kept in step with each edit.
//
// Invariant: `starts` begins with 0 and increases strictly; its count is the
// number of lines; a text that ends with a line break has an empty last line
// starting at the text length.
struct EditorLineIndex
{
    QList<qsizetype> starts {0};

    // 0 followed by the line starts of the whole text.
    static EditorLineIndex build(QStringView text);

    // Brings `starts` up to date after the range (location, oldLength) of the
    // old text was replaced by `newLength` units; `text` is the new text.
    // Rescans only the lines around the edit (from the start of the line
    // before it to the second line after it) and shifts the later starts.
    void update(qsizetype location, qsizetype oldLength, qsizetype newLength, QStringView text);
    // The same, reading only the storage's units around the edit, in place.
    void update(qsizetype location, qsizetype oldLength, qsizetype newLength,
        const EditorTextStorage &text);

    // The 0-based line holding `offset`: the last line whose start is <=
    // offset (0 below the first start, the last line at or past the end).
    qsizetype line(qsizetype offset) const;

    // Whether any line, its break included, is longer than `limit` units.
    bool hasLine(qsizetype longerThan, qsizetype textLength) const;

    qsizetype count() const { return starts.size(); }

    friend bool operator==(const EditorLineIndex &, const EditorLineIndex &) = default;

private:
    // `around` holds the new text's units [aroundStart, aroundStart +
    // around.size()), which must cover [location - 1, location + newLength +
    // 1) clipped to the text of `textLength` units. False, changing nothing,
    // when the edit cannot have happened to this index.
    bool updateAround(qsizetype location, qsizetype oldLength, qsizetype newLength,
        QStringView around, qsizetype aroundStart, qsizetype textLength);
};

} // namespace vantrel
