/*
 * Moves tools to and from catalog files and keeps the choice of which to export. For an export,
 * chosenTools yields the list, exporting encodes it and write puts those bytes on disk. Reading
 * goes through the catalog's own reader on a pool thread and returns only the tools.
 */
#include "tools/EditorToolFile.h"

#include "platform/Async.h"
#include "platform/ShownText.h"
#include "tools/EditorToolImportReview.h"
#include "toolsmodel/EditorToolCatalog.h"

namespace vantrel {

EditorToolFile EditorToolFile::exporting(const QList<EditorTool> &tools)
{
    // Export files are version 1 catalogs.
    constexpr qint64 exportVersion = 1;
    return EditorToolFile {EditorToolCatalog::encode(exportVersion, tools)};
}

EditorToolFile EditorToolFile::fromContents(QByteArray contents)
{
    (void)EditorToolCatalog::decode(contents);
    // Reached only when decoding did not throw; the decoded catalog is dropped and the original
    // bytes are kept.
    return EditorToolFile {std::move(contents)};
}

void EditorToolFile::write(const QString &path, const DurableFile &files) const
{
    files.writeAtomically(path, data);
}

QCoro::Task<QList<EditorTool>> readEditorToolFile(QThreadPool *pool, QString path)
{
    // The lambda holds its own copy of the path for use on the pool thread.
    auto reading = runInBackground(pool, [path] { return EditorToolCatalog::read(path).tools; });
    co_return co_await std::move(reading);
}

EditorToolExportSelection::EditorToolExportSelection(QList<EditorTool> tools)
    : m_tools(std::move(tools))
{ }

void EditorToolExportSelection::setSelected(const QUuid &id, bool selected)
{
    // An id that is not offered falls through to the removal, so m_selected never holds an id
    // outside m_tools.
    const bool offered = std::any_of(
        m_tools.cbegin(), m_tools.cend(), [&](const EditorTool &tool) { return tool.id == id; });
    if (selected && offered)
        m_selected.insert(id);
    else
        m_selected.remove(id);
}

void EditorToolExportSelection::selectAll()
{
    for (const EditorTool &tool : std::as_const(m_tools))
        m_selected.insert(tool.id);
}

void EditorToolExportSelection::selectNone()
{
    m_selected.clear();
}

QList<EditorTool> EditorToolExportSelection::chosenTools() const
{
    QList<EditorTool> chosen;
    // Walking m_tools gives catalog order, which the unordered m_selected cannot.
    for (const EditorTool &tool : m_tools) {
        if (m_selected.contains(tool.id))
            chosen.append(tool);
    }
    return chosen;
}

QString EditorToolExportSelection::exportButtonTitle() const
{
    const int count = selectedCount();
    return QStringLiteral("Export %1 %2…")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Tool") : QStringLiteral("Tools"));
}

QString exportToolLabel(const EditorTool &tool)
{
    return withVisibleControls(tool.name) + QStringLiteral(" · ") + toolKindAndLanguage(tool);
}

} // namespace vantrel
