/*
 * Turns the tool enumerations and whole tools into JSON and back. One table per enumeration pairs
 * its values with titles, and both the display text and the JSON coding read that table, so the
 * two cannot drift apart. A tool is coded member by member, its enumeration members through the
 * coders here.
 */
#include "toolsmodel/EditorTool.h"

namespace vantrel {

namespace {

// Editing a title changes the stored form too: a catalog saved with "Snippet" would no longer
// decode if that text were altered here.
constexpr JsonEnumName<EditorToolKind> kindTitles[] {
    {EditorToolKind::snippet, u"Snippet"},
    {EditorToolKind::command, u"Command"},
};

constexpr JsonEnumName<EditorCommandInput> inputTitles[] {
    {EditorCommandInput::selectionOrDocument, u"Selection or document"},
    {EditorCommandInput::selection, u"Selection"},
    {EditorCommandInput::document, u"Document"},
    {EditorCommandInput::none, u"Nothing"},
};

constexpr JsonEnumName<EditorCommandOutput> outputTitles[] {
    {EditorCommandOutput::replace, u"Replace input"},
    {EditorCommandOutput::newDraft, u"New draft"},
};

constexpr JsonEnumName<EditorToolImportChoice> importChoiceTitles[] {
    {EditorToolImportChoice::skip, u"Skip"},
    {EditorToolImportChoice::replace, u"Replace"},
    {EditorToolImportChoice::copy, u"Keep copy"},
    {EditorToolImportChoice::add, u"Add"},
};

// Taking the table as a reference to an array lets the compiler deduce N, so the loop fits a table
// of any length.
template <typename E, std::size_t N> QString titleIn(E value, const JsonEnumName<E> (&titles)[N])
{
    for (const auto &entry : titles) {
        if (entry.value == value)
            return entry.name.toString();
    }
    // Reached only by a value that its table lacks, such as an enumerator added without a title;
    // the result is then a null string.
    return {};
}

} // namespace

QString title(EditorToolKind value)
{
    return titleIn(value, kindTitles);
}

QString title(EditorCommandInput value)
{
    return titleIn(value, inputTitles);
}

QString title(EditorCommandOutput value)
{
    return titleIn(value, outputTitles);
}

QString title(EditorToolImportChoice value)
{
    return titleIn(value, importChoiceTitles);
}

JsonValue toJson(EditorToolKind value)
{
    return encodeJsonEnum(value, kindTitles);
}

// The unnamed tag parameter selects the overload, because C++ cannot overload on the return type
// alone.
EditorToolKind fromJson(const JsonValue &value, JsonTag<EditorToolKind>)
{
    return decodeJsonEnum(value, kindTitles);
}

JsonValue toJson(EditorCommandInput value)
{
    return encodeJsonEnum(value, inputTitles);
}

EditorCommandInput fromJson(const JsonValue &value, JsonTag<EditorCommandInput>)
{
    return decodeJsonEnum(value, inputTitles);
}

JsonValue toJson(EditorCommandOutput value)
{
    return encodeJsonEnum(value, outputTitles);
}

EditorCommandOutput fromJson(const JsonValue &value, JsonTag<EditorCommandOutput>)
{
    return decodeJsonEnum(value, outputTitles);
}

JsonValue toJson(EditorToolImportChoice value)
{
    return encodeJsonEnum(value, importChoiceTitles);
}

EditorToolImportChoice fromJson(const JsonValue &value, JsonTag<EditorToolImportChoice>)
{
    return decodeJsonEnum(value, importChoiceTitles);
}

JsonValue toJson(const EditorTool &tool)
{
    JsonObjectWriter writer;
    writer.set("id", tool.id)
        .set("kind", tool.kind)
        .set("name", tool.name)
        .set("language", tool.language)
        .set("trigger", tool.trigger)
        .set("body", tool.body)
        .set("input", tool.input)
        .set("output", tool.output);
    return writer.take();
}

// A member is needed even where the kind ignores it, so a snippet without "input" is refused.
// Rules on triggers and bodies are not checked here; EditorToolCatalog::decode validates the whole
// list afterwards.
EditorTool fromJson(const JsonValue &value, JsonTag<EditorTool>)
{
    const JsonObjectReader reader(value);
    EditorTool tool;
    tool.id = reader.required<QUuid>("id");
    tool.kind = reader.required<EditorToolKind>("kind");
    tool.name = reader.required<QString>("name");
    tool.language = reader.required<QString>("language");
    tool.trigger = reader.required<QString>("trigger");
    tool.body = reader.required<QString>("body");
    tool.input = reader.required<EditorCommandInput>("input");
    tool.output = reader.required<EditorCommandOutput>("output");
    return tool;
}

} // namespace vantrel
