// The delegate's side of the editing preferences and of the two editing
// sheets it opens: the appearance and the menus' key bindings follow the
// preferences; Find Command and Go to Line act on the key window.
#include "app/RecoveryApplicationDelegate.h"

#include "app/CommandPalette.h"
#include "app/EditingMenuItems.h"
#include "app/FilePanels.h"
#include "app/VantrelServices.h"
#include "editor/EditingPreferences.h"
#include "editor/EditorSelections.h"
#include "editor/GoToLineView.h"
#include "editor/VantrelTextView.h"
#include "platform/NotificationCenter.h"
#include "platform/widgets/KeyWindow.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLineIndex.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

namespace vantrel {

namespace {

// The palette the platform gave the application, for "System".
const QPalette &systemPalette()
{
    // Filled at the first call and never again, so that call has to come before the first
    // setPalette. observeEditingPreferences sees to it; later, "System" would mean whichever theme
    // was applied last.
    static const QPalette palette = QApplication::palette();
    return palette;
}

QPalette lightPalette()
{
    // The style is created only to be asked for its palette, which is returned by value and so
    // outlives it. If Fusion is not available the platform's palette is used.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion ? fusion->standardPalette() : systemPalette();
}

// Fusion's colour roles in dark tones.
QPalette darkPalette()
{
    // Starts from the light palette so that roles not set below still have a defined colour.
    QPalette palette = lightPalette();
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    const QColor disabled(128, 128, 128);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(90, 160, 255));
    palette.setColor(QPalette::Highlight, QColor(38, 98, 180));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Light, QColor(70, 70, 74));
    palette.setColor(QPalette::Midlight, QColor(60, 60, 64));
    palette.setColor(QPalette::Mid, QColor(40, 40, 42));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    // Has to come last: setColor without a group writes the role for the active, inactive and
    // disabled groups alike, so an earlier grey would be overwritten by the text colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

} // namespace

EditingPreferences &RecoveryApplicationDelegate::editingPreferences()
{
    return m_services.editingPreferences();
}

EditorServices RecoveryApplicationDelegate::editorServices()
{
    return m_services.editorServices();
}

void RecoveryApplicationDelegate::observeEditingPreferences()
{
    EditingPreferences &preferences = editingPreferences();
    (void)systemPalette();
    // Before the library opens these are the process's own, which post to
    // the process's center: observed where they post.
    preferences.notifications().addObserver(
        editorPreferencesChangedNotification,
        [this](const Notification &) { applyEditingPreferences(); }, &preferences, this);
    // Applied once by hand, as the observer only hears of changes made from now on.
    applyAppearance();
}

void RecoveryApplicationDelegate::applyEditingPreferences()
{
    applyAppearance();
}

// Safe to repeat, since it works out everything from the current preferences. Any theme other than
// "System" or "Dark", including an unknown value, gives the light palette.
void RecoveryApplicationDelegate::applyAppearance()
{
    const EditingPreferences &preferences = editingPreferences();
    const QString &theme = preferences.options().theme;
    const QPalette palette = theme == u"System" ? systemPalette()
        : theme == u"Dark"                      ? darkPalette()
                                                : lightPalette();
    // Setting a palette makes Qt notify the widgets, so a preference change that leaves the theme
    // alone skips it.
    if (QApplication::palette() != palette)
        QApplication::setPalette(palette);
    // Preferences can be applied before the main menu is built, and the shortcuts are then left
    // out of this pass.
    if (m_mainMenu) {
        for (QMenu *menu : m_mainMenu->menus())
            applyEditingShortcuts(menu, preferences);
    }
}

// Collects the menus' commands into a sheet on the active window. Choosing one closes the sheet,
// gives the focus back and only then sends the command, so it acts on the widget that had the
// focus before.
void RecoveryApplicationDelegate::showCommandPalette()
{
    QWidget *window = QApplication::activeWindow();
    if (!window || !m_mainMenu || hasAttachedSheet(window))
        return;
    const QPointer<QWidget> keyWindow = window;
    const QPointer<QWidget> responder = window->focusWidget();
    // The callbacks are built before the view exists, so they share a holder that is filled in
    // further down. The QPointer in it becomes null if the view is deleted first.
    auto view = std::make_shared<QPointer<CommandDiscoveryView>>();
    // Ends the sheet and gives the focus back to where it was.
    const auto endSheet = [keyWindow, responder, view](bool ran) {
        if (*view && ran)
            (*view)->done(QDialog::Accepted);
        restoreKeyWindow(keyWindow, responder);
    };
    QList<DiscoverableCommand> commands;
    MainMenu *menu = m_mainMenu.get();
    // Targets are looked up while the commands are collected, before the sheet opens and takes the
    // focus. An item without a target gets an empty function.
    const auto makePerform = [menu, endSheet](QAction *item) -> std::function<void()> {
        const MainMenu::Target target = menu->targetFor(item);
        if (!target)
            return {};
        const QPointer<QAction> sender = item;
        return [menu, endSheet, target, sender] {
            endSheet(true);
            // After the sheet has gone and the focus is back.
            QTimer::singleShot(0, menu, [menu, target, sender] {
                if (sender)
                    menu->send(target, sender);
            });
        };
    };
    // The list is complete before the view is constructed, because it is moved into it.
    for (QMenu *each : m_mainMenu->menus())
        discoverMenuCommands(*m_mainMenu, each, each->title(), commands, makePerform);
    *view = new CommandDiscoveryView(
        std::move(commands), [endSheet] { endSheet(false); }, window);
    (*view)->open();
}

void RecoveryApplicationDelegate::showGoToLine()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return;
    // The command needs the focus in a text view; a null focus widget or one of another class
    // gives null here and ends it silently.
    auto *textView = qobject_cast<VantrelTextView *>(window->focusWidget());
    // Without a document there is no line to go to.
    if (!textView || !textView->document() || hasAttachedSheet(window))
        return;
    const RecoveryBuffer *buffer = textView->document();
    const QList<TextRange> selections = textView->selections();
    // With several selections the first one counts, and with none the start of the text does.
    const qsizetype location = selections.isEmpty() ? 0 : selections.first().location;
    const int current = int(buffer->lines().line(location)) + 1;
    const int count = int(buffer->lines().starts.size());
    const QPointer<QWidget> keyWindow = window;
    const QPointer<VantrelTextView> editor = textView;
    auto view = std::make_shared<QPointer<GoToLineView>>();
    const auto endSheet = [keyWindow, editor, view] {
        if (*view)
            (*view)->done(QDialog::Accepted);
        restoreKeyWindow(keyWindow, editor);
    };
    // Works on the document the editor has when the user confirms, not on the buffer read above,
    // so edits made meanwhile count. False means the text named no position, or the editor or its
    // document is gone; the sheet is then not ended here.
    const auto go = [editor, endSheet](const QString &text) {
        if (!editor || !editor->document())
            return false;
        const RecoveryBuffer *document = editor->document();
        const std::optional<qsizetype> offset
            = resolveLineColumn(text, document->lines().starts, document->text());
        if (!offset)
            return false;
        // The sheet ends first, so the focus is back in the editor when the selection moves. The
        // zero length makes that selection a bare insertion point.
        endSheet();
        editor->setSelections({TextRange {*offset, 0}});
        editor->scrollSelectionToVisible();
        return true;
    };
    // Unlike endSheet this does not call done on the view; it only puts the focus back.
    const auto cancel = [keyWindow, editor] { restoreKeyWindow(keyWindow, editor); };
    *view = new GoToLineView(current, count, go, cancel, window);
    (*view)->open();
}

} // namespace vantrel
