#pragma once

#include "platform/widgets/AttachedSheets.h"

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QUrl>

class QWidget;

namespace vantrel {

// The Open… panel: several files and folders chosen together. Qt's file
// dialog has no mode for that (its file modes take either files or one
// folder), so this one runs in the several-files mode and takes over its
// accept: the items selected in the list, folders included, or the names
// typed into the name field, are the answer once each of them exists. A
// double-click on a folder still enters it, and a typed path that ends in
// "/" goes to that folder instead of choosing it.
class OpenPanel : public QFileDialog
{
    Q_OBJECT

public:
    explicit OpenPanel(QWidget *parent = nullptr);

    // The chosen files and folders, in the order they were selected or
    // typed; empty until the panel was accepted.
    QList<QUrl> chosenURLs() const { return m_chosen; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The name field lists every selected item, folders too.
    void showSelectionInNameField();

    QList<QUrl> m_chosen;
    bool m_followsSelection = false;
};

// A save panel for a document: the extension shown, the suggested name in the
// name field, and the folder of its present file (else the documents folder).
QFileDialog *makeSavePanel(const QString &suggestedFileName, const QString &existingPath);

// Whether `window` is a panel (a dialog or tool window) rather than a window
// of its own.
bool isPanelWindow(const QWidget *window);

// Shows `message` above the panel's folder and files, wrapped to the
// panel's width: a title bar cuts a sentence to what fits.
void showPanelMessage(QFileDialog &panel, const QString &message);

} // namespace vantrel
