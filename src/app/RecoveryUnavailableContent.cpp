/*
 * Builds three labels without a parent, in the order they are to be shown, and returns them for
 * the caller to lay out; it keeps no state and opens nothing itself.
 */
#include "app/RecoveryUnavailableContent.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

namespace vantrel {

QList<QWidget *> recoveryUnavailableContent(const std::optional<QString> &error)
{
    auto *heading = new QLabel(QStringLiteral("Your library could not be opened"));
    heading->setObjectName(QStringLiteral("recoveryUnavailable.heading"));
    QFont font = heading->font();
    // Scaled from the label's own font, so the heading follows the user's text size: 10 points
    // become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);

    // The fallback covers only an absent error; an empty string is shown as an empty label.
    auto *message = new QLabel(error.value_or(QStringLiteral("Unknown storage error")));
    message->setObjectName(QStringLiteral("recoveryUnavailable.error"));
    // QLabel guesses the format by default, and an error containing tags would be rendered as rich
    // text instead of shown literally.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *advice = new QLabel(QStringLiteral("Your existing files have not been reset. Quit "
                                             "Vantrel and resolve the storage problem before "
                                             "trying again."));
    advice->setObjectName(QStringLiteral("recoveryUnavailable.advice"));
    advice->setWordWrap(true);
    advice->setForegroundRole(QPalette::PlaceholderText);
    return {heading, message, advice};
}

} // namespace vantrel
