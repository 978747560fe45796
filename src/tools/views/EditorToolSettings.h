#pragma once

#include "tools/EditorToolFile.h"
#include "tools/views/EditorToolExportView.h"
#include "tools/views/EditorToolForm.h"
#include "tools/views/EditorToolImportView.h"
#include "toolsmodel/EditorTool.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class EditorToolStore;

// The "Snippets & Commands" section of the settings window: every tool of the
// catalog in catalog order, and the buttons that create, edit, duplicate and
// delete them. It keeps no list of its own; every change goes through the
// store, and the rows follow the store's tools.
//
// The form sheet is open exactly while `editing` holds a tool; every way of
// closing it clears `editing`. `error` is the last failure of an action
// started here (it hides the store's load error while present), `notice` the
// last success message; opening and closing the form changes neither.
class EditorToolSettings : public QWidget
{
    Q_OBJECT

public:
    // On the library's store; chosen files are read on `pool`.
    EditorToolSettings(EditorToolStore &store, QThreadPool *pool, QWidget *parent = nullptr);
    ~EditorToolSettings() override;

    const std::optional<EditorTool> &editing() const { return m_editing; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &notice() const { return m_notice; }
    // The open form sheet, or null.
    EditorToolForm *form() const { return m_form; }
    // The open import review, export chooser or file dialog, or null.
    EditorToolImportView *importReview() const { return m_review; }
    EditorToolExportView *exportChooser() const { return m_chooser; }
    QFileDialog *filePanel() const { return m_panel; }

    // "New Snippet" and "New Command": a new tool in the form, stored only
    // by its Save.
    void newTool(EditorToolKind kind);
    // "Edit": the tool as stored.
    void editTool(const EditorTool &tool);
    // "Duplicate": a copy in the form, stored only by its Save.
    void duplicateTool(const EditorTool &tool);
    // "Delete": at once, without asking.
    void deleteTool(const QUuid &id);
    // "Import…": a tools file read into an import review, never straight
    // into the catalog.
    void importTools();
    // "Export…": the chosen tools written as a tools file.
    void exportTools();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The import review opens whenever the store holds a preview while the
    // section is on screen and its window shows no other sheet; it closes
    // when the store's preview ends.
    void showImportReview();
    void importChosenFile(const QString &path);
    void exportChosenTools(const QList<EditorTool> &tools);
    void closeExportChooser();
    void showSavePanel();
    void setEditing(std::optional<EditorTool> tool);
    void setError(std::optional<QString> error);
    void showMessages();
    void showRows();

    EditorToolStore &m_store;
    QThreadPool *m_pool;
    std::optional<EditorTool> m_editing;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    QPointer<EditorToolForm> m_form;
    QPointer<EditorToolImportView> m_review;
    QPointer<EditorToolExportView> m_chooser;
    // The open or save dialog of an import or export.
    QPointer<QFileDialog> m_panel;
    // The encoded export, from the chooser until the save dialog finishes.
    std::optional<EditorToolFile> m_exportDocument;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace vantrel
