#pragma once

#include "toolsmodel/EditorTool.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vantrel {

class EditorToolStore;

// The sheet that edits one tool: a working copy that reaches the store only
// through Save, which the store validates; the form checks nothing itself.
// The fields follow the tool's kind, which never changes here (a command
// keeps whatever trigger it holds). A failed Save keeps the sheet open with
// every edit and shows the store's message until the next Save. Save,
// Cancel, Escape and closing the sheet call `dismiss`, which closes it.
class EditorToolForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int formWidth = 640;
    static constexpr int formHeight = 560;
    static constexpr int minimumBodyHeight = 240;

    EditorToolForm(EditorTool tool, EditorToolStore &store, std::function<void()> dismiss,
        QWidget *parent = nullptr);

    const EditorTool &tool() const { return m_tool; }
    const std::optional<QString> &error() const { return m_error; }

    // Stores the working copy; on success dismisses the form.
    void save();
    // Cancel: dismisses without storing.
    void reject() override;

private:
    void showError();

    EditorTool m_tool;
    EditorToolStore &m_store;
    std::function<void()> m_dismiss;
    std::optional<QString> m_error;
    QLabel *m_errorLabel = nullptr;
};

} // namespace vantrel
