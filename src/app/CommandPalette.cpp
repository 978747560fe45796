/*
 * Collects runnable commands from the menus and shows them in a searchable sheet.
 * discoverMenuCommands walks a menu tree into a flat list, which the dialog keeps unchanged; each
 * edit of the query filters that list afresh, rebuilds the rows and selects the first match. Rows
 * and commands are tied together by the command's id, stored in each list item, and the selection
 * is kept as an id too. m_showingRows is set while code changes the list, so that the list's own
 * signals do not overwrite the selection.
 */
#include "app/CommandPalette.h"

#include "ui/TextStyle.h"

#include "app/MainMenu.h"
#include "editor/EditingPreferences.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

QList<DiscoverableCommand> filteredCommands(
    const QList<DiscoverableCommand> &commands, const QString &query)
{
    // Skipping empty parts means that leading, trailing or lone spaces add no words, so a query of
    // blanks counts as empty.
    const QStringList words
        = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return commands;
    QList<DiscoverableCommand> kept;
    for (const DiscoverableCommand &command : commands) {
        // Path and title are searched as one text, so words may come from either and in any order:
        // "tab file" finds "New Tab" under "File".
        const QString haystack = command.path + u' ' + command.title;
        const bool matches = std::all_of(words.cbegin(), words.cend(),
            [&](const QString &word) { return haystack.contains(word, Qt::CaseInsensitive); });
        if (matches)
            kept.append(command);
    }
    return kept;
}

void discoverMenuCommands(MainMenu &mainMenu, QMenu *menu, const QString &path,
    QList<DiscoverableCommand> &commands,
    const std::function<std::function<void()>(QAction *item)> &makePerform)
{
    // This has to come before the items are read, as their visible and enabled states are tested
    // below. The recursion does the same for each submenu.
    mainMenu.validate(menu);
    for (QAction *item : menu->actions()) {
        // Tested before the submenu case, so a hidden submenu drops out with everything below it.
        if (!item->isVisible())
            continue;
        if (QMenu *submenu = item->menu()) {
            // The path grows by one title per level: "File" and then "Recent" give "File →
            // Recent". Items directly in the starting menu keep the path the caller passed.
            discoverMenuCommands(mainMenu, submenu,
                path.isEmpty() ? submenu->title() : path + QStringLiteral(" → ") + submenu->title(),
                commands, makePerform);
            continue;
        }
        const QString identifier = item->objectName();
        if (!identifier.startsWith(u"vantrel.") && !identifier.startsWith(u"editing."))
            continue;
        if (!item->isEnabled() || item->isSeparator())
            continue;
        const QByteArray selector = MainMenu::selector(item);
        // An item without a selector has nothing to run, and the palette's own command would only
        // open the palette again.
        if (selector.isEmpty() || selector == "showCommandPalette:")
            continue;
        // makePerform can turn an item down by returning an empty function. Listing it anyway
        // would make a later perform() throw.
        std::function<void()> perform = makePerform(item);
        if (!perform)
            continue;
        // A title shows "&&" as "&".
        commands.append({QString(item->text()).replace(QStringLiteral("&&"), QStringLiteral("&")),
            path, EditorShortcut::displayText(item->shortcut()), std::move(perform)});
    }
}

// The last steps depend on the earlier ones: queryChanged uses the field, the list and the hint
// label, so all three must exist before it is called.
CommandDiscoveryView::CommandDiscoveryView(
    QList<DiscoverableCommand> commands, std::function<void()> cancel, QWidget *window)
    : QDialog(window)
    , m_commands(std::move(commands))
    , m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("commands"));
    setWindowTitle(QStringLiteral("Find Command"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(580, 430);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 18);
    stack->setSpacing(12);
    m_query = new QLineEdit;
    m_query->setObjectName(QStringLiteral("commands.query"));
    m_query->setPlaceholderText(QStringLiteral("Find a command"));
    // Lets Up and Down move the selection while the text field keeps the keyboard focus.
    m_query->installEventFilter(this);
    stack->addWidget(m_query);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("commands.list"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->installEventFilter(this);
    stack->addWidget(m_list, 1);

    auto *footer = new QHBoxLayout;
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("commands.hint"));
    QFont caption = captionFont(m_hint->font());
    m_hint->setFont(caption);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(m_hint);
    footer->addStretch(1);
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Buttons in a dialog are auto-default, so without this Return in the query field could also
    // press Cancel.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &CommandDiscoveryView::reject);
    footer->addWidget(cancelButton);
    stack->addLayout(footer);

    connect(m_query, &QLineEdit::textChanged, this, &CommandDiscoveryView::queryChanged);
    connect(m_query, &QLineEdit::returnPressed, this, &CommandDiscoveryView::runSelected);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        // Clearing or refilling the list changes its current item as well; only changes made by
        // the user may set m_selected.
        if (!m_showingRows && item)
            m_selected = item->data(Qt::UserRole).toString();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        const QString id = item->data(Qt::UserRole).toString();
        // The loop holds its own copy of the filtered list, so the command being run stays valid
        // even if perform ends the sheet. Nothing of the view is touched afterwards.
        for (const DiscoverableCommand &command : filteredCommands()) {
            if (command.id() == id) {
                command.perform();
                return;
            }
        }
    });
    queryChanged();
    m_query->setFocus();
}

QList<DiscoverableCommand> CommandDiscoveryView::filteredCommands() const
{
    // Without the namespace the name would find this member, which takes no arguments.
    return vantrel::filteredCommands(m_commands, m_query->text());
}

void CommandDiscoveryView::queryChanged()
{
    const QList<DiscoverableCommand> shown = filteredCommands();
    // The rows must be rebuilt first, because select looks for the id among them.
    showRows();
    select(shown.isEmpty() ? std::nullopt : std::optional(shown.first().id()));
}

// Rebuilds the rows for the current query and leaves m_selected alone; the caller selects
// afterwards.
void CommandDiscoveryView::showRows()
{
    m_showingRows = true;
    m_list->clear();
    const QList<DiscoverableCommand> shown = filteredCommands();
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (const DiscoverableCommand &command : shown) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, command.id());
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(6, 3, 6, 3);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        auto *title = new QLabel(command.title);
        // Plain text keeps a title that contains something like "<b>" from being drawn as markup.
        title->setTextFormat(Qt::PlainText);
        names->addWidget(title);
        if (!command.path.isEmpty()) {
            auto *path = new QLabel(command.path);
            path->setTextFormat(Qt::PlainText);
            QFont caption = captionFont(path->font());
            path->setFont(caption);
            QPalette colours = path->palette();
            colours.setColor(QPalette::WindowText, secondary);
            path->setPalette(colours);
            names->addWidget(path);
        }
        line->addLayout(names);
        line->addStretch(1);
        if (!command.shortcut.isEmpty()) {
            auto *shortcut = new QLabel(command.shortcut);
            shortcut->setTextFormat(Qt::PlainText);
            QPalette colours = shortcut->palette();
            colours.setColor(QPalette::WindowText, secondary);
            shortcut->setPalette(colours);
            line->addWidget(shortcut);
        }
        // A list item does not take its size from the widget placed on it, so the row's height has
        // to be handed over.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    m_hint->setText(shown.isEmpty()
            ? QStringLiteral("No available command matches.")
            : QStringLiteral("Type a name · ↑ ↓ to choose · Return to run"));
    m_showingRows = false;
}

// The id is stored even when no row carries it. With no id the loop does not run, and clearing the
// current item leaves nothing highlighted.
void CommandDiscoveryView::select(const std::optional<QString> &id)
{
    m_selected = id;
    m_showingRows = true;
    m_list->setCurrentItem(nullptr);
    for (int row = 0; id && row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toString() == *id) {
            m_list->setCurrentRow(row);
            m_list->scrollToItem(m_list->item(row));
            // Rows sharing an id cannot be told apart, so the first one is taken, as in the
            // lookups that run a command.
            break;
        }
    }
    m_showingRows = false;
}

void CommandDiscoveryView::moveSelection(int step)
{
    const QList<DiscoverableCommand> shown = filteredCommands();
    if (shown.isEmpty())
        return;
    // Also the starting point when the selected id is not among the shown rows.
    qsizetype position = 0;
    for (qsizetype index = 0; m_selected && index < shown.size(); ++index) {
        if (shown[index].id() == *m_selected) {
            position = index;
            break;
        }
    }
    // The ends do not wrap: with three rows, Down from row 2 gives 3, which is held at 2. The
    // empty list was ruled out above, as the upper bound would be -1.
    position = std::clamp<qsizetype>(position + step, 0, shown.size() - 1);
    select(shown[position].id());
}

// Does nothing when no command matches, since queryChanged then cleared the selection.
void CommandDiscoveryView::runSelected()
{
    if (!m_selected)
        return;
    for (const DiscoverableCommand &command : filteredCommands()) {
        if (command.id() == *m_selected) {
            command.perform();
            return;
        }
    }
}

void CommandDiscoveryView::reject()
{
    // The dialog closes before the callback runs. Its deletion on close is deferred to the event
    // loop, so m_cancel can still be read here.
    QDialog::reject();
    if (m_cancel)
        m_cancel();
}

bool CommandDiscoveryView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true keeps the key from the widget. Return in the query field is not handled
        // here, because its returnPressed signal already calls runSelected.
        if (watched == m_query && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            moveSelection(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
        if (watched == m_list && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            runSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vantrel
