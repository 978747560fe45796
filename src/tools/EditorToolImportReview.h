#pragma once

#include "tools/EditorToolImportPreview.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

class EditorToolStore;

// What the import review holds apart from its widgets: its own copy of the
// store's preview (the user's choices change only this copy), the row shown
// in detail and the last failure of Import. Main thread only.
class EditorToolImportReview
{
public:
    explicit EditorToolImportReview(EditorToolImportPreview preview);

    const EditorToolImportPreview &preview() const { return m_preview; }

    // The identity of the tool whose row is shown in detail.
    const std::optional<QUuid> &selected() const { return m_selected; }
    void select(std::optional<QUuid> id) { m_selected = std::move(id); }
    // The first row of the selected tool; none without a selection or rows.
    const EditorToolImportPreview::Row *selectedRow() const;

    // Sets the choice of the row of tool `id`. Returns false, changing
    // nothing, for an unknown row or a choice the row does not offer.
    bool setChoice(const QUuid &id, EditorToolImportChoice choice);

    // The rows that import anything: those not on skip.
    int importCount() const;
    // "Import N Tools", "Import 1 Tool".
    QString importButtonTitle() const;
    bool canImport() const { return importCount() > 0; }

    // Applies the choices through `store`. A failure becomes `error` (a
    // later one replaces it; nothing else clears it) and leaves every choice
    // as it was; on success the store clears its waiting import.
    bool importTools(EditorToolStore &store);
    const std::optional<QString> &error() const { return m_error; }

private:
    EditorToolImportPreview m_preview;
    std::optional<QUuid> m_selected;
    std::optional<QString> m_error;
};

// A row's status line: "Already present", "New snippet" / "New command", or
// "Conflicts with: " and the conflicting tools' names in catalog order.
QString importRowStatus(const EditorToolImportPreview::Row &row);
// The kind's title and the language: "Snippet · Markdown".
QString toolKindAndLanguage(const EditorTool &tool);
// For a command its input and output ("Selection or document → Replace
// input"); for a snippet "Trigger: " and the trigger or "None".
QString importModeLine(const EditorTool &tool);

} // namespace vantrel
