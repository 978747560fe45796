/*
 * Converts a view state to a JSON object and back. Both functions must use the same keys: a key
 * changed on one side alone would lose that field or break reading of stored states.
 */
#include "text/EditorViewState.h"

namespace vantrel {

JsonValue toJson(const EditorViewState &state)
{
    JsonObjectWriter writer;
    writer.set("location", state.location)
        .set("length", state.length)
        .set("x", state.x)
        .set("y", state.y)
        .set("topLocation", state.topLocation)
        .set("topOffset", state.topOffset)
        .set("wraps", state.wraps)
        .set("lineNumbers", state.lineNumbers)
        .set("foldedRanges", state.foldedRanges)
        .set("foldedAnchors", state.foldedAnchors);
    return writer.take();
}

// Nothing is compared with a text here, so folds may lie outside the document or have anchors that
// no longer fit. NativeEditorFolding::restoreState() drops those when the state is applied.
EditorViewState fromJson(const JsonValue &value, JsonTag<EditorViewState>)
{
    const JsonObjectReader reader(value, "EditorViewState");
    EditorViewState state;
    state.location = reader.required<qint64>("location");
    state.length = reader.required<qint64>("length");
    state.x = reader.required<double>("x");
    state.y = reader.required<double>("y");
    state.topLocation = reader.optional<qint64>("topLocation");
    state.topOffset = reader.optional<double>("topOffset");
    state.wraps = reader.required<bool>("wraps");
    state.lineNumbers = reader.required<bool>("lineNumbers");
    state.foldedRanges = reader.optional<QList<TextRange>>("foldedRanges");
    state.foldedAnchors = reader.optional<QStringList>("foldedAnchors");
    return state;
}

} // namespace vantrel
