#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vantrel {

class SessionStarterSheetModel;

// The form that starts a session: a name, a starter, the two options and the
// buttons. It only shows and edits its model's state; the model decides what
// a change of starter or a start does. The whole form is disabled while a
// start runs.
class SessionStarterSheet : public QWidget
{
    Q_OBJECT

public:
    explicit SessionStarterSheet(SessionStarterSheetModel &model, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStarter();
    void showBusy();
    void showError();

    SessionStarterSheetModel &m_model;
    QLineEdit *m_name;
    QComboBox *m_kind;
    QLabel *m_description;
    QLabel *m_templates;
    QCheckBox *m_note;
    QCheckBox *m_todos;
    QLabel *m_error;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    QPushButton *m_create;
};

} // namespace vantrel
