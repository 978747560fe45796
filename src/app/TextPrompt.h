#pragma once

#include <QList>
#include <QString>

class QDialog;
class QPushButton;
class QWidget;

namespace vantrel {

// A sheet on `parent` that asks for a little text: the message in bold, the
// informative text, the accessory widgets below it, then the accept button
// (the default) and "Cancel". Accepting and Cancel close it with
// QDialog::Accepted or Rejected; the caller opens it.
QDialog *makeTextPrompt(QWidget *parent, const QString &objectName, const QString &message,
    const QString &informative, const QList<QWidget *> &accessory, const QString &acceptTitle,
    int accessorySpacing = 6);

} // namespace vantrel
