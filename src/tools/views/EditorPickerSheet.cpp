/*
 * Puts an EditorPickerView into a dialog over the text view's window and takes it down again. A
 * chosen row, Cancel, Escape and a rejected dialog all run one closure, which holds weak pointers
 * and hands them to closePickerSheet(). The dialog is opened without a nested event loop, so the
 * caller goes on at once and a choice arrives later through the row's wrapped action.
 */
#include "tools/views/EditorPickerSheet.h"

#include "platform/widgets/AttachedSheets.h"
#include "tools/views/EditorPickerView.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

QDialog *presentEditorPicker(QWidget *textView, const EditorPickerContent &content,
    QList<EditorPickerItem> items, const std::function<void()> &endTypingGroup)
{
    QWidget *window = textView ? textView->window() : nullptr;
    if (!window || !window->isVisible() || hasAttachedSheet(window))
        return nullptr;
    if (endTypingGroup)
        endTypingGroup();

    auto *panel = new QDialog(window, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setObjectName(QStringLiteral("editorPicker"));
    panel->setWindowTitle(content.panelTitle);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFixedSize(560, 400);

    // The closures below outlive this call; a QPointer to something destroyed by then reads as
    // null.
    const QPointer<QWidget> weakWindow(window);
    const QPointer<QDialog> weakPanel(panel);
    const QPointer<QWidget> weakView(textView);
    const auto close
        = [weakWindow, weakPanel, weakView] { closePickerSheet(weakWindow, weakPanel, weakView); };
    for (EditorPickerItem &item : items) {
        // Wrapped before the rows move into the view. The text view is the timer's context, so
        // destroying it before the timer fires drops the action.
        item.action = [close, weakView, action = std::move(item.action)] {
            close();
            // After the sheet has gone and the text view has the focus again.
            if (weakView && action)
                QTimer::singleShot(0, weakView.data(), action);
        };
    }
    auto *view = new EditorPickerView(
        content.verb, content.prompt, content.empty, std::move(items), close, panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // Escape reaching the dialog itself, and a close asked by the window
    // manager, dismiss the picker like Cancel.
    QObject::connect(panel, &QDialog::rejected, panel, close);
    panel->open();
    return panel;
}

void closePickerSheet(QWidget *window, QDialog *panel, QWidget *textView)
{
    if (panel) {
        // Deletion waits for the event loop because this can be called from a signal of the panel
        // or its children.
        panel->hide();
        panel->deleteLater();
    }
    if (textView) {
        if (window)
            window->activateWindow();
        textView->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace vantrel
