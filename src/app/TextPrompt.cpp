/*
 * Assembles a window-modal dialog from top to bottom and returns it without showing it. Nothing
 * here reads the accessory widgets, so the caller keeps its own pointers to them for the answer.
 * Closing only hides the dialog: it lives until the caller or its parent deletes it.
 */
#include "app/TextPrompt.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

QDialog *makeTextPrompt(QWidget *parent, const QString &objectName, const QString &message,
    const QString &informative, const QList<QWidget *> &accessory, const QString &acceptTitle,
    int accessorySpacing)
{
    auto *prompt = new QDialog(parent);
    prompt->setObjectName(objectName);
    prompt->setWindowTitle(message);
    prompt->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(prompt);
    auto *title = new QLabel(message);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto *text = new QLabel(informative);
    text->setWordWrap(true);
    // A wrapped label has no natural width of its own; fixing it lets the layout work out the
    // height from the text.
    text->setFixedWidth(420);
    layout->addWidget(text);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(accessorySpacing);
    for (QWidget *widget : accessory)
        stack->addWidget(widget);
    // The accessory widgets get the dialog as parent here, when their layout joins one that has a
    // widget, and are deleted with it from then on.
    layout->addLayout(stack);
    auto *buttons = new QDialogButtonBox;
    QPushButton *accept = buttons->addButton(acceptTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    accept->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, prompt, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, prompt, &QDialog::reject);
    layout->addWidget(buttons);
    return prompt;
}

} // namespace vantrel
