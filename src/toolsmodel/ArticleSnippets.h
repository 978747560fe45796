#pragma once

#include "toolsmodel/EditorTool.h"

#include <QList>

namespace vantrel {

// Three Markdown snippets for articles ("Article section", "Source note",
// "Editorial TODO"), offered for import by the publication workflow. Their
// ids are fixed, so a second offer meets the tools the first one added.
// Made once per process.
const QList<EditorTool> &articleSnippets();

} // namespace vantrel
