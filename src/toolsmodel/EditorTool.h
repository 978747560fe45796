#pragma once

#include "platform/JsonCoding.h"

#include <QString>
#include <QUuid>

#include <array>

namespace vantrel {

// The four tool enumerations are stored and shown by the same string, their
// title; they are listed in declaration order, the order pickers show them in.

enum class EditorToolKind {
    snippet, // "Snippet"
    command, // "Command"
};

inline constexpr std::array<EditorToolKind, 2> allEditorToolKinds {
    EditorToolKind::snippet,
    EditorToolKind::command,
};

// What a command receives on its standard input.
enum class EditorCommandInput {
    selectionOrDocument, // "Selection or document"
    selection, // "Selection"
    document, // "Document"
    none, // "Nothing"
};

inline constexpr std::array<EditorCommandInput, 4> allEditorCommandInputs {
    EditorCommandInput::selectionOrDocument,
    EditorCommandInput::selection,
    EditorCommandInput::document,
    EditorCommandInput::none,
};

// Where a command's output goes.
enum class EditorCommandOutput {
    replace, // "Replace input"
    newDraft, // "New draft"
};

inline constexpr std::array<EditorCommandOutput, 2> allEditorCommandOutputs {
    EditorCommandOutput::replace,
    EditorCommandOutput::newDraft,
};

// The decision on one row of a tools import; never part of a catalog file.
enum class EditorToolImportChoice {
    skip, // "Skip"
    replace, // "Replace"
    copy, // "Keep copy"
    add, // "Add"
};

inline constexpr std::array<EditorToolImportChoice, 4> allEditorToolImportChoices {
    EditorToolImportChoice::skip,
    EditorToolImportChoice::replace,
    EditorToolImportChoice::copy,
    EditorToolImportChoice::add,
};

QString title(EditorToolKind value);
QString title(EditorCommandInput value);
QString title(EditorCommandOutput value);
QString title(EditorToolImportChoice value);

// Exact, case-sensitive titles; anything else is a JsonError.
JsonValue toJson(EditorToolKind value);
EditorToolKind fromJson(const JsonValue &value, JsonTag<EditorToolKind>);
JsonValue toJson(EditorCommandInput value);
EditorCommandInput fromJson(const JsonValue &value, JsonTag<EditorCommandInput>);
JsonValue toJson(EditorCommandOutput value);
EditorCommandOutput fromJson(const JsonValue &value, JsonTag<EditorCommandOutput>);
JsonValue toJson(EditorToolImportChoice value);
EditorToolImportChoice fromJson(const JsonValue &value, JsonTag<EditorToolImportChoice>);

// One snippet or shell command. A command carries a trigger too, validated
// like a snippet's, but it never expands; a snippet carries an input and an
// output that nothing uses.
struct EditorTool
{
    QUuid id;
    EditorToolKind kind = EditorToolKind::snippet;
    QString name;
    // "All", or the display name of one editor language.
    QString language;
    QString trigger;
    // The snippet template, or the command script.
    QString body;
    EditorCommandInput input = EditorCommandInput::selectionOrDocument;
    EditorCommandOutput output = EditorCommandOutput::replace;

    friend bool operator==(const EditorTool &, const EditorTool &) = default;
};

// A tool object has exactly these members, all required on reading:
// "id", "kind", "name", "language", "trigger", "body", "input", "output".
// Other members are ignored.
JsonValue toJson(const EditorTool &tool);
EditorTool fromJson(const JsonValue &value, JsonTag<EditorTool>);

} // namespace vantrel
