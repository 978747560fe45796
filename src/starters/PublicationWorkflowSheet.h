#pragma once

#include "window/PublicationWorkflowAction.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace vantrel {

class DocumentRegistry;
class PublicationWorkflowSheetModel;
class RecoveryWindowModel;

// The "Publication Workflow" sheet of a document window: gather the
// publication's windows into a workspace, keep editorial work in view, reuse
// sections and check the draft. Made afresh for each showing. Its action
// buttons only leave their action pending in the window model and close the
// sheet; the window hands the action on once the sheet is gone. The whole
// sheet, "Done" and Escape included, is disabled while gathering runs.
class PublicationWorkflowSheet : public QDialog
{
    Q_OBJECT

public:
    PublicationWorkflowSheet(
        DocumentRegistry &registry, RecoveryWindowModel &window, QWidget *parent = nullptr);
    ~PublicationWorkflowSheet() override;

    PublicationWorkflowSheetModel &model() const { return *m_model; }

    // "Done": closes with nothing pending. Refused while gathering runs.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Takes the keys back from the window under the sheet, on the next turn.
    void takeKeys();
    void refresh();
    void publish(const PublicationWorkflowAction &action);
    void rebuildPicker();

    RecoveryWindowModel &m_window;
    PublicationWorkflowSheetModel *m_model;
    QWidget *m_content;
    QComboBox *m_picker;
    QLineEdit *m_name;
    QLabel *m_linkedIcon;
    QLabel *m_linkedNote;
    QPushButton *m_members;
    QPushButton *m_gather;
    QPushButton *m_todos;
    QLineEdit *m_term;
    QLineEdit *m_replacement;
    QPushButton *m_terminology;
    QPushButton *m_snippets;
    QToolButton *m_disclosure;
    QLabel *m_disclosed;
    QLabel *m_error;
    QProgressBar *m_progress;
    QPushButton *m_done;
};

} // namespace vantrel
