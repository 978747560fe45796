#include "platform/widgets/KeyWindow.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

#ifdef VANTREL_HAS_XCB
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#endif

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

bool takeKeyboardFromEmbeddedWindows(QWindow *window)
{
#ifdef VANTREL_HAS_XCB
    if (!window || !window->handle() || QGuiApplication::platformName() != u"xcb")
        return false;
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = native ? native->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return false;
    const auto own = xcb_window_t(window->winId());
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!focus)
        return false;
    xcb_window_t at = focus->focus;
    std::free(focus);
    if (at == XCB_NONE || at == XCB_INPUT_FOCUS_POINTER_ROOT || at == own)
        return false;
    // Up from the window that has the keyboard: only a window inside this
    // one gives it up.
    bool inside = false;
    while (!inside && at != XCB_NONE) {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr);
        if (!tree)
            return false;
        at = tree->parent == tree->root ? xcb_window_t(XCB_NONE) : tree->parent;
        std::free(tree);
        inside = at == own;
    }
    if (!inside)
        return false;
    // The current time: a request timed by an older event is ignored by the
    // server once anything moved the keyboard later.
    const xcb_void_cookie_t request
        = xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, own, XCB_CURRENT_TIME);
    if (xcb_generic_error_t *error = xcb_request_check(connection, request)) {
        std::free(error);
        return false;
    }
    return true;
#else
    Q_UNUSED(window);
    return false;
#endif
}

} // namespace vantrel
