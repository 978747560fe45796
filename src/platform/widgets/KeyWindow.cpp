#include "platform/widgets/KeyWindow.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace vantrel {

void restoreKeyWindow(QWidget *window, QWidget *focus)
{
    if (window) {
        window->activateWindow();
        // The window system confirms activation later; what follows the
        // sheet must already see the window as the key one.
        if (QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

namespace {

// The top-level widget whose window holds `window` (itself, or a window
// embedded in it).
QWidget *topLevelWidgetOf(QWindow *window)
{
    while (window && window->parent())
        window = window->parent();
    if (!window)
        return nullptr;
    for (QWidget *each : QApplication::topLevelWidgets()) {
        if (each->windowHandle() == window)
            return each;
    }
    return nullptr;
}

class KeyboardWindowFollower : public QObject
{
public:
    explicit KeyboardWindowFollower(QObject *parent)
        : QObject(parent)
    {
        connect(qApp, &QGuiApplication::focusWindowChanged, this,
            &KeyboardWindowFollower::scheduleCheck);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A focus change that came while a popup was open is only seen once
        // the last popup has gone.
        if (event->type() == QEvent::Hide && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->windowType() == Qt::Popup)
            scheduleCheck();
        return QObject::eventFilter(watched, event);
    }

private:
    void scheduleCheck()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            check();
        });
    }

    static void check()
    {
        if (QApplication::activePopupWidget())
            return;
        QWidget *keyboard = topLevelWidgetOf(QGuiApplication::focusWindow());
        if (!keyboard || !keyboard->isVisible() || QApplication::activeWindow() == keyboard)
            return;
        QApplication::setActiveWindow(keyboard);
    }

    bool m_scheduled = false;
};

} // namespace

void followKeyboardWindow()
{
    static QPointer<KeyboardWindowFollower> follower;
    if (follower || !qApp)
        return;
    follower = new KeyboardWindowFollower(qApp);
    qApp->installEventFilter(follower);
}

} // namespace vantrel
