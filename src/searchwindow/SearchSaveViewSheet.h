#pragma once

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vantrel {

class TextSearchWindow;

// The "Save as View" sheet of a search window: the View's name, what its
// target does when the search is shown again, and the buttons that save it
// as a new View, over the loaded View, or as a copy. It keeps nothing of its
// own: it shows the window's save state (draft, name, error, progress) at
// each refresh and hands every change and action back to the window.
class SearchSaveViewSheet : public QDialog
{
    Q_OBJECT

public:
    explicit SearchSaveViewSheet(TextSearchWindow &window);

    // Shows the window's save state as it is now.
    void refresh();

    QPushButton *saveButton() const { return m_save; }
    QPushButton *saveCopyButton() const { return m_saveCopy; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    // Escape and the close button: cancels, unless a save is running.
    void reject() override;

private:
    TextSearchWindow &m_window;
    QWidget *m_content;
    QLabel *m_title;
    QLineEdit *m_name;
    QLabel *m_target;
    QGroupBox *m_behavior;
    QButtonGroup *m_choices;
    QRadioButton *m_keep;
    QRadioButton *m_follow;
    QLabel *m_explanation;
    QLabel *m_fixedLabel;
    QLabel *m_problem;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_saveCopy;
    QPushButton *m_save;
};

} // namespace vantrel
