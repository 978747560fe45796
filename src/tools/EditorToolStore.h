#pragma once

#include "platform/DurableFile.h"
#include "text/EditorLanguage.h"
#include "tools/EditorToolImportPreview.h"
#include "toolsmodel/EditorTool.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

// The one owner of the user's editor tools while the program runs: the
// catalog "editor-tools.json" directly in the library's data root, kept as
// observable state for every view that shows tools, changed under the
// catalog rules, and the import waiting for review.
//
// Every change is written to disk before it becomes visible, and nothing in
// the store changes when an operation fails. A catalog file that exists but
// cannot be read leaves the store empty and load-failed: every later save
// fails with the load's message, so the file stays as the user left it until
// the store loads again (a new start, or `useLibrary`).
//
// Main thread only; loading and saving read and write synchronously (the
// catalog is at most 4 MiB).
class EditorToolStore : public QObject
{
    Q_OBJECT

public:
    // The store of the library the program runs on (its services put it in
    // use, see `InUse`); where no program runs, the process's own, which has
    // no file: every operation works in memory.
    static EditorToolStore &shared();
    // The catalog file of the library in `dataRoot`.
    static QString catalogPath(const QString &dataRoot);

    // Loads the catalog at `path`; without a path the store holds the
    // default tools and never reads or writes a file. `files` is the seam
    // through which saves write.
    explicit EditorToolStore(
        std::optional<QString> path, DurableFile files = DurableFile(), QObject *parent = nullptr);
    ~EditorToolStore() override;

    // Points the store at the catalog of the library in `dataRoot` and loads
    // it afresh (also for the root it already uses), ending a failed load
    // and dropping a waiting import.
    void useLibrary(const QString &dataRoot);

    // The catalog, in catalog order.
    const QList<EditorTool> &tools() const { return m_tools; }
    // The tools of `kind` offered in `language`: its own and those for
    // "All", in catalog order, mixed.
    QList<EditorTool> tools(EditorToolKind kind, EditorLanguage language) const;
    // The message of a failed load; cleared by a successful save.
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<EditorToolImportPreview> &importPreview() const { return m_importPreview; }
    // The catalog file; none when the store keeps its tools in memory only.
    const std::optional<QString> &path() const { return m_path; }
    // Whether the catalog file existed but failed to load; only a new load
    // ends it.
    bool loadFailed() const { return m_loadFailed; }

    // Adds `tool`, or replaces the tool with its identity in place. Throws
    // SnippetError for a broken rule, more than 200 tools or a snippet
    // trigger taken in its language, and the file layer's error when saving
    // fails.
    void upsert(const EditorTool &tool);
    // Removes the tools with identity `id` (an unknown identity saves the
    // catalog unchanged). Throws like save.
    void remove(const QUuid &id);
    // Makes `tools` the catalog once it is written. Throws SnippetError
    // after a failed load or for a catalog that breaks a rule or exceeds
    // 4 MiB, and FileError when the folder or the file cannot be written.
    void save(const QList<EditorTool> &tools);

    // Validates `incoming` as a catalog and publishes its preview against
    // the current tools. Throws SnippetError.
    void previewImport(const QList<EditorTool> &incoming);
    // Merges `preview` with its rows' choices, saves the result and clears
    // the waiting import. Throws SnippetError when the tools changed since
    // the preview was made or the merge fails, and like save.
    void applyImport(const EditorToolImportPreview &preview);
    // The review was cancelled.
    void clearImportPreview();

signals:
    void toolsChanged();
    void errorChanged();
    void importPreviewChanged();

private:
    void load();
    // Throws the load's message while the catalog file failed to load.
    void requireLoaded() const;
    // Writes `m_encoded`, the encoding of `tools`, and publishes `tools`.
    void writeEncoded(const QList<EditorTool> &tools);
    void setTools(QList<EditorTool> tools);
    void setError(std::optional<QString> error);
    void setImportPreview(std::optional<EditorToolImportPreview> preview);

    std::optional<QString> m_path;
    DurableFile m_files;
    QList<EditorTool> m_tools;
    std::optional<QString> m_error;
    std::optional<EditorToolImportPreview> m_importPreview;
    bool m_loadFailed = false;
    // The last encoded catalog's buffer, written over by the next save: a
    // full catalog's pages are touched once, not at every save (a fresh
    // page's first touch costs more than writing the bytes into it).
    QByteArray m_encoded;
};

} // namespace vantrel
