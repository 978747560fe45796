#pragma once

#include "tools/EditorPickerModel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;

namespace vantrel {

// The content of a picker: a query field above the filtered rows (or a text
// in their place when there are none) and a footer with the hint
// "↑ ↓ to choose · Return to <verb>" and Cancel.
//
// Up and Down in the query field move the selection and never the field's
// caret; Return in the field or in the list chooses the selected row; a
// double click runs the clicked row; Cancel and Escape call `dismiss`.
// Showing the view focuses the query field and selects the first row.
//
// Rows are painted by a delegate over one model, so a picker of thousands of
// symbols costs no widget per row.
class EditorPickerView : public QWidget
{
    Q_OBJECT

public:
    EditorPickerView(const QString &verb, const QString &prompt, const QString &empty,
        QList<EditorPickerItem> items, std::function<void()> dismiss, QWidget *parent = nullptr);

    EditorPickerModel &model() { return *m_model; }
    QLineEdit *queryField() const { return m_query; }
    QListView *list() const { return m_list; }
    // The text shown in place of the list, when it is shown.
    QLabel *emptyLabel() const { return m_empty; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rowsChanged();
    void showSelection();

    EditorPickerModel *m_model = nullptr;
    std::function<void()> m_dismiss;
    QString m_emptyText;
    QLineEdit *m_query = nullptr;
    QStackedLayout *m_rows = nullptr;
    QListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    bool m_shown = false;
    bool m_showingSelection = false;
};

} // namespace vantrel
