/*
 * Makes the tools and strings the settings work with: new tools, duplicates, detail lines and
 * language choices. The functions share no state and return fresh values, so nothing changes until
 * a caller stores one.
 */
#include "tools/EditorToolEditing.h"

#include "platform/Uuid.h"
#include "text/EditorLanguage.h"

namespace vantrel {

QString editorToolDetailLine(const EditorTool &tool)
{
    QString line = title(tool.kind) + QStringLiteral(" · ") + tool.language;
    if (tool.kind == EditorToolKind::snippet && !tool.trigger.isEmpty())
        line += QStringLiteral(" · ") + tool.trigger + QStringLiteral(" + Tab");
    return line;
}

EditorTool newEditorTool(EditorToolKind kind)
{
    const bool snippet = kind == EditorToolKind::snippet;
    return EditorTool {newUuid(), kind,
        snippet ? QStringLiteral("New snippet") : QStringLiteral("New command"),
        QStringLiteral("All"), QString(),
        snippet ? QStringLiteral("${1:text}$0") : QStringLiteral("/usr/bin/sort"),
        EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
}

EditorTool duplicateEditorTool(const EditorTool &tool)
{
    EditorTool copy = tool;
    // The copy starts with its source's id, so it must be replaced before both can be told apart.
    copy.id = newUuid();
    copy.name += QStringLiteral(" copy");
    copy.trigger.clear();
    return copy;
}

QStringList editorToolLanguageChoices()
{
    // Matches the language newEditorTool sets, so a new tool's value is among the choices.
    QStringList choices {QStringLiteral("All")};
    for (const EditorLanguage language : EditorLanguage::allCases())
        choices.append(language.rawValue());
    return choices;
}

} // namespace vantrel
