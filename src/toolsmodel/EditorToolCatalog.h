#pragma once

#include "toolsmodel/EditorTool.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace vantrel {

// A whole catalog of editor tools, in the one format used for the catalog file
// "editor-tools.json" in the data root, the tools export file and the copy in a
// library backup:
//
//     {"tools": [{"body", "id", "input", "kind", "language", "name", "output",
//                 "trigger"}, …], "version": 1}
//
// written pretty-printed with sorted keys. Every reader and writer of tool data
// goes through decode/read/encode, which validate, so nothing invalid is ever
// written or accepted. The order of `tools` is meaningful and kept.
struct EditorToolCatalog
{
    static constexpr qint64 currentVersion = 1;
    // Limit of the encoded form, in bytes; longer data is refused unparsed.
    static constexpr qsizetype maximumEncodedSize = 4194304;
    static constexpr qsizetype maximumToolCount = 200;

    qint64 version = currentVersion;
    QList<EditorTool> tools;

    friend bool operator==(const EditorToolCatalog &, const EditorToolCatalog &) = default;

    // Validates (validateToolCatalog) and writes the catalog. Throws
    // SnippetError for a rule broken or for a result over 4 MiB.
    static QByteArray encode(qint64 version, const QList<EditorTool> &tools);
    static QByteArray encode(const EditorToolCatalog &catalog)
    {
        return encode(catalog.version, catalog.tools);
    }
    // The same into `out`, whose capacity is kept for the next catalog (see
    // writeJson). On a failure `out` is left empty. Tools equal to one of
    // `checked` (a catalog that passed validation) skip the per-tool checks.
    static void encode(qint64 version, const QList<EditorTool> &tools, QByteArray &out,
        const QList<EditorTool> &checked = {});

    // Refuses data over 4 MiB before parsing (SnippetError), parses it (a
    // JsonError for bad JSON, a missing member, a wrong type or an unknown
    // enumeration string) and validates the whole catalog (SnippetError).
    static EditorToolCatalog decode(QByteArrayView data);

    // Reads the regular file at `path` (the last link followed) and decodes
    // it; a file over 4 MiB is refused unread (SnippetError). Never waits on
    // a pipe or device: what is not a regular file, like a file that cannot
    // be opened or read, throws a VantrelError naming the path.
    static EditorToolCatalog read(const QString &path);
};

// The catalog file's name inside the data root.
inline constexpr QLatin1StringView editorToolsFileName {"editor-tools.json"};

// The five built-in tools that stand for the catalog until the user changes
// it: three snippets and two commands. Their identities are made once per
// process, so every call returns the same list.
QList<EditorTool> defaultEditorTools();

} // namespace vantrel
