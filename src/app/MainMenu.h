#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vantrel {

// A widget or window that performs menu actions by selector name ("copy:",
// "performMiniaturize:"): the focused widget is asked first, then its
// window, then the application delegate.
class CommandResponder
{
public:
    virtual ~CommandResponder() = default;
    // Performs the action and returns true, or returns false to pass it on.
    virtual bool tryToPerform(const QByteArray &selector, QAction *sender) = 0;
};

// The main menu, built once: Vantrel, File, Edit, Find, Format, Window, Help.
// Each item carries its selector name and whether it goes to the delegate or
// along the responder chain; every item's identifier (its objectName) is
// "vantrel." + the menu's title + "." + its position. Every document window
// shows the same menus in its own menu bar.
class MainMenu : public QObject
{
    Q_OBJECT

public:
    struct Handlers
    {
        // The delegate's validation and action.
        std::function<bool(QAction *)> validate;
        std::function<void(const QByteArray &, QAction *)> perform;
    };

    MainMenu(Handlers handlers, bool syncQualification, QObject *parent = nullptr);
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

    // Runs the item's action: to the delegate when it targets the delegate
    // and validation lets it, else along the responder chain.
    void dispatch(QAction *item);
    // Enables or disables every delegate item of the menu.
    void validate(QMenu *menu);
    // Drops window-tab items a platform may have added to the Window menu.
    void removeSystemTabMenuItems(QMenu *menu);

    // The names of the menus' items: "vantrel.<menu>.<position>", submenus
    // recursively; items named "editing.…" keep their name.
    static void assignMenuItemIdentifiers(QMenu *menu, const QString &title);

private:
    QMenu *addMenu(const QString &title);

    Handlers m_handlers;
    QMenu *m_root = nullptr;
    QList<QMenu *> m_menus;
};

} // namespace vantrel
