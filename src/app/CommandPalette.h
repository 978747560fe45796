#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;

namespace vantrel {

class MainMenu;

// One menu command the palette lists.
struct DiscoverableCommand
{
    QString title;
    // The menus leading to the item, outermost first, joined with " → ".
    QString path;
    // The item's shortcut as this platform writes it; empty without one.
    QString shortcut;
    std::function<void()> perform;

    // Two items with the same path and title share an id; the first wins.
    QString id() const { return path + u'/' + title; }
};

// The commands, in menu order, of which every word of the query (split at
// white space) occurs in path + " " + title, case aside; all of them for a
// query without words.
QList<DiscoverableCommand> filteredCommands(
    const QList<DiscoverableCommand> &commands, const QString &query);

// The items of `menu` (and, depth first, of its submenus) that could run now:
// the application's own items ("vantrel.…", "editing.…"), shown, enabled,
// with an action that someone takes, never Find Command itself. The menu is
// validated first. Each listed item's `perform` comes from `makePerform` with
// the item and the target found for it.
void discoverMenuCommands(MainMenu &mainMenu, QMenu *menu, const QString &path,
    QList<DiscoverableCommand> &commands,
    const std::function<std::function<void()>(QAction *item)> &makePerform);

// The "Find Command" sheet: a query field, the matching commands and a
// footer. Return or a double click runs a command (the command's perform
// ends the sheet itself); Escape or Cancel ends it without running anything.
class CommandDiscoveryView : public QDialog
{
    Q_OBJECT

public:
    CommandDiscoveryView(
        QList<DiscoverableCommand> commands, std::function<void()> cancel, QWidget *window);

    const QList<DiscoverableCommand> &commands() const { return m_commands; }
    QList<DiscoverableCommand> filteredCommands() const;
    const std::optional<QString> &selected() const { return m_selected; }
    // Moves the selection one row up (-1) or down (+1) among the shown rows.
    void moveSelection(int step);
    void runSelected();

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void queryChanged();
    void showRows();
    void select(const std::optional<QString> &id);

    QList<DiscoverableCommand> m_commands;
    std::function<void()> m_cancel;
    std::optional<QString> m_selected;
    QLineEdit *m_query = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_hint = nullptr;
    bool m_showingRows = false;
};

} // namespace vantrel
