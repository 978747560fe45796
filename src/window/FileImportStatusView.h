#pragma once

#include "registry/FileImport.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace vantrel {

class DocumentRegistry;

// The one-line banner that shows the progress of a file import into its
// window: a bar while files are opened, the status text, "Details" with the
// files that could not be opened, "Cancel" while it runs and a dismiss
// button once it has ended. The window decides whether it is shown and hands
// it every new progress value.
class FileImportStatusView : public QWidget
{
    Q_OBJECT

public:
    FileImportStatusView(
        DocumentRegistry &registry, FileImportProgress progress, QWidget *parent = nullptr);

    void setProgress(const FileImportProgress &progress);
    const FileImportProgress &progress() const { return m_progress; }

    // Whether the list of failed files shows.
    bool showsErrors() const { return m_details && m_details->isVisible(); }
    void setShowsErrors(bool shows);
    // The popover with the failures while it shows.
    QWidget *detailsPopover() const { return m_details; }

private:
    void refresh();

    DocumentRegistry &m_registry;
    FileImportProgress m_progress;
    QProgressBar *m_bar;
    QLabel *m_status;
    QPushButton *m_detailsButton;
    QPushButton *m_cancel;
    QToolButton *m_dismiss;
    QPointer<QWidget> m_details;
};

} // namespace vantrel
