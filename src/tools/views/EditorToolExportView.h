#pragma once

#include "tools/EditorToolFile.h"

#include <QDialog>

#include <functional>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vantrel {

// The export chooser: one toggle per tool, all on each time it is shown.
// The export button hands the chosen tools, in catalog order, to `exportTools`;
// Cancel, Escape and the window's close call `dismiss`. The chooser never
// closes itself: whoever shows it closes it in both outcomes of the export.
class EditorToolExportView : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 580;
    static constexpr int sheetHeight = 460;

    EditorToolExportView(QList<EditorTool> tools, std::function<void()> dismiss,
        std::function<void(QList<EditorTool>)> exportTools, QWidget *parent = nullptr);

    const EditorToolExportSelection &selection() const { return m_selection; }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showSelection();
    void toggled(QListWidgetItem *item);

    EditorToolExportSelection m_selection;
    std::function<void()> m_dismiss;
    std::function<void(QList<EditorTool>)> m_export;

    QListWidget *m_list = nullptr;
    QPushButton *m_exportButton = nullptr;
};

} // namespace vantrel
