/*
 * Builds the program's menus from static tables of rows and routes a chosen item either to the
 * delegate's handlers or to a widget that answers its selector. The constructor turns rows into
 * QActions whose dynamic properties carry the selector and the routing, so later steps work from
 * the action alone. Before a top-level menu opens, and before a key combination reaches the
 * shortcuts, items are validated again; triggering one validates it once more and then performs
 * it. The same QMenu objects go into each menu bar, so enabled states and titles are shared
 * between windows.
 */
#include "app/MainMenu.h"

#include "app/EditingMenuItems.h"
#include "editor/EditingPreferences.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace vantrel {

namespace {

// Bit flags, so a row can combine them: command | shift is 3, and shortcutFor() tests each bit on
// its own.
enum Modifier : int { none = 0, command = 1, shift = 2, option = 4 };
// Inside MainMenu's members the name Target means the class's nested struct; this enum serves the
// tables and addRows().
enum class Target { delegate, chain };

struct Row
{
    // Null marks a separator; addRows() then ignores the other fields.
    const char *title;
    const char *selector;
    const char *key; // one character, or empty
    int modifiers;
    Target target;
    // Tells apart rows that share one selector; 0 means no tag and leaves the action's data unset.
    int tag = 0;
};

constexpr Row kSeparator {nullptr, nullptr, "", none, Target::chain};

const char *const kCloseWindowTip
    = "Remove this window from the session's arrangement. Its text stays in Library; Recently "
      "Closed can restore its membership. To put the whole arrangement aside, use Close Session.";
const char *const kCloseTabTip
    = "Remove this tab from the session's arrangement. Its text stays in Library; Recently "
      "Closed can restore it. Other tabs and return-note pins are kept.";

const Row kApplicationRows[] = {
    {"About Vantrel", "orderFrontStandardAboutPanel:", "", none, Target::chain},
    {"Settings…", "showSettings:", ",", command, Target::delegate},
    {"Check for Updates…", "checkForUpdates:", "", none, Target::delegate},
    {"Support & Policies…", "showSupport:", "", none, Target::delegate},
    kSeparator,
    {"Hide Vantrel", "hide:", "h", command, Target::chain},
    {"Quit Vantrel", "terminate:", "q", command, Target::chain},
};

// Letters recur with different modifiers, as "n" does for New Window and New Session. Qt treats
// two enabled actions with the same sequence as ambiguous and triggers neither, so a new shortcut
// has to differ from those in the other tables too.
const Row kFileRows[] = {
    {"New Window", "newWindow:", "n", command, Target::delegate},
    {"New Tab", "newTab:", "t", command, Target::delegate},
    {"Open…", "openFile:", "o", command, Target::delegate},
    {"Save", "save:", "s", command, Target::delegate},
    {"Save As…", "saveAs:", "s", command | shift, Target::delegate},
    {"Close Tab", "closeTab:", "w", command, Target::delegate},
    {"Close Window", "closeWindow:", "w", command | shift, Target::delegate},
    {"Sessions & History…", "showOrganizer:", "l", command | shift, Target::delegate},
    {"Workspaces…", "manageWorkspaces:", "", none, Target::delegate},
    {"Publication Workflow…", "showPublicationWorkflow:", "", none, Target::delegate},
    {"Document History…", "documentHistory:", "h", command | option, Target::delegate},
    {"Keep Current Version…", "keepCurrentDocumentVersion:", "", none, Target::delegate},
    {"Display Title…", "renameCurrentDocument:", "", command, Target::delegate},
    {"Show / Hide Library", "library:", "l", command | option, Target::delegate},
    {"Quick Open…", "quickOpen:", "p", command, Target::delegate},
    {"New Session", "newSession:", "n", command | option, Target::delegate},
    {"Start a Session…", "showSessionStarter:", "", none, Target::delegate},
    {"Show Library Storage", "revealStorage:", "", command, Target::delegate},
};

// The closing separator parts these rows from the editing items that the constructor appends after
// them.
const Row kEditRows[] = {
    {"Undo", "undo:", "z", command, Target::chain},
    {"Redo", "redo:", "Z", command, Target::chain},
    {"Cut", "cut:", "x", command, Target::chain},
    {"Copy", "copy:", "c", command, Target::chain},
    {"Paste", "paste:", "v", command, Target::chain},
    {"Select All", "selectAll:", "a", command, Target::chain},
    kSeparator,
};

const Row kFindRows[] = {
    {"Switch Session…", "switchSession:", "", none, Target::delegate},
    {"Search & Views…", "showSearch:", "f", command | shift, Target::delegate},
    kSeparator,
    {"Find…", "performFindPanelAction:", "f", command, Target::chain, 1},
    {"Find and Replace…", "performFindPanelAction:", "f", command | option, Target::chain, 12},
    {"Find Next", "performFindPanelAction:", "g", command, Target::chain, 2},
    {"Find Previous", "performFindPanelAction:", "g", command | shift, Target::chain, 3},
    {"Use Selection for Find", "performFindPanelAction:", "e", command, Target::chain, 7},
};

// The Window rows are split in two so that the optional kRetentionRow can stand between them.
const Row kWindowRowsBefore[] = {
    {"Move Tab to New Window", "detachTab:", "", command | shift, Target::delegate},
    {"Next Tab", "nextTab:", "]", command | shift, Target::delegate},
    {"Previous Tab", "previousTab:", "[", command | shift, Target::delegate},
    {"Show All Open Workspaces", "showAllWorkspaces:", "", none, Target::delegate},
};
const Row kRetentionRow = {
    "Create Retention Test Checkpoint", "createSyncRetentionFixture:", "", none, Target::delegate};
const Row kWindowRowsAfter[] = {
    kSeparator,
    {"Minimize", "performMiniaturize:", "m", command, Target::chain},
    {"Bring All to Front", "arrangeInFront:", "", none, Target::chain},
};

// showPublicationWorkflow: also stands in the File table, so item() finds the File entry for that
// selector, not this one.
const Row kHelpRows[] = {
    {"Publication Workflow…", "showPublicationWorkflow:", "", none, Target::delegate},
    {"Put an Investigation Aside…", "showInvestigationGuide:", "", none, Target::delegate},
    {"How Organization Works…", "showOrganizationTour:", "", none, Target::delegate},
};

// The key equivalent the way Qt writes shortcuts: Command is Ctrl, Option is
// Alt; an upper-case letter implies Shift.
QKeySequence shortcutFor(const Row &row)
{
    const QString key = QString::fromUtf8(row.key);
    // No key means no shortcut, whatever the modifiers say: Display Title… carries command and
    // still gets none.
    if (key.isEmpty())
        return {};
    QStringList parts;
    if (row.modifiers & command)
        parts << QStringLiteral("Ctrl");
    if (row.modifiers & option)
        parts << QStringLiteral("Alt");
    // Shift is added once, whether it comes from the flag or from the letter's case: "s" with
    // command | shift becomes "Ctrl+Shift+S", and "Z" with command becomes "Ctrl+Shift+Z".
    if ((row.modifiers & shift) || (key.size() == 1 && key[0].isUpper()))
        parts << QStringLiteral("Shift");
    parts << key.toUpper();
    return QKeySequence(parts.join(u'+'));
}

// Taking the array by reference lets N be deduced, so the loop covers the whole table. Rows are
// appended, so the order of calls on one menu is the order on screen.
template <std::size_t N> void addRows(QMenu *menu, const Row (&rows)[N])
{
    for (const Row &row : rows) {
        if (!row.title) {
            menu->addSeparator();
            continue;
        }
        // An ampersand in a title is shown, never taken as a mnemonic marker.
        QAction *item
            = menu->addAction(QString::fromUtf8(row.title).replace(u'&', QStringLiteral("&&")));
        // selector(), targetsDelegate() and retitle() read these properties back later. menuTitle
        // keeps the text already escaped, so retitle() can restore it as it is.
        item->setProperty("selector", QByteArray(row.selector));
        item->setProperty("menuTitle", item->text());
        item->setProperty("targetsDelegate", row.target == Target::delegate);
        if (row.tag)
            item->setData(row.tag);
        item->setShortcut(shortcutFor(row));
    }
}

} // namespace

// The menus are filled first, then numbered, marked and connected, since those passes see just the
// items that exist at that moment. Items that listWindows() adds later make their own connection.
MainMenu::MainMenu(Handlers handlers, const EditingPreferences &preferences, bool syncQualification,
    QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
    , m_root(new QMenu(QString()))
{
    addRows(addMenu(QStringLiteral("Vantrel")), kApplicationRows);
    QMenu *file = addMenu(QStringLiteral("File"));
    addRows(file, kFileRows);
    // item() returns null for an unknown selector, so the File rows have to be in place by now and
    // keep these two selectors.
    item("closeWindow:")->setToolTip(QString::fromUtf8(kCloseWindowTip));
    item("closeTab:")->setToolTip(QString::fromUtf8(kCloseTabTip));
    QMenu *edit = addMenu(QStringLiteral("Edit"));
    addRows(edit, kEditRows);
    addEditingMenuItems(edit, preferences);
    QMenu *find = addMenu(QStringLiteral("Find"));
    addRows(find, kFindRows);
    addEditingMenuItems(find, preferences);
    QMenu *format = addMenu(QStringLiteral("Format"));
    addEditingMenuItems(format, preferences);
    QMenu *lineEndings = format->addMenu(QStringLiteral("Convert Line Endings"));
    // The three kinds share one selector and carry no tag; the receiver is handed the item itself,
    // whose text tells them apart. Having no menuTitle, they are passed over by retitle().
    for (const char *kind : {"LF", "CRLF", "CR"}) {
        QAction *ending = lineEndings->addAction(QString::fromLatin1(kind));
        ending->setProperty("selector", QByteArray("convertLineEndings:"));
        ending->setProperty("targetsDelegate", false);
    }
    QMenu *window = addMenu(QStringLiteral("Window"));
    addRows(window, kWindowRowsBefore);
    // The extra row shifts the identifiers after it: Minimize is "vantrel.Window.5" without it and
    // "vantrel.Window.6" with it.
    if (syncQualification) {
        const Row rows[] = {kRetentionRow};
        addRows(window, rows);
    }
    addRows(window, kWindowRowsAfter);
    addRows(addMenu(QStringLiteral("Help")), kHelpRows);
    // Runs once the menus are complete, because an identifier holds the item's position. The empty
    // title makes the top-level entries "vantrel..0", "vantrel..1" and so on.
    assignMenuItemIdentifiers(m_root, QString());
    // Items that act on the text as typed so far: a window whose document is
    // still opening holds their shortcuts among the typed keys.
    for (QMenu *each : {edit, find, format}) {
        // A std::function lets the lambda call itself for submenus, which is how the line-ending
        // items get marked.
        std::function<void(QMenu *)> mark = [&](QMenu *menu) {
            for (QAction *item : menu->actions()) {
                if (item->menu())
                    mark(item->menu());
                else if (!item->isSeparator() && !targetsDelegate(item))
                    item->setProperty("followsTyping", true);
            }
        };
        mark(each);
    }
    // These two go to the delegate and sit in the File menu, so the loop above does not reach
    // them.
    for (const char *name : {"save:", "saveAs:"})
        item(name)->setProperty("followsTyping", true);

    for (QAction *each : allItems()) {
        if (!each->menu() && !each->isSeparator())
            connect(each, &QAction::triggered, this, [this, each] { dispatch(each); });
    }
    for (QMenu *each : std::as_const(m_menus))
        each->setToolTipsVisible(true);
    // Installed on the application, the filter sees a key event before the widget it is meant for.
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu()
{
    // The root menu has no parent, so it is deleted here; the menus made by addMenu() are its
    // children and go with it.
    delete m_root;
}

QMenu *MainMenu::addMenu(const QString &title)
{
    QMenu *menu = m_root->addMenu(title);
    m_menus.append(menu);
    // Foreign items go first so that they are not validated, and the window list is rebuilt last,
    // after validation.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        removeSystemTabMenuItems(menu);
        validate(menu);
        listWindows(menu);
    });
    return menu;
}

QMenu *MainMenu::menu(const QString &title) const
{
    for (QMenu *each : m_menus) {
        if (each->title() == title)
            return each;
    }
    return nullptr;
}

// Walks depth first: a submenu's own entry comes just before its items. The result is a snapshot
// of pointers, so it should not be kept across a rebuild of the window list.
QList<QAction *> MainMenu::allItems() const
{
    QList<QAction *> items;
    std::function<void(QMenu *)> walk = [&](QMenu *menu) {
        for (QAction *each : menu->actions()) {
            items.append(each);
            if (each->menu())
                walk(each->menu());
        }
    };
    walk(m_root);
    return items;
}

// Returns the first match in menu order, or null when no item has the selector.
QAction *MainMenu::item(const QByteArray &selectorName) const
{
    for (QAction *each : allItems()) {
        if (selector(each) == selectorName)
            return each;
    }
    return nullptr;
}

// A menu bar does not take ownership of a menu added to it, so the menus still belong to m_root.
void MainMenu::installInto(QMenuBar *bar) const
{
    for (QMenu *each : m_menus)
        bar->addMenu(each);
}

QByteArray MainMenu::selector(const QAction *item)
{
    return item->property("selector").toByteArray();
}

// A missing property reads as false, so an unmarked item is routed along the responder chain.
bool MainMenu::targetsDelegate(const QAction *item)
{
    return item->property("targetsDelegate").toBool();
}

CommandResponder *MainMenu::responderFor(const QByteArray &selector)
{
    // parentWidget() also leads out of a window to the one it belongs to, so a dialog's owner can
    // answer too. A CommandResponder that does not take this selector is passed over and the climb
    // goes on.
    for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (auto *responder = dynamic_cast<CommandResponder *>(widget);
            responder && responder->respondsToCommand(selector))
            return responder;
    }
    if (auto *responder = dynamic_cast<CommandResponder *>(QApplication::activeWindow());
        responder && responder->respondsToCommand(selector))
        return responder;
    return nullptr;
}

// A responder that takes the selector decides alone: its refusal is final and the delegate is not
// asked. The delegate validates its own items and the chain items that no responder takes.
bool MainMenu::validateItem(QAction *item) const
{
    const QByteArray name = selector(item);
    if (!targetsDelegate(item)) {
        if (const CommandResponder *responder = responderFor(name))
            return responder->validateCommand(name, item);
    }
    return m_handlers.validate(item);
}

MainMenu::Target MainMenu::targetFor(QAction *item) const
{
    const QByteArray name = selector(item);
    Target target;
    if (!targetsDelegate(item)) {
        if (CommandResponder *responder = responderFor(name)) {
            // Kept as a QObject so that the QPointer turns null if the receiver is deleted before
            // send().
            target.responder = dynamic_cast<QObject *>(responder);
            return target;
        }
    }
    // With m_delegateTakes the answer depends on the selector alone; without it, on whether the
    // item validates at this moment.
    target.delegate = m_delegateTakes ? m_delegateTakes(name) : m_handlers.validate(item);
    return target;
}

// When the responder has been deleted, its pointer is null and delegate is still false from
// targetFor(), so neither branch runs.
void MainMenu::send(const Target &target, QAction *item)
{
    const QByteArray name = selector(item);
    if (target.responder) {
        if (auto *responder = dynamic_cast<CommandResponder *>(target.responder.data()))
            responder->performCommand(name, item);
    } else if (target.delegate) {
        m_handlers.perform(name, item);
    }
}

void MainMenu::dispatch(QAction *item)
{
    // The enabled state may be stale (a key combination pressed after the
    // program's state changed): validate once more.
    if (!validateItem(item))
        return;
    const QByteArray name = selector(item);
    if (!targetsDelegate(item)) {
        if (CommandResponder *responder = responderFor(name)) {
            responder->performCommand(name, item);
            return;
        }
    }
    m_handlers.perform(name, item);
}

void MainMenu::validate(QMenu *menu)
{
    for (QAction *each : menu->actions()) {
        if (each->menu()) {
            // Listed windows are skipped: they have no selector, so the delegate would be asked
            // about an empty one and could disable them.
            validate(each->menu());
        } else if (!each->isSeparator() && !each->property("listedWindow").toBool()) {
            each->setEnabled(validateItem(each));
            retitle(each);
        }
    }
}

// The text is set anew on each validation, so a title given by one responder does not linger once
// another, or none, takes the selector.
void MainMenu::retitle(QAction *item)
{
    const QVariant own = item->property("menuTitle");
    if (!own.isValid())
        return;
    QString title;
    if (!targetsDelegate(item)) {
        if (const CommandResponder *responder = responderFor(selector(item)))
            title = responder->commandTitle(selector(item));
    }
    // An ampersand in a step's name is shown, never taken as a mnemonic marker.
    item->setText(title.isEmpty() ? own.toString() : title.replace(u'&', QStringLiteral("&&")));
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    // A key combination is offered to the focused widget before the
    // shortcuts: validate the items it could reach first, so a shortcut
    // works exactly when its item could be chosen now.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Plain typing, with or without Shift, does not start the walk over the items.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            const QKeySequence pressed(key->keyCombination());
            // A window still opening its document holds what is typed and
            // the shortcuts of items on the text among it, and runs those
            // once the text is there: not refused now.
            const QWidget *focus = QApplication::focusWidget();
            const bool held = focus && focus->property("holdsKeys").toBool();
            for (QAction *each : allItems()) {
                if (each->menu() || each->isSeparator() || each->shortcut().isEmpty())
                    continue;
                const bool enabled = validateItem(each);
                // A disabled QAction does not fire its shortcut, so the state set here decides
                // whether the key press that follows can trigger the item.
                each->setEnabled(enabled);
                // A refusal is told for a delegate item whose own shortcut was pressed, and not
                // for repeats of a key held down. Of the items marked in the constructor, save:
                // and saveAs: are the ones the held test spares, since the others do not target
                // the delegate: Ctrl+S in a window with holdsKeys set is not told, a refused
                // Ctrl+T is.
                if (!enabled && !(held && each->property("followsTyping").toBool())
                    && !key->isAutoRepeat() && each->shortcut() == pressed && targetsDelegate(each)
                    && m_handlers.refused && !m_refusalPending) {
                    // Told once per press, though the window passes the
                    // event on to its focused widget.
                    m_refusalPending = true;
                    QTimer::singleShot(0, this, [this, item = QPointer<QAction>(each)] {
                        m_refusalPending = false;
                        if (item)
                            m_handlers.refused(item);
                    });
                }
            }
        }
    }
    // The base implementation returns false, so the event goes on to its receiver whatever was
    // found here.
    return QObject::eventFilter(watched, event);
}

void MainMenu::removeSystemTabMenuItems(QMenu *menu)
{
    if (menu != this->menu(QStringLiteral("Window")))
        return;
    // The menu's own tab selectors, detachTab:, nextTab: and previousTab:, must stay out of this
    // list or their items would be removed.
    static const QList<QByteArray> systemTabActions {"moveTabToNewWindow:", "mergeAllWindows:",
        "toggleTabBar:", "toggleTabOverview:", "selectNextTab:", "selectPreviousTab:"};
    // actions() returns a copy of the list, so entries can be removed from the menu inside the
    // loop.
    for (QAction *each : menu->actions()) {
        if (systemTabActions.contains(selector(each))) {
            menu->removeAction(each);
            each->deleteLater();
        }
    }
}

void MainMenu::listWindows(QMenu *menu)
{
    if (menu != this->menu(QStringLiteral("Window")))
        return;
    // The previous list goes first, including its separator, which carries the same mark.
    for (QAction *each : menu->actions()) {
        if (each->property("listedWindow").toBool()) {
            menu->removeAction(each);
            each->deleteLater();
        }
    }
    const QList<QWidget *> windows = m_windows ? m_windows() : QList<QWidget *> {};
    if (windows.isEmpty())
        return;
    menu->addSeparator()->setProperty("listedWindow", true);
    for (QWidget *window : windows) {
        const QWindow *handle = window->windowHandle();
        // The native window's title is preferred; a window without a native handle yet falls back
        // to the widget's title.
        QString title = handle ? handle->title() : window->windowTitle();
        QAction *item = menu->addAction(title.replace(u'&', QStringLiteral("&&")));
        item->setProperty("listedWindow", true);
        item->setCheckable(true);
        item->setChecked(window == QApplication::activeWindow());
        connect(item, &QAction::triggered, this, [target = QPointer<QWidget>(window)] {
            if (!target)
                return;
            // show() alone would leave a minimized window minimized.
            if (target->isMinimized())
                target->showNormal();
            else
                target->show();
            target->raise();
            target->activateWindow();
        });
    }
}

void MainMenu::assignMenuItemIdentifiers(QMenu *menu, const QString &title)
{
    const QList<QAction *> items = menu->actions();
    // Separators count as positions: in the Vantrel menu the separator is 4, so Hide Vantrel is
    // "vantrel.Vantrel.5".
    for (qsizetype position = 0; position < items.size(); ++position) {
        QAction *each = items[position];
        if (!each->objectName().startsWith(u"editing."))
            each->setObjectName(QStringLiteral("vantrel.%1.%2").arg(title).arg(position));
        // Just the nearest title goes into a name, so LF is "vantrel.Convert Line Endings.0",
        // without Format.
        if (each->menu())
            assignMenuItemIdentifiers(each->menu(), each->menu()->title());
    }
}

} // namespace vantrel
