/*
 * Turns a dialog's finished and destroyed signals into one answer: the first to arrive counts, and
 * later ones are ignored.
 */
#include "app/DialogAnswer.h"

namespace vantrel {

DialogAnswer::DialogAnswer(QDialog *dialog)
{
    connect(dialog, &QDialog::finished, this, [this](int result) { answer(result); });
    connect(dialog, &QObject::destroyed, this, [this] { answer(QDialog::Rejected); });
}

void DialogAnswer::answer(int result)
{
    if (m_answered)
        return;
    m_answered = true;
    m_result = result;
    emit answered();
}

} // namespace vantrel
