#pragma once

#include "tools/EditorPickerModel.h"

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace vantrel {

// What a picker shows besides its rows.
struct EditorPickerContent
{
    QString panelTitle; // the sheet's title
    QString verb; // the word after "Return to" in the footer
    QString prompt; // the query field's placeholder
    QString empty; // shown when there are no rows and no query
};

// Shows a picker over `items` as a sheet of the text view's window: a
// window-modal 560 × 400 dialog with a title bar and no close button.
// Nothing happens, silently, when the view is in no shown window or that
// window already shows a sheet. Otherwise `endTypingGroup` runs first, so
// what was typed before stays one undo step apart from what the choice does.
//
// Choosing a row closes the sheet, gives the text view the focus and runs
// the row's action on the next turn of the event loop, and only while the
// text view still exists; Cancel and Escape close the sheet alone.
//
// Answers the sheet, or none when nothing was shown.
QDialog *presentEditorPicker(QWidget *textView, const EditorPickerContent &content,
    QList<EditorPickerItem> items, const std::function<void()> &endTypingGroup);

// Ends the picker sheet: hides it, releases it with its view and rows, and
// gives the text view the keyboard focus. Any of them may be gone already.
void closePickerSheet(QWidget *window, QDialog *panel, QWidget *textView);

} // namespace vantrel
