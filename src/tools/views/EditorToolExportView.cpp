/*
 * Shows a checkbox for each tool and hands the ticked ones to a callback. The selection object
 * holds what is chosen and the list only mirrors it. Ticking a box or pressing one of the two
 * select buttons changes the selection first, and showSelection() then redraws the boxes and the
 * export button from it. Boxes and tools are matched by the id stored in each item.
 */
#include "tools/views/EditorToolExportView.h"

#include "tools/views/ToolSheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vantrel {

EditorToolExportView::EditorToolExportView(QList<EditorTool> tools, std::function<void()> dismiss,
    std::function<void(QList<EditorTool>)> exportTools, QWidget *parent)
    : QDialog(parent)
    , m_selection(std::move(tools))
    , m_dismiss(std::move(dismiss))
    , m_export(std::move(exportTools))
{
    setObjectName(QStringLiteral("exportTools"));
    setWindowTitle(QStringLiteral("Export Snippets & Commands"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    addToolSheetHeading(stack, this, QStringLiteral("Export Snippets & Commands"),
        QStringLiteral(
            "Choose tools to share. The JSON includes their full templates and scripts."),
        "exportTools");

    auto *selectRow = new QHBoxLayout;
    auto *all = new QPushButton(QStringLiteral("Select All"), this);
    all->setObjectName(QStringLiteral("exportTools.selectAll"));
    all->setAutoDefault(false);
    auto *none = new QPushButton(QStringLiteral("Select None"), this);
    none->setObjectName(QStringLiteral("exportTools.selectNone"));
    none->setAutoDefault(false);
    selectRow->addWidget(all);
    selectRow->addWidget(none);
    selectRow->addStretch(1);
    stack->addLayout(selectRow);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("exportTools.list"));
    // The checkbox alone marks a chosen tool; a highlighted row could be mistaken for one.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    for (const EditorTool &tool : m_selection.tools()) {
        auto *item = new QListWidgetItem(exportToolLabel(tool), m_list);
        item->setData(Qt::UserRole, tool.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // An item has no box until it is given a check state. The value itself is replaced by
        // showSelection() below.
        item->setCheckState(Qt::Unchecked);
    }
    stack->addWidget(m_list, 1);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("exportTools.cancel"));
    m_exportButton = new QPushButton(this);
    m_exportButton->setObjectName(QStringLiteral("exportTools.export"));
    addToolSheetButtons(stack, cancel, m_exportButton);
    // Needs the list and the export button to exist, so it comes after both.
    showSelection();

    connect(all, &QPushButton::clicked, this, [this] {
        m_selection.selectAll();
        showSelection();
    });
    connect(none, &QPushButton::clicked, this, [this] {
        m_selection.selectNone();
        showSelection();
    });
    connect(m_list, &QListWidget::itemChanged, this, &EditorToolExportView::toggled);
    connect(cancel, &QPushButton::clicked, this, &EditorToolExportView::reject);
    connect(m_exportButton, &QPushButton::clicked, this, [this] {
        // Asked again here, although the button is disabled while nothing can be exported, so the
        // callback's condition doesn't rest on the button's state.
        if (m_selection.canExport() && m_export)
            m_export(m_selection.chosenTools());
    });
}

void EditorToolExportView::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Selecting everything then would undo the user's ticks, so only shows asked for by
    // the program reset them.
    QDialog::showEvent(event);
    // Every time the chooser is shown it starts with everything chosen.
    if (!event->spontaneous()) {
        m_selection.selectAll();
        showSelection();
    }
}

void EditorToolExportView::showSelection()
{
    // setCheckState() emits itemChanged, which would run toggled() and come back here in the
    // middle of the loop. With the list blocked, one pass updates the boxes without touching the
    // selection.
    const QSignalBlocker quiet(m_list);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        item->setCheckState(m_selection.isSelected(item->data(Qt::UserRole).toUuid())
                ? Qt::Checked
                : Qt::Unchecked);
    }
    m_exportButton->setText(m_selection.exportButtonTitle());
    m_exportButton->setEnabled(m_selection.canExport());
}

// itemChanged tells which item changed but not what changed in it, so the box's present state is
// read and stored. The redraw then brings the button's title and enabled state up to date.
void EditorToolExportView::toggled(QListWidgetItem *item)
{
    m_selection.setSelected(item->data(Qt::UserRole).toUuid(), item->checkState() == Qt::Checked);
    showSelection();
}

// QDialog sends Escape and the window's close here as well. The base reject() is not called, so
// hiding the dialog is up to the callback.
void EditorToolExportView::reject()
{
    if (m_dismiss)
        m_dismiss();
}

} // namespace vantrel
