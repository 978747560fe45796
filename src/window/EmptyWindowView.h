#pragma once

#include <QWidget>

class QPushButton;

namespace vantrel {

class RecoveryWindowModel;
class WindowApplication;

// What a window shows when it has no selected document: a line of text and
// two ways on, a new document or the library.
class EmptyWindowView : public QWidget
{
    Q_OBJECT

public:
    EmptyWindowView(
        RecoveryWindowModel &model, WindowApplication &application, QWidget *parent = nullptr);

    QPushButton *newDocumentButton() const { return m_newDocument; }
    QPushButton *openLibraryButton() const { return m_openLibrary; }

private:
    QPushButton *m_newDocument;
    QPushButton *m_openLibrary;
};

} // namespace vantrel
