/*
 * Builds the installer's two modal questions and reduces each outcome to a plain value. The
 * builders return a configured dialog that is not yet shown; chooseFolder and confirmUpdate run it
 * and read the answer, and fill wires those two into the controller's seams. The caller of a
 * builder owns the dialog, even when it has a parent.
 */
#include "installer/SetupDialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {

std::unique_ptr<QFileDialog> SetupDialogs::folderDialog(QWidget *parent, const QString &start)
{
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setObjectName(QStringLiteral("setup.folderDialog"));
    // The search for the button box below needs Qt's own widgets; a native dialog has none to
    // find.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(start);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose folder"));
    // The dialog keeps the width its buttons had before the new title.
    if (auto *buttons = dialog->findChild<QDialogButtonBox *>()) {
        for (QAbstractButton *button : buttons->buttons())
            button->setMinimumWidth(button->sizeHint().width());
    }
    return dialog;
}

std::unique_ptr<QMessageBox> SetupDialogs::updateAlert(QWidget *parent)
{
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setObjectName(QStringLiteral("setup.updateAlert"));
    alert->setIcon(QMessageBox::Question);
    alert->setText(QStringLiteral("Update this copy of Vantrel?"));
    alert->setInformativeText(
        QStringLiteral("Your documents, drafts, sessions, Views, history and settings stay in "
                       "place. Vantrel will close after safely saving its work."));
    QPushButton *update
        = alert->addButton(QStringLiteral("Update Vantrel"), QMessageBox::AcceptRole);
    // confirmUpdate recognises the accepting button by this object name, so the two strings must
    // stay equal.
    update->setObjectName(QStringLiteral("setup.update"));
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("setup.cancelUpdate"));
    alert->setDefaultButton(update);
    alert->setEscapeButton(cancel);
    return alert;
}

std::optional<QString> SetupDialogs::chooseFolder(QWidget *parent, const QString &start)
{
    const std::unique_ptr<QFileDialog> dialog = folderDialog(parent, start);
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    // Cleaned so that "/home/ana/apps/" and "/home/ana/apps" give the same path.
    return QDir::cleanPath(chosen.first());
}

bool SetupDialogs::confirmUpdate(QWidget *parent)
{
    const std::unique_ptr<QMessageBox> alert = updateAlert(parent);
    // With custom buttons the value of exec() is opaque, so the answer is read from the clicked
    // button.
    alert->exec();
    // Only the update button updates: Escape, closing and Cancel do not.
    const QAbstractButton *clicked = alert->clickedButton();
    return clicked && clicked->objectName() == QStringLiteral("setup.update");
}

void SetupDialogs::fill(SetupController::Seams &seams, std::function<QWidget *()> parent)
{
    // The lambda keeps its own copy of `parent` and calls it at each question; an empty function
    // gives a dialog without a parent.
    seams.chooseFolder = [parent](const QString &start) {
        return chooseFolder(parent ? parent() : nullptr, start);
    };
    seams.confirmUpdate = [parent] { return confirmUpdate(parent ? parent() : nullptr); };
}

} // namespace vantrel
