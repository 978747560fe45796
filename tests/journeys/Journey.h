#pragma once

// Journeys: the real program driven the way a person drives it.
//
// A `Journey` starts Vantrel through the very path the vantrel executable
// takes (VantrelProgram: the single-instance hand-over, the application
// delegate, its launch), on a library of its own, inside the test process:
// offscreen, or on a real X server with a window manager when the test runs
// under tests/support/under-x-server (there the window manager gives and
// takes the focus and the harness never activates or clicks a window on its
// own, so the program must give itself the keyboard; offscreen the harness
// stands in for the window manager). The journey then acts only as a person
// does and checks only what a person sees or gets back:
//
//   Journey journey;                                   // launched, window shown
//   journey.type(u"Hello"_s);                          // keys to the focused widget
//   EXPECT_TRUE(journey.chooseMenu({"File", "New Tab"}));
//   journey.press(QKeySequence(u"Ctrl+Q"_s));          // a shortcut
//   EXPECT_TRUE(journey.waitUntilEnded());
//   journey.launch();                                  // same library, a new start
//   EXPECT_EQ(journey.editorText(), u"Hello"_s);
//
// Menus are opened from the active window's menu bar with the mouse and the
// item clicked in the popup, so validation runs as it does for a person and a
// disabled item cannot be chosen. A control's context menu (right click,
// chooseContextMenu) and a menu button's menu (chooseButtonMenu) are chosen
// from the same way. Names are the ones a person reads: "Open…"
// with its ellipsis, "Support & Policies…" with its ampersand (a mnemonic
// marker never shows). Window titles are read as the title bar shows them.
//
// Where a real second process matters (a second start of the program, a
// kill), `startAnotherProgram` runs the vantrel executable on the same
// library. Each journey is its own test case, and CTest runs each case as its
// own process.

#include <QKeySequence>
#include <QPoint>
#include <QSize>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QImage;
class QAbstractItemView;
class QModelIndex;
class QAction;
class QMenu;
class QObject;
class QWidget;

namespace vantrel {
class NativeMarkdownPreview;
class VantrelProgram;
class RecoveryApplicationDelegate;
} // namespace vantrel

namespace vantrel::journey {

using namespace std::chrono_literals;

// The menus journeys choose from most.
inline const QString kFile = QStringLiteral("File");
inline const QString kEdit = QStringLiteral("Edit");
inline const QString kFind = QStringLiteral("Find");

class Journey
{
public:
    // Starts the program on a fresh library with `files` on its command
    // line and waits until its launch has finished.
    explicit Journey(const QStringList &files = {});
    // Only prepares the library's folder: the journey stages what it needs
    // there, then calls launch().
    enum class Deferred { launch };
    explicit Journey(Deferred);
    ~Journey();
    Journey(const Journey &) = delete;
    Journey &operator=(const Journey &) = delete;

    // ---- The program.
    // The library's folder (the program's data root).
    QString dataRoot() const;
    // Names the library's folder (inside the journey's own folder) for the
    // next launch, for journeys that need a library of a particular name.
    void useLibraryFolder(const QString &name) { m_libraryFolder = name; }
    // A scratch folder of this journey for files to open or save.
    QString scratchPath(const QString &name) const;
    // Starts the program again on the same library; the previous start must
    // have ended (see waitUntilEnded).
    void launch(const QStringList &files = {});
    // Whether the program has ended on its own (a finished quit).
    bool hasEnded() const { return m_ended; }
    // Waits for the program to end, then lets it go as the process would.
    // A quit first stores every text and waits for the library's work, which
    // a loaded machine makes slow: the bound is far beyond that.
    bool waitUntilEnded(std::chrono::milliseconds timeout = 120s);
    // Quits with the menu (Vantrel → Quit Vantrel) and starts again.
    ::testing::AssertionResult restart();

    // Another start of the vantrel executable as its own process on this
    // library (offscreen); the current one keeps running meanwhile, busy
    // (away from its event loop) for `busyFor` right after the start.
    struct OtherStart
    {
        bool ended = false;
        int exitCode = -1;
        QString output; // what it wrote to its standard error
    };
    OtherStart startAnotherProgram(const QStringList &arguments,
        std::chrono::milliseconds timeout = 30s, std::chrono::milliseconds busyFor = 0ms);

    // ---- What a person sees.
    // The active window, or null.
    QWidget *activeWindow() const;
    // Every shown top-level window, popups and tool tips excluded.
    QList<QWidget *> shownWindows() const;
    // The title as the window's title bar shows it.
    static QString shownTitle(const QWidget *window);
    QStringList shownTitles() const;
    // The waits below give up after 30 s: far beyond a person's patience,
    // but a loaded two-core machine can take seconds where a desktop takes
    // a blink, and a passing wait returns as soon as its condition holds.
    // Waits for a shown window with exactly this title.
    QWidget *waitForWindowTitled(
        const QString &title, std::chrono::milliseconds timeout = 30s) const;
    // The texts shown in `window` (every shown window when null): labels,
    // buttons, line edits, as a person reads them.
    QStringList visibleTexts(const QWidget *window = nullptr) const;
    // Where the shown label, button or line edit reading exactly `text` sits
    // on the screen (its top left corner), searched in `window`; nothing
    // when no such control shows. For checking what comes above what.
    std::optional<QPoint> whereShown(const QString &text, const QWidget *window) const;
    // The texts of the highlighted rows of the lists and trees shown in
    // `window`, as their rows read.
    QStringList selectedRows(const QWidget *window) const;
    // Waits until some shown window shows a text containing `text`.
    bool waitForText(const QString &text, std::chrono::milliseconds timeout = 30s) const;
    // The text of the editor in `window` (else the active window; empty when
    // it has none).
    QString editorText(const QWidget *window = nullptr) const;
    // Whether the active window shows an editor.
    bool showsEditor() const;
    // Whether the active window's editor has the keys (its caret shows).
    bool editorHasKeys() const;
    // The font `window`'s editor (else the active window's) shows its text
    // in; nothing when it shows no editor.
    std::optional<QFont> editorFont(const QWidget *window = nullptr) const;
    // The open dialog (modal or a sheet), or null.
    QWidget *openDialog() const;
    // The open popup (a menu, a popover), or null.
    QWidget *openPopup() const;
    // A picture of the active window (or `window`), for a person to look at;
    // when VANTREL_JOURNEY_SCREENSHOTS names a folder, a copy goes there.
    bool screenshot(const QString &path, QWidget *window = nullptr) const;
    // What the screen shows where `widget` is, windows embedded in it
    // included (offscreen: its drawing, with its embedded Qt Quick windows
    // drawn in their places).
    QImage shownPixels(const QWidget *widget) const;

    // ---- What a person does.
    // Each action first waits (up to the harness's deadline) for the row,
    // button, field, list or window it acts on, as a person waits for a
    // sheet to fill; the checks that read one (rowLines, buttonEnabled,
    // fieldText…) look once.
    // Opens the menus along `path` from the active window's menu bar and
    // clicks the last item; fails when an item is missing, hidden or
    // disabled (the menus are then closed again).
    ::testing::AssertionResult chooseMenu(const QStringList &path);
    // Opens the menus to look at an item: whether it is enabled, or nothing
    // when there is no such item. The menus are closed again.
    std::optional<bool> menuItemEnabled(const QStringList &path);
    // The shortcut an item shows beside its title (empty when none), or
    // nothing when there is no such item. The menus are closed again.
    std::optional<QString> menuItemShortcut(const QStringList &path);
    // The items of a menu (or submenu) as shown, separators left out.
    QStringList menuItems(const QStringList &path);
    // Rests the pointer on an item until its tool tip shows; the tool tip's
    // text, empty when none shows, and with `shownSize` the size it showed
    // at. The menus are closed again.
    QString hoverMenuItem(const QStringList &path, QSize *shownSize = nullptr);
    // Rests the pointer on the shown button with this text or accessible
    // name (a tab is "Tab: " + its title) until its tool tip shows; the tip
    // as it reads on screen, empty when none shows.
    QString hoverButton(const QString &button);
    // Right-clicks the shown control with this text or accessible name (a
    // tab is "Tab: " + its title) in the active window, then clicks the item
    // along `path` in the menu it shows (submenus first). Fails like
    // chooseMenu.
    ::testing::AssertionResult chooseContextMenu(const QString &control, const QStringList &path);
    // Clicks a menu button (by its text or accessible name) in the active
    // window, then clicks the item along `path` in its menu.
    ::testing::AssertionResult chooseButtonMenu(const QString &button, const QStringList &path);
    // The items of the control's context menu or of a menu button's menu
    // (or a submenu along `path`), each shown "(disabled)" when it is; the
    // menus are closed again.
    QStringList contextMenuItems(const QString &control, const QStringList &path = {});
    QStringList buttonMenuItems(const QString &button, const QStringList &path = {});
    // Rows of the lists and trees shown in the open dialog, else the active
    // window, else any shown window, found by the text they read (a row's
    // first line; rows inside folded tree branches are not shown): clicked,
    // double-clicked, or right-clicked with the item along `path` chosen in
    // the menu that shows (fails like chooseMenu). The row is scrolled into
    // view first, as a person scrolls to it. Where rows read the same (a
    // document and its match), `nth` picks the later ones, counted from 0.
    ::testing::AssertionResult clickRow(const QString &row, int nth = 0);
    ::testing::AssertionResult doubleClickRow(const QString &row);
    ::testing::AssertionResult chooseRowContextMenu(const QString &row, const QStringList &path);
    // Clicks the button drawn at the trailing edge of a row (the library
    // sheet's Open, Discard and Restore), found like clickRow; fails when
    // the row shows no button with that title.
    ::testing::AssertionResult clickRowButton(const QString &row, const QString &button);
    QStringList rowContextMenuItems(const QString &row);
    // The texts of the shown rows of the lists and trees of `window`, in
    // order, first lines only.
    QStringList shownRows(const QWidget *window) const;
    // Every line the shown row reading `row` (its first line) reads, or
    // nothing when no such row shows; found and scrolled to like clickRow.
    std::optional<QStringList> rowLines(const QString &row) const;
    // The rows (documents, Views, groups) of the active window's library
    // sidebar by the text they read, scrolled into view first: clicked, or
    // right-clicked with the item along `path` chosen (fails like
    // chooseMenu); a tab or another window's row of the same name is never
    // taken for one.
    ::testing::AssertionResult clickLibraryRow(const QString &row);
    ::testing::AssertionResult chooseLibraryRowMenu(const QString &row, const QStringList &path);
    QStringList libraryRowMenuItems(const QString &row);
    // Opens the drop-down list with this accessible name in the active
    // window and clicks the entry with this text.
    ::testing::AssertionResult chooseFromList(const QString &list, const QString &entry);
    // Clicks into the text of the active window's editor, giving it the
    // keyboard focus.
    ::testing::AssertionResult clickIntoEditor();
    // Clicks into the shown text field (or text area) of the active window
    // whose placeholder or accessible name is `field`, or into its number
    // field with that accessible or object name, giving it the keyboard
    // focus.
    ::testing::AssertionResult clickIntoField(const QString &field);
    // The text that field or text area of the active window shows; nothing
    // when none shows.
    std::optional<QString> fieldText(const QString &field) const;
    // A key combination to the focused widget of the active window.
    void press(const QKeySequence &keys);
    // Types the text into the focused widget, key by key ("\n" is Return).
    void type(const QString &text);
    // What an input method sends while a person composes: `preedit` shown
    // under the caret, not yet committed.
    void compose(const QString &preedit);
    // The window's close button in its title bar.
    void closeWithTitleBarButton(QWidget *window);
    // Brings a minimized or hidden window back, as clicking it in the task
    // bar does.
    void restoreFromTaskBar(QWidget *window);
    // Clicks the shown, enabled button with this text in the open popover,
    // else in the open dialog, else in the active window, else in any shown
    // window.
    ::testing::AssertionResult clickButton(const QString &text);
    // Whether the shown button with this text (or accessible name) can be
    // clicked; nothing when no such button shows.
    std::optional<bool> buttonEnabled(const QString &text) const;
    // Whether the shown check box (or toggle button) with this text is
    // ticked, and whether the shown row reading `row` (found like clickRow)
    // shows a tick; nothing when none shows or it has no tick box.
    std::optional<bool> buttonTicked(const QString &text) const;
    std::optional<bool> rowTicked(const QString &row) const;
    // Types the path into the open file dialog and presses its Open button
    // (the completion list that typing opened dismissed first), or with
    // `FileDialogAnswer::returnKey` ends the path with Return at once, the
    // completion list still showing, as a quick typist does.
    enum class FileDialogAnswer { openButton, returnKey };
    ::testing::AssertionResult answerFileDialog(
        const QString &path, FileDialogAnswer answer = FileDialogAnswer::openButton);
    // Presses Escape in the open dialog.
    ::testing::AssertionResult cancelDialog();
    // Waits until the program has stored every typed text (what the status
    // button then says): a person's pause before the next step, taken from
    // the program as a pace, never as a check.
    bool waitUntilTextStored(std::chrono::milliseconds timeout = 30s) const;
    // Every action above returns once the program has finished the command
    // it started (a person's pace). Lets the program work for a while.
    void wait(std::chrono::milliseconds duration) const;
    bool waitUntil(
        const std::function<bool()> &condition, std::chrono::milliseconds timeout = 30s) const;

    // The program's delegate, for journeys that must stage a situation a
    // person cannot (never for acting or checking).
    RecoveryApplicationDelegate &delegate();

private:
    QMenu *openMenuPath(const QStringList &path, QString &failure);
    // Opens the popup menu of a control (right click) or of a menu button
    // (left click), then the submenus along `path`.
    QMenu *openPopupPath(
        const QString &control, bool contextMenu, const QStringList &path, QString &failure);
    QMenu *openSubmenus(QMenu *menu, const QStringList &path, QString &failure);
    // Right-clicks or clicks `target` at `at` and waits for the menu it shows.
    // `follow`, if given, names the point anew as the pointer moves there.
    QMenu *openPopupAt(QWidget *target, QPoint at, bool contextMenu, const QString &control,
        const QStringList &path, QString &failure,
        const std::function<std::optional<QPoint>()> &follow = {});
    // Where the `nth` row reading `text` shows now in `view`, if it still does.
    std::function<std::optional<QPoint>()> followRow(
        QAbstractItemView *view, const QString &text, int nth) const;
    ::testing::AssertionResult chooseInMenu(
        QMenu *menu, const QString &named, const QStringList &path, const QString &failure);
    // The shown row reading `text`, scrolled into view: its view and index.
    // Waits for it up to `patience` (a check that reads a row looks once).
    QAbstractItemView *findRow(const QString &text, QModelIndex &index, int nth = 0,
        std::chrono::milliseconds patience = 30s) const;
    ::testing::AssertionResult chooseInPopup(
        const QString &control, bool contextMenu, const QStringList &path);
    QStringList popupItems(const QString &control, bool contextMenu, const QStringList &path);
    // The items of an open menu as shown; the menus are closed again.
    QStringList shownItems(QMenu *menu);
    // Where controls are looked for, in order: an open popover, the open
    // dialog, else the active window, then every shown window.
    QList<QWidget *> searchPlaces() const;
    // The first shown button with this text or accessible name (only an
    // enabled one with `enabledOnly`), or null; it does not wait.
    QAbstractButton *findButton(const QString &text, bool enabledOnly = false) const;
    QAbstractButton *findLibraryRow(const QString &text) const;
    QAction *findItem(QMenu *menu, const QString &title) const;
    // Closes open menus and popups; after a choice only the menus, so that a
    // popover the chosen command opened stays.
    void closeMenus(bool menusOnly = false);
    void end();
    void settle() const;
    void actLikeAWindowManager() const;

    QTemporaryDir m_folder;
    // On a real window system: the windows the program has shown since the
    // last step, which the window manager is about to give the focus.
    std::unique_ptr<QObject> m_shownWindows;
    QString m_libraryFolder = QStringLiteral("library");
    std::unique_ptr<VantrelProgram> m_program;
    bool m_ended = false;
    mutable QList<QPointer<QWidget>> m_activationOrder;
};

// One way a person reaches a command: its menu item, its shortcut, a button.
struct Way
{
    const char *way;
    std::function<void(Journey &)> open;
};
// The two ways to a command that has a menu item and a shortcut.
QList<Way> menuItemAndShortcut(const QStringList &menuPath, const QString &shortcut);

// The rendered Markdown page shown in `window` (a window of its own,
// embedded there), or null when none shows.
NativeMarkdownPreview *shownPreviewPage(const QWidget *window);

// A file with these bytes; false when it could not be written.
bool writeFile(const QString &path, const QByteArray &bytes);
// The bytes of a file, or nothing when it cannot be read.
std::optional<QByteArray> readFile(const QString &path);
// Text as a menu or button shows it: "&&" is "&", a single "&" disappears.
QString shownText(const QString &text);

} // namespace vantrel::journey
