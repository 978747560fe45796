#pragma once

#include "app/MainMenu.h"

#include "history/KeepDocumentVersionSheet.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QMenuBar;
class QVBoxLayout;

namespace vantrel {

class RecoveryApplicationDelegate;
class RecoveryWindowModel;

// The top-level window of one window record. Its identifier is the record's
// id; it reports activation, moves, resizes, minimizing and close requests to
// the application delegate, and shows the main menu in its own menu bar.
class DocumentWindow : public QWidget, public CommandResponder
{
    Q_OBJECT

public:
    DocumentWindow(RecoveryApplicationDelegate &delegate, const QUuid &id);
    ~DocumentWindow() override;

    const QUuid &id() const { return m_id; }
    // The window keeps the model its content shows for as long as the content.
    void setContent(QWidget *content, std::shared_ptr<RecoveryWindowModel> model = nullptr);
    QWidget *content() const { return m_content; }
    // Detaches the window from the delegate, so that closing it from code
    // asks nothing and reports nothing.
    void detach() { m_delegate = nullptr; }

    // Minimize and close, for the Window menu.
    bool respondsToCommand(const QByteArray &selector) const override;
    void performCommand(const QByteArray &selector, QAction *sender) override;
    // The keep-version sheet shown while the model names a document.
    KeepDocumentVersionSheet *keepVersionSheet() const { return m_keepSheet; }

protected:
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void updateKeepVersionSheet();

    RecoveryApplicationDelegate *m_delegate;
    QUuid m_id;
    QVBoxLayout *m_layout;
    QMenuBar *m_menuBar;
    QWidget *m_content = nullptr;
    std::shared_ptr<RecoveryWindowModel> m_model;
    bool m_wasMinimized = false;
    QPointer<KeepDocumentVersionSheet> m_keepSheet;
    QMetaObject::Connection m_checkpointObserver;
};

} // namespace vantrel
