#pragma once

#include "platform/JsonCoding.h"
#include "platform/TextRange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// What an editor shows of one document in one window: selection, scroll
// position, wrapping, line numbers and folds. Stored inside window records.
//
// Entry i of `foldedAnchors` is the anchor of entry i of `foldedRanges`; folds
// are restored only when both are present with equal counts. The defaults are
// those of a document shown for the first time.
struct EditorViewState
{
    qint64 location = 0; // selection start, UTF-16 units
    qint64 length = 0; // selection length, UTF-16 units
    double x = 0; // scroll origin, points
    double y = 0;
    std::optional<qint64> topLocation; // offset of the text at the top of the view
    std::optional<double> topOffset; // from the top of that line fragment, points
    bool wraps = true;
    bool lineNumbers = true;
    std::optional<QList<TextRange>> foldedRanges;
    std::optional<QStringList> foldedAnchors;

    // Every field equal; doubles as numbers (0 equals -0), an absent optional
    // differs from a present empty list.
    friend bool operator==(const EditorViewState &, const EditorViewState &) = default;
};

// JSON: the ten keys "location", "length", "x", "y", "topLocation",
// "topOffset", "wraps", "lineNumbers", "foldedRanges" (arrays of
// [location, length]) and "foldedAnchors"; absent optionals are left out and
// read as absent when missing or null. The six others are required with
// their types; unknown keys are ignored.
JsonValue toJson(const EditorViewState &state);
EditorViewState fromJson(const JsonValue &value, JsonTag<EditorViewState>);

} // namespace vantrel
