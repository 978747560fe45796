/*
 * Keeps the state of one import under review and words the texts shown for its rows. setChoice()
 * edits the held copy of the preview, the count and button title are worked out from the current
 * choices, and importTools() hands the whole copy to the store, which merges and saves it. A
 * failure thrown there is turned into text for display.
 */
#include "tools/EditorToolImportReview.h"

#include "platform/ShownText.h"
#include "platform/VantrelError.h"
#include "tools/EditorToolStore.h"

#include <QStringList>

namespace vantrel {

EditorToolImportReview::EditorToolImportReview(EditorToolImportPreview preview)
    : m_preview(std::move(preview))
{ }

const EditorToolImportPreview::Row *EditorToolImportReview::selectedRow() const
{
    if (!m_selected)
        return nullptr;
    // The result points into the held rows. Use it before the next setChoice(), which may detach a
    // shared list and move its rows.
    for (const EditorToolImportPreview::Row &row : m_preview.rows) {
        if (row.tool.id == *m_selected)
            return &row;
    }
    return nullptr;
}

bool EditorToolImportReview::setChoice(const QUuid &id, EditorToolImportChoice choice)
{
    for (EditorToolImportPreview::Row &row : m_preview.rows) {
        if (row.tool.id != id)
            continue;
        // The first row with this identity decides, even when it refuses the choice; later rows
        // are not tried.
        if (!row.allowedChoices().contains(choice))
            return false;
        row.choice = choice;
        return true;
    }
    return false;
}

int EditorToolImportReview::importCount() const
{
    return int(std::count_if(m_preview.rows.cbegin(), m_preview.rows.cend(),
        [](const EditorToolImportPreview::Row &row) {
            return row.choice != EditorToolImportChoice::skip;
        }));
}

QString EditorToolImportReview::importButtonTitle() const
{
    // Only a count of 1 takes the singular, so with every row on skip the title reads "Import 0
    // Tools".
    const int count = importCount();
    return QStringLiteral("Import %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Tool") : QStringLiteral("Tools"));
}

bool EditorToolImportReview::importTools(EditorToolStore &store)
{
    try {
        store.applyImport(m_preview);
        return true;
    } catch (const VantrelError &failure) {
        // This type is caught first so that its message written for users wins over what().
        m_error = failure.userMessage();
    } catch (const std::exception &failure) {
        m_error = QString::fromUtf8(failure.what());
    }
    return false;
}

QString importRowStatus(const EditorToolImportPreview::Row &row)
{
    // Comes before the conflict list, because an identical row has a conflict too and would
    // otherwise be reported as clashing.
    if (row.identical)
        return QStringLiteral("Already present");
    if (row.conflicts.isEmpty())
        return QStringLiteral("New ") + title(row.tool.kind).toLower();
    QStringList names;
    names.reserve(row.conflicts.size());
    for (const EditorTool &conflict : row.conflicts)
        names.append(withVisibleControls(conflict.name));
    return QStringLiteral("Conflicts with: ") + names.join(QStringLiteral(", "));
}

QString toolKindAndLanguage(const EditorTool &tool)
{
    return title(tool.kind) + QStringLiteral(" · ") + tool.language;
}

QString importModeLine(const EditorTool &tool)
{
    if (tool.kind == EditorToolKind::command)
        return title(tool.input) + QStringLiteral(" → ") + title(tool.output);
    return QStringLiteral("Trigger: ")
        + (tool.trigger.isEmpty() ? QStringLiteral("None") : tool.trigger);
}

} // namespace vantrel
