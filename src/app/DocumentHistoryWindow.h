#pragma once

#include "platform/CommandResponder.h"

#include <QUuid>
#include <QWidget>

#include <memory>

class QMenuBar;

namespace vantrel {

class DocumentHistoryController;
class DocumentHistoryView;
class RecoveryApplicationDelegate;
class RecoveryBuffer;

// The window of one document's history: titled "Document History — " and
// the document's title, identified as "history-" and the document's id. It
// owns the history controller and its view, shows the main menu, and tells
// the delegate when it closes.
class DocumentHistoryWindow : public QWidget, public CommandResponder
{
    Q_OBJECT

public:
    DocumentHistoryWindow(RecoveryApplicationDelegate &delegate,
        std::shared_ptr<RecoveryBuffer> buffer, const QUuid &documentID);
    ~DocumentHistoryWindow() override;

    const QUuid &documentID() const { return m_documentID; }
    DocumentHistoryController &controller() const { return *m_controller; }
    DocumentHistoryView *view() const { return m_view; }
    void detach() { m_delegate = nullptr; }

    static QString identifier(const QUuid &documentID);

    // Minimize and close, for the Window menu.
    bool respondsToCommand(const QByteArray &selector) const override;
    void performCommand(const QByteArray &selector, QAction *sender) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    RecoveryApplicationDelegate *m_delegate;
    QUuid m_documentID;
    std::unique_ptr<DocumentHistoryController> m_controller;
    DocumentHistoryView *m_view;
};

} // namespace vantrel
