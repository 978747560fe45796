/*
 * Builds editor tools for tests and turns tools and failures into text that a test can print or
 * compare. PrintTo stands in vantrel, the namespace of EditorTool, because GoogleTest finds it by
 * argument-dependent lookup; the helpers live in vantrel::test. Both builders take their id from
 * newUuid(), so a test compares the tool it holds, not a second one built alike.
 */
#pragma once

#include "platform/Uuid.h"
#include "toolsmodel/EditorTool.h"
#include "toolsmodel/SnippetError.h"

#include <functional>
#include <ostream>

namespace vantrel {

// Readable failures for tool comparisons.
inline void PrintTo(const EditorTool &tool, std::ostream *out)
{
    *out << "EditorTool{" << tool.id.toString(QUuid::WithoutBraces).toStdString() << ", "
         << title(tool.kind).toStdString() << ", name \"" << tool.name.toStdString()
         << "\", language \"" << tool.language.toStdString() << "\", trigger \""
         << tool.trigger.toStdString() << "\", body of " << tool.body.size() << " units, "
         << title(tool.input).toStdString() << ", " << title(tool.output).toStdString() << "}";
}

} // namespace vantrel

namespace vantrel::test {

// The default body expands to x with stop 0, the final caret place, right after it.
inline EditorTool snippetTool(QString trigger = {}, QString language = QStringLiteral("All"),
    QString body = QStringLiteral("x$0"))
{
    return EditorTool {newUuid(), EditorToolKind::snippet, QStringLiteral("Snippet"),
        std::move(language), std::move(trigger), std::move(body),
        EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
}

inline EditorTool commandTool(QString body = QStringLiteral("/usr/bin/sort"),
    EditorCommandInput input = EditorCommandInput::selection,
    EditorCommandOutput output = EditorCommandOutput::replace)
{
    return EditorTool {newUuid(), EditorToolKind::command, QStringLiteral("Command"),
        QStringLiteral("All"), QString(), std::move(body), input, output};
}

// The SnippetError message of `work`; empty when it succeeds; a marker when
// it fails with anything else.
inline QString snippetErrorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const SnippetError &error) {
        // Listed before the general handler, which would otherwise take a SnippetError that
        // derives from std::exception.
        return error.userMessage();
    } catch (const std::exception &error) {
        return QStringLiteral("<other error: %1>").arg(QString::fromUtf8(error.what()));
    }
    return {};
}

} // namespace vantrel::test
