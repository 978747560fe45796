#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

namespace vantrel {

// The answer of a window-modal dialog that a command waits for. It arrives
// once the dialog has finished, or once the dialog has gone away without
// finishing (deleted with its parent window): the waiting command resumes
// whatever happens. Await `answered` unless `isAnswered` is already true.
class DialogAnswer : public QObject
{
    Q_OBJECT

public:
    explicit DialogAnswer(QDialog *dialog);

    bool isAnswered() const { return m_answered; }
    // QDialog::Accepted or QDialog::Rejected; Rejected for a dialog that went
    // away without an answer.
    int result() const { return m_result; }

signals:
    void answered();

private:
    void answer(int result);

    bool m_answered = false;
    int m_result = QDialog::Rejected;
};

} // namespace vantrel
