/*
 * Holds the tools catalog in memory and keeps it in step with its file. upsert() and remove()
 * build a changed copy and pass it to save(), which encodes and so validates it; writeEncoded()
 * then writes the bytes and publishes the list. applyImport() joins at that last step with the
 * encoding made by the merge. load() resets tools, error and waiting import together, and a failed
 * load blocks writing through requireLoaded().
 */
#include "tools/EditorToolStore.h"

#include "platform/InUse.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "toolsmodel/EditorToolValidation.h"
#include "toolsmodel/SnippetError.h"

#include <QDir>

namespace vantrel {

EditorToolStore &EditorToolStore::shared()
{
    if (EditorToolStore *store = InUse<EditorToolStore>::current())
        return *store;
    // Built on first need, without a path, so it starts with the default tools and touches no
    // file.
    static const std::unique_ptr<EditorToolStore> process
        = std::make_unique<EditorToolStore>(std::nullopt);
    return *process;
}

QString EditorToolStore::catalogPath(const QString &dataRoot)
{
    return QDir(dataRoot).filePath(QString(editorToolsFileName));
}

EditorToolStore::EditorToolStore(std::optional<QString> path, DurableFile files, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_files(std::move(files))
{
    // Signals sent during this call reach no one, since nothing can be connected to the store yet;
    // users read the state after construction.
    load();
}

EditorToolStore::~EditorToolStore() = default;

void EditorToolStore::useLibrary(const QString &dataRoot)
{
    // The new path stays in place even when the load fails, so the error and later saves refer to
    // the new library.
    m_path = catalogPath(dataRoot);
    load();
}

void EditorToolStore::load()
{
    // Anything at the path counts, a dangling link or a folder included: it
    // fails to load and so is never replaced by a save.
    QList<EditorTool> tools = defaultEditorTools();
    std::optional<QString> error;
    // No path or no entry keeps the default tools; an entry that fails to load gives an empty list
    // and an error instead, so defaults are never mistaken for the user's catalog.
    if (m_path && DurableFile::entryExists(*m_path)) {
        try {
            tools = EditorToolCatalog::read(*m_path).tools;
        } catch (const VantrelError &failure) {
            tools.clear();
            error = QStringLiteral("Could not read editor tools: ") + failure.userMessage()
                + QStringLiteral(" The original file is preserved at ") + *m_path
                + QStringLiteral(".");
        }
    }
    // Set before the signals below, so a slot on toolsChanged already reads the new flag, though
    // error() still holds the old message until setError() runs.
    m_loadFailed = error.has_value();
    setTools(std::move(tools));
    setError(std::move(error));
    setImportPreview(std::nullopt);
}

QList<EditorTool> EditorToolStore::tools(EditorToolKind kind, EditorLanguage language) const
{
    const QString name = language.rawValue();
    QList<EditorTool> matching;
    for (const EditorTool &tool : m_tools) {
        if (tool.kind == kind
            && (tool.language == QLatin1StringView("All") || tool.language == name))
            matching.append(tool);
    }
    return matching;
}

void EditorToolStore::upsert(const EditorTool &tool)
{
    validateEditorTool(tool);
    // The changes are made on a copy, so a throw further down leaves the published list as it was.
    QList<EditorTool> tools = m_tools;
    const auto place = std::find_if(
        tools.begin(), tools.end(), [&](const EditorTool &each) { return each.id == tool.id; });
    if (place != tools.end())
        *place = tool;
    else
        tools.append(tool);
    // Checked after the change because replacing does not grow the list: a catalog of 200 can
    // still be edited, and only a 201st tool is refused.
    if (tools.size() > EditorToolCatalog::maximumToolCount)
        throw SnippetError::invalid(QStringLiteral("Keep at most 200 tools in this catalog."));
    // The tool itself is in the list by now, so its own identity is skipped; otherwise its trigger
    // would clash with itself.
    for (const EditorTool &other : std::as_const(tools)) {
        if (other.id != tool.id && snippetTriggersOverlap(tool, other))
            throw SnippetError::invalid(
                QStringLiteral("That snippet trigger is already used in this language."));
    }
    save(tools);
}

void EditorToolStore::remove(const QUuid &id)
{
    QList<EditorTool> tools = m_tools;
    tools.removeIf([&](const EditorTool &tool) { return tool.id == id; });
    save(tools);
}

void EditorToolStore::save(const QList<EditorTool> &tools)
{
    // Comes first so that after a failed load the user gets the load's message, not one about a
    // catalog rule.
    requireLoaded();
    // Validates the catalog and refuses more than 4 MiB; the tools as they
    // are now were checked when they were loaded or saved.
    EditorToolCatalog::encode(EditorToolCatalog::currentVersion, tools, m_encoded, m_tools);
    writeEncoded(tools);
}

void EditorToolStore::requireLoaded() const
{
    if (m_loadFailed)
        throw SnippetError::invalid(
            m_error.value_or(QStringLiteral("The tools catalog could not be loaded.")));
}

void EditorToolStore::writeEncoded(const QList<EditorTool> &tools)
{
    if (m_path) {
        DurableFile::makeFolders(DurableFile::folderOf(*m_path));
        // A reader never sees half a catalog: the bytes go to a synchronized
        // temporary that then takes the catalog's name.
        m_files.writeAtomically(*m_path, m_encoded);
    }
    // Reached only when the write did not throw, so views do not show tools that failed to reach
    // the file. The list is passed on by value, which lets a caller hand in the store's own list.
    setTools(tools);
    setError(std::nullopt);
}

void EditorToolStore::previewImport(const QList<EditorTool> &incoming)
{
    validateToolCatalog(EditorToolCatalog::currentVersion, incoming);
    setImportPreview(EditorToolImportPreview(incoming, m_tools));
}

void EditorToolStore::applyImport(const EditorToolImportPreview &preview)
{
    // The conflicts were worked out against this snapshot. The comparison includes order, so
    // moving a tool is enough to make the preview stale.
    if (m_tools != preview.existing)
        throw SnippetError::invalid(
            QStringLiteral("Your tools changed while this preview was open. Cancel and import "
                           "again to review the current conflicts."));
    // After a failed load the list is empty, and a preview made then would pass the comparison
    // above; this check keeps it from being written.
    requireLoaded();
    // The merge validates by encoding; that encoding is the one written.
    writeEncoded(preview.merged(m_encoded));
    // Comes last because a caller may pass the store's own waiting preview, which this destroys.
    setImportPreview(std::nullopt);
}

void EditorToolStore::clearImportPreview()
{
    setImportPreview(std::nullopt);
}

void EditorToolStore::setTools(QList<EditorTool> tools)
{
    if (tools == m_tools)
        return;
    // Stored before the signal, so a slot that calls tools() gets the new list. The setters below
    // keep the same order.
    m_tools = std::move(tools);
    emit toolsChanged();
}

void EditorToolStore::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void EditorToolStore::setImportPreview(std::optional<EditorToolImportPreview> preview)
{
    // The identity takes part in this comparison, so a fresh preview of the same tools still
    // counts as a change.
    if (preview == m_importPreview)
        return;
    m_importPreview = std::move(preview);
    emit importPreviewChanged();
}

} // namespace vantrel
