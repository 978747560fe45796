#pragma once

#include "toolsmodel/EditorTool.h"

#include <QString>
#include <QStringList>

namespace vantrel {

// The rules by which tools are made and shown in the settings, apart from
// the widgets that show them.

// The line under a tool's name: the kind, the language and, for a snippet
// with a trigger, how to type it ("Snippet · Python · pydef + Tab"). A
// command's trigger, input and output never show.
QString editorToolDetailLine(const EditorTool &tool);

// A tool of `kind` with the starting values of "New Snippet" or "New
// Command" and a new identity; nothing stores it.
EditorTool newEditorTool(EditorToolKind kind);

// The copy "Duplicate" edits: a new identity, " copy" appended to the name
// (once per duplication, never numbered) and no trigger, so that saving it
// never clashes with its source; commands lose their trigger too.
EditorTool duplicateEditorTool(const EditorTool &tool);

// The language choices of a tool, as stored: "All", then every editor
// language's display name in list order.
QStringList editorToolLanguageChoices();

} // namespace vantrel
