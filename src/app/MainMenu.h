#pragma once

#include "platform/CommandResponder.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vantrel {

class EditingPreferences;

// The main menu, built once: Vantrel, File, Edit, Find, Format, Window, Help.
// Each item carries its selector name and whether it goes to the delegate or
// along the responder chain; every item's identifier (its objectName) is
// "vantrel." + the menu's title + "." + its position. Every document window
// shows the same menus in its own menu bar. Items are validated each time a
// menu is shown and each time a key combination is pressed, so an item's
// shortcut works exactly when the item could be chosen.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    struct Handlers
    {
        // The delegate's validation and action.
        std::function<bool(QAction *)> validate;
        std::function<void(const QByteArray &, QAction *)> perform;
        // A delegate item's key combination pressed while it cannot run.
        std::function<void(QAction *)> refused;
    };

    // Who would receive an item's action now: a responder along the chain,
    // else the delegate; neither when no one takes it.
    struct Target
    {
        QPointer<QObject> responder;
        bool delegate = false;
        explicit operator bool() const { return responder || delegate; }
    };

    // The Edit and Find menus' editing items show `preferences`' settings.
    MainMenu(Handlers handlers, const EditingPreferences &preferences, bool syncQualification,
        QObject *parent = nullptr);
    ~MainMenu() override;

    // The top-level menus in order.
    const QList<QMenu *> &menus() const { return m_menus; }
    QMenu *menu(const QString &title) const;
    // Every item, submenus included, in menu order.
    QList<QAction *> allItems() const;
    QAction *item(const QByteArray &selector) const;
    void installInto(QMenuBar *bar) const;

    static QByteArray selector(const QAction *item);
    static bool targetsDelegate(const QAction *item);

    // Runs the item's action when validation lets it: to the delegate when
    // it targets the delegate, else to the first responder along the chain
    // that declares it, else to the delegate.
    void dispatch(QAction *item);
    // Whether the delegate performs a selector at all; without it, the
    // delegate takes what it validates.
    void setDelegateTakes(std::function<bool(const QByteArray &)> takes)
    {
        m_delegateTakes = std::move(takes);
    }
    // The receiver of the item's action, found without running it.
    Target targetFor(QAction *item) const;
    // Sends the item's action to a receiver found earlier, whatever it
    // answers; nothing when that receiver has gone.
    void send(const Target &target, QAction *item);
    // Whether the item may run now.
    bool validateItem(QAction *item) const;
    // Enables or disables every item of the menu, submenus included.
    void validate(QMenu *menu);
    // Shows the title the item's responder gives it now, else its own.
    void retitle(QAction *item);
    // The responder along the chain that takes the selector, or null: the
    // focused widget and the widgets around it, then the active window.
    static CommandResponder *responderFor(const QByteArray &selector);
    // Drops window-tab items a platform may have added to the Window menu.
    void removeSystemTabMenuItems(QMenu *menu);
    // The windows the Window menu lists at its end, by title, each time it
    // opens: choosing one shows it (also when minimized), raises it and
    // makes it the active window; the active one is checked.
    void setWindowList(std::function<QList<QWidget *>()> windows)
    {
        m_windows = std::move(windows);
    }

    // The names of the menus' items: "vantrel.<menu>.<position>", submenus
    // recursively; items named "editing.…" keep their name.
    static void assignMenuItemIdentifiers(QMenu *menu, const QString &title);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *addMenu(const QString &title);
    void listWindows(QMenu *menu);

    Handlers m_handlers;
    std::function<bool(const QByteArray &)> m_delegateTakes;
    std::function<QList<QWidget *>()> m_windows;
    QMenu *m_root = nullptr;
    QList<QMenu *> m_menus;
    // A refused key combination waits to be told until its event has gone
    // through every receiver (the window, then its focused widget).
    bool m_refusalPending = false;
};

} // namespace vantrel
