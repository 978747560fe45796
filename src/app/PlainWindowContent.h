#pragma once

#include <QUuid>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTabBar;

namespace vantrel {

class DocumentRegistry;

// A document window's content while the full window view is not part of the
// program: the window's tab titles and the selected document's text, read
// only, and the registry's last error.
class PlainWindowContent : public QWidget
{
    Q_OBJECT

public:
    PlainWindowContent(DocumentRegistry &registry, const QUuid &windowID);

    // Reads the window's tabs and selected text from the registry again.
    void refresh();
    void focusDocument(const QUuid &documentID);

private:
    DocumentRegistry &m_registry;
    QUuid m_windowID;
    QLabel *m_error;
    QTabBar *m_tabs;
    QPlainTextEdit *m_text;
    bool m_loading = false;
};

} // namespace vantrel
