#pragma once

#include "toolsmodel/EditorTool.h"

#include <QList>

namespace vantrel {

// Checks one tool: name, language, trigger, then the body by kind (a snippet
// template must expand; a command script must be 1–64 KiB without NUL, and a
// command with no input must send its output to a new draft). Throws
// SnippetError with the first broken rule's message.
void validateEditorTool(const EditorTool &tool);

// Checks a whole catalog: version 1, at most 200 tools, distinct identities;
// then every tool in order; then that no two snippets share a trigger for one
// language ("All" meets every language). Throws SnippetError. A tool equal
// to one of `checked` (a catalog that passed these checks) is not checked on
// its own again: a save after one edit checks one tool, not 4 MiB of them.
void validateToolCatalog(
    qint64 version, const QList<EditorTool> &tools, const QList<EditorTool> &checked = {});

// Whether two tools would both answer the same trigger in some language.
bool snippetTriggersOverlap(const EditorTool &a, const EditorTool &b);

} // namespace vantrel
