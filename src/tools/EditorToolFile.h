#pragma once

#include "platform/DurableFile.h"
#include "toolsmodel/EditorTool.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

class QThreadPool;

namespace vantrel {

// A tools export file: an ordinary tools catalog holding the chosen tools
// with their full templates and scripts, carried byte for byte from its
// encoding to the file the user names.
struct EditorToolFile
{
    // The exact bytes of the file.
    QByteArray data;

    // The file of `tools`, encoded as a version 1 catalog: the catalog file's
    // encoder, rules and 4 MiB limit. Throws SnippetError.
    static EditorToolFile exporting(const QList<EditorTool> &tools);
    // A file read back: `contents` are kept unchanged, and only when they
    // decode as a catalog. Throws SnippetError (over 4 MiB, validation) or
    // JsonError (bad JSON).
    static EditorToolFile fromContents(QByteArray contents);

    // Writes `data` unchanged to `path` through a synchronized temporary that
    // then takes its name. Throws FileError.
    void write(const QString &path, const DurableFile &files = DurableFile()) const;
};

// The name the save dialog proposes for an export.
inline constexpr QLatin1StringView editorToolFileDefaultName {"Vantrel-tools"};
// What the settings show after a successful export.
inline constexpr QStringView editorToolsExportedNotice {
    u"Tools exported. Import the JSON on another computer to review and add them."};

// Reads the tools file at `path` on `pool` (EditorToolCatalog::read: regular
// files only, at most 4 MiB) and resumes on the caller's thread. Throws the
// read's error.
QCoro::Task<QList<EditorTool>> readEditorToolFile(QThreadPool *pool, QString path);

// The export chooser's state apart from its widgets: the tools offered, in
// catalog order, and the identities chosen among them.
class EditorToolExportSelection
{
public:
    explicit EditorToolExportSelection(QList<EditorTool> tools);

    const QList<EditorTool> &tools() const { return m_tools; }
    bool isSelected(const QUuid &id) const { return m_selected.contains(id); }
    void setSelected(const QUuid &id, bool selected);
    // Every tool offered; what the chooser starts with when it is shown.
    void selectAll();
    void selectNone();

    int selectedCount() const { return int(m_selected.size()); }
    // The chosen tools in catalog order, whatever the order of choosing.
    QList<EditorTool> chosenTools() const;
    // "Export 1 Tool…" for one, "Export N Tools…" otherwise.
    QString exportButtonTitle() const;
    bool canExport() const { return !m_selected.isEmpty(); }

private:
    QList<EditorTool> m_tools;
    QSet<QUuid> m_selected;
};

// A tool's toggle in the chooser: name · kind · language.
QString exportToolLabel(const EditorTool &tool);

} // namespace vantrel
