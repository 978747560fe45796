#include "platform/widgets/KeyWindow.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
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

namespace {

// Moves the keyboard to `window` at once when the window that has it is
// `from` or inside it (`from` null: inside `window` only).
bool moveKeyboard(QWindow *window, QWindow *from)
{
#ifdef VANTREL_HAS_XCB
    if (!window || !window->handle() || (from && !from->handle())
        || QGuiApplication::platformName() != u"xcb")
        return false;
    auto *native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = native ? native->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return false;
    const auto own = xcb_window_t(window->winId());
    const auto giver = from ? xcb_window_t(from->winId()) : own;
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!focus)
        return false;
    xcb_window_t at = focus->focus;
    std::free(focus);
    if (at == XCB_NONE || at == XCB_INPUT_FOCUS_POINTER_ROOT || at == own)
        return false;
    // Up from the window that has the keyboard: only the giving window, or
    // a window inside it, gives it up.
    bool inside = from && at == giver;
    while (!inside && at != XCB_NONE) {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr);
        if (!tree)
            return false;
        at = tree->parent == tree->root ? xcb_window_t(XCB_NONE) : tree->parent;
        std::free(tree);
        inside = at == giver;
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
    Q_UNUSED(from);
    return false;
#endif
}

// Gives the keyboard back to the key window once from each restored window
// the window system activates, until the person presses a key or a button.
class KeyWindowKeeper : public QObject
{
public:
    KeyWindowKeeper(QWidget *key, const QList<QWidget *> &restored)
        : QObject(qApp)
        , m_key(key)
    {
        for (QWidget *window : restored)
            m_restored.append(window);
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyWindowKeeper::focusMoved);
        connect(key, &QObject::destroyed, this, &QObject::deleteLater);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
            if (event->spontaneous())
                deleteLater();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void focusMoved(QWindow *focus)
    {
        QWidget *window = topLevelWidgetOf(focus);
        const auto restored = std::find(m_restored.begin(), m_restored.end(), window);
        if (!window || restored == m_restored.end())
            return;
        m_restored.erase(restored);
        if (m_key && m_key->isVisible() && !m_key->isMinimized()) {
            m_key->raise();
            if (!moveKeyboard(m_key->windowHandle(), focus))
                m_key->activateWindow();
        }
        if (m_restored.isEmpty())
            deleteLater();
    }

    QPointer<QWidget> m_key;
    QList<QPointer<QWidget>> m_restored;
};

} // namespace

bool takeKeyboardFromEmbeddedWindows(QWindow *window)
{
    return moveKeyboard(window, nullptr);
}

void keepKeyWindowInFront(QWidget *key, const QList<QWidget *> &restored)
{
    if (!qApp || !key || restored.isEmpty())
        return;
    new KeyWindowKeeper(key, restored);
}

} // namespace vantrel
