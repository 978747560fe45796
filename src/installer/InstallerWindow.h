#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel {

class SetupController;
class WrappingText;

// The installer's one window: where Vantrel goes, the way to change it, the
// installation's progress and outcome, and the last failure in red. It shows
// the controller's state and calls its operations; nothing else happens
// here. A dialog, so that Return reaches the default button ("Install
// Vantrel", then "Open Vantrel"); 520 wide, as tall as its content, and not
// resizable.
class InstallerWindow : public QDialog
{
    Q_OBJECT

public:
    // `openURL` opens the "Get help" address.
    InstallerWindow(SetupController &controller, std::function<bool(const QUrl &)> openURL,
        QWidget *parent = nullptr);
    ~InstallerWindow() override;

    static constexpr int contentWidth = 520;

    // The "Get help" address: a new message to the maker's support.
    static QUrl helpAddress();

    // Escape has no role here, and the window never closes itself.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showState();
    // Fits the height to the content at the fixed width.
    void refit();
    void quit();

    SetupController &m_controller;
    std::function<bool(const QUrl &)> m_openURL;
    QWidget *m_form = nullptr;
    WrappingText *m_location = nullptr;
    QWidget *m_done = nullptr;
    WrappingText *m_installed = nullptr;
    WrappingText *m_notice = nullptr;
    QPushButton *m_help = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_open = nullptr;
    bool m_refitting = false;
};

} // namespace vantrel
