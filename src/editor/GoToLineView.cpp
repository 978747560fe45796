/*
 * Builds a window-modal dialog that asks for a line and leaves the meaning of the text to the `go`
 * callback. submit() passes the trimmed input on and shows the error when the callback returns
 * false; it does not close the dialog itself. Cancelling runs through reject(), which closes first
 * and then calls `cancel`.
 */
#include "editor/GoToLineView.h"

#include "ui/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

GoToLineView::GoToLineView(int current, int count, std::function<bool(const QString &)> go,
    std::function<void()> cancel, QWidget *window)
    : QDialog(window)
    , m_go(std::move(go))
    , m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("goToLine"));
    setWindowTitle(QStringLiteral("Go to Line"));
    setWindowModality(Qt::WindowModal);
    // Qt deletes the dialog once it closes, so it must be created with new and not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(430);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto *headline = new QLabel(QStringLiteral("Go to Line"));
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    stack->addWidget(headline);
    // The count as plain digits, never grouped.
    auto *prompt = new QLabel(QStringLiteral("Enter a line from 1 to %1, optionally followed by "
                                             ":column.")
                                  .arg(QString::number(count)));
    prompt->setWordWrap(true);
    stack->addWidget(prompt);
    m_field = new QLineEdit(QString::number(current));
    m_field->setObjectName(QStringLiteral("goToLine.value"));
    m_field->setPlaceholderText(QStringLiteral("Line:column"));
    // Typing replaces the current line number at once.
    m_field->selectAll();
    stack->addWidget(m_field);
    m_error = new QLabel(QStringLiteral("That line or column is outside the document."));
    m_error->setObjectName(QStringLiteral("goToLine.error"));
    QFont caption = captionFont(m_error->font());
    m_error->setFont(caption);
    m_error->setStyleSheet(QStringLiteral("color: red;"));
    m_error->hide();
    stack->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Keeps Cancel from becoming the default button when it has focus, so Enter stays with Go.
    cancelButton->setAutoDefault(false);
    auto *goButton = new QPushButton(QStringLiteral("Go"));
    goButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(goButton);
    stack->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &GoToLineView::reject);
    connect(goButton, &QPushButton::clicked, this, &GoToLineView::submit);
    m_field->setFocus();
}

bool GoToLineView::showsError() const
{
    // Asks for the label's own hidden flag, as isVisible() would be false whenever the dialog
    // itself is not shown.
    return !m_error->isHidden();
}

void GoToLineView::submit()
{
    // The error changes only here: typing leaves it as it is.
    const bool moved = m_go && m_go(m_field->text().trimmed());
    // An unset `go` counts as a refusal. The dialog is resized to make room for the message.
    if (!moved) {
        m_error->show();
        adjustSize();
    }
}

// Qt also calls this for Escape and for closing the window, so `cancel` runs for those as well as
// for the button.
void GoToLineView::reject()
{
    QDialog::reject();
    if (m_cancel)
        m_cancel();
}

} // namespace vantrel
