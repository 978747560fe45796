/*
 * Builds the entries of a window's tab and document menus and carries out what the user picks from
 * them. Filling reads the registry and the window model as they are at that moment, and connects
 * each entry to a lambda that copies the IDs it needs, so an entry acts on the document the menu
 * was filled for even if the selection changes later. Linking, closing and pinning go to the
 * registry through startGuardedRegistryCommand. Renaming, history, moving and opening notes go
 * straight to the application, and the preview switch goes to the window model.
 */
#include "window/RecoveryTabCommands.h"

#include "registry/DocumentRegistry.h"
#include "window/GuardedRegistryCommand.h"
#include "window/RecoveryWindowModel.h"
#include "window/RecoveryWindowView.h"
#include "window/TabDragPayload.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"

#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace vantrel {

namespace {

// Falls back to "Untitled" when the registry has no header for the document, so the menu's heading
// is still filled in.
QString documentTitle(const DocumentRegistry &registry, const QUuid &documentID)
{
    const std::optional<RecoveryDocument> header = registry.header(documentID);
    return header ? header->title : QStringLiteral("Untitled");
}

} // namespace

// Nothing here is owned. The registry and the application must outlive not only this object but
// also the commands it has started, which keep plain pointers to them.
RecoveryTabCommands::RecoveryTabCommands(DocumentRegistry &registry, RecoveryWindowModel &model,
    WindowApplication &application, QWidget *alertParent)
    : m_registry(registry)
    , m_model(model)
    , m_application(application)
    , m_alertParent(alertParent)
{ }

QList<RecoveryTabCommands::WindowChoice> RecoveryTabCommands::moveToWindowChoices() const
{
    QList<WindowChoice> choices;
    for (const RecoveryWindow &record : m_registry.windows()) {
        // Leaves out this window, since the tab is already in it, and windows that show a saved
        // View.
        if (record.id == m_model.id() || record.searchViewID)
            continue;
        // The title becomes "Empty window" in two cases: the record selects nothing, or it selects
        // a document the registry has no header for.
        std::optional<RecoveryDocument> header;
        if (record.selected)
            header = m_registry.header(*record.selected);
        choices.append({record.id, header ? header->title : QStringLiteral("Empty window")});
    }
    return choices;
}

QList<RecoveryTabCommands::WorkspaceChoice> RecoveryTabCommands::linkTabChoices(
    const QUuid &documentID) const
{
    // Workspaces link tab IDs, not document IDs, so the document is first translated through this
    // window's own record. With no record, no tab map or no entry for the document, tabID stays
    // empty and every workspace is offered as unlinked.
    std::optional<QUuid> tabID;
    if (const RecoveryWindow *record = RecoveryWindowView::findRecord(m_registry, m_model.id());
        record && record->tabIDs && record->tabIDs->contains(documentID))
        tabID = record->tabIDs->value(documentID);
    QList<WorkspaceChoice> choices;
    for (const VantrelWorkspace &workspace : m_registry.library().workspaces) {
        const bool linked = tabID && workspace.tabIDs.contains(*tabID);
        // For a workspace named Notes the title is "✓ Notes" when linked and "Notes" when not. The
        // mark is part of the text, so code that needs the state reads the linked flag instead.
        choices.append({workspace.id,
            linked ? QString(linkedMark) + QLatin1Char(' ') + workspace.name : workspace.name,
            linked});
    }
    return choices;
}

// Empty both when the window has no record and when its record belongs to no session; callers then
// leave out the session entries.
std::optional<QUuid> RecoveryTabCommands::sessionOfWindow() const
{
    const RecoveryWindow *record = RecoveryWindowView::findRecord(m_registry, m_model.id());
    return record ? record->sessionID : std::nullopt;
}

// Display Title…, Document History…, Keep Current Version… and, in a
// window of a session, Use as Session Return Note.
void RecoveryTabCommands::addDocumentCommands(QMenu *menu, const QUuid &documentID)
{
    // The pointer is copied to a local so that the lambdas capture the application and not this
    // object. The menu is the context object of each connection, so the connections end with it.
    WindowApplication *application = &m_application;
    const QUuid windowID = m_model.id();
    QObject::connect(menu->addAction(QStringLiteral("Display Title…")), &QAction::triggered, menu,
        [application, documentID, windowID] { application->renameDocument(documentID, windowID); });
    QObject::connect(menu->addAction(QStringLiteral("Document History…")), &QAction::triggered,
        menu, [application, documentID] { application->showDocumentHistory(documentID); });
    QObject::connect(menu->addAction(QStringLiteral("Keep Current Version…")), &QAction::triggered,
        menu, [application, documentID, windowID] {
            application->requestKeepCurrentVersion(documentID, windowID);
        });
    // The session is read once, while the menu is filled, and copied into the lambda. The note is
    // pinned to that session even if the window's record changes before the entry is chosen.
    if (const std::optional<QUuid> sessionID = sessionOfWindow()) {
        QObject::connect(menu->addAction(QStringLiteral("Use as Session Return Note")),
            &QAction::triggered, menu, [this, documentID, sessionID = *sessionID] {
                useAsSessionReturnNote(documentID, sessionID);
            });
    }
}

void RecoveryTabCommands::fillTabContextMenu(QMenu *menu, const QUuid &documentID)
{
    menu->clear();
    // A QMenu does not show its actions' tooltips by default; without this the help text set on
    // Close Tab would not appear.
    menu->setToolTipsVisible(true);
    addDocumentCommands(menu, documentID);
    WindowApplication *application = &m_application;
    const QUuid windowID = m_model.id();
    // No target window is named here, which is what sets this entry apart from those of the "Move
    // to Window" submenu: both call moveTabToNewWindow.
    QObject::connect(menu->addAction(QStringLiteral("Move to New Window")), &QAction::triggered,
        menu, [application, documentID, windowID] {
            application->moveTabToNewWindow(documentID, windowID, std::nullopt);
        });
    fillMoveToWindowMenu(menu->addMenu(QStringLiteral("Move to Window")), documentID);
    QMenu *link = menu->addMenu(QStringLiteral("Link Tab to Workspace"));
    fillLinkTabMenu(link, documentID);
    // A submenu with nothing in it to choose is shown disabled.
    const QList<QAction *> entries = link->actions();
    // The submenu holds at least "New Workspace…", so a test for emptiness would not do. It is
    // disabled when there are no workspaces and the organizer cannot be shown, as its one entry is
    // then disabled too.
    link->menuAction()->setEnabled(std::any_of(entries.cbegin(), entries.cend(),
        [](const QAction *entry) { return !entry->isSeparator() && entry->isEnabled(); }));
    QAction *close = menu->addAction(QStringLiteral("Close Tab"));
    close->setToolTip(closeTabHelp);
    QObject::connect(
        close, &QAction::triggered, menu, [this, documentID] { closeTab(documentID); });
}

void RecoveryTabCommands::fillDocumentActionsMenu(QMenu *menu, const QUuid &documentID)
{
    menu->clear();
    // The title names the document; it is no command.
    menu->addAction(menuItemText(documentTitle(m_registry, documentID)))->setEnabled(false);
    addDocumentCommands(menu, documentID);
    if (const std::optional<QUuid> sessionID = sessionOfWindow()) {
        // Either title opens the note, creating it first when there is none.
        QObject::connect(menu->addAction(m_registry.returnNoteTitle(*sessionID)
                                 ? QStringLiteral("Open Return Note")
                                 : QStringLiteral("Create Return Note")),
            &QAction::triggered, menu,
            [this, sessionID = *sessionID] { openSessionReturnNote(sessionID); });
    }
    menu->addSeparator();
    // A preview state that was never set counts as hidden, the same reading toggleMarkdownPreview
    // uses, so the label and the action agree on the starting point.
    const bool previewShown = m_model.presentation().markdownPreviewVisible.value_or(false);
    QObject::connect(menu->addAction(previewShown ? QStringLiteral("Hide Markdown Preview")
                                                  : QStringLiteral("Show Markdown Preview")),
        &QAction::triggered, menu, [this] { toggleMarkdownPreview(); });
}

void RecoveryTabCommands::fillMoveToWindowMenu(QMenu *menu, const QUuid &documentID)
{
    WindowApplication *application = &m_application;
    const QUuid windowID = m_model.id();
    // Adds one entry per choice and does not clear the menu, so it expects the fresh submenu that
    // fillTabContextMenu passes.
    for (const WindowChoice &choice : moveToWindowChoices()) {
        QObject::connect(menu->addAction(menuItemText(choice.title)), &QAction::triggered, menu,
            [application, documentID, windowID, target = choice.windowID] {
                application->moveTabToNewWindow(documentID, windowID, target);
            });
    }
}

void RecoveryTabCommands::fillLinkTabMenu(QMenu *menu, const QUuid &documentID)
{
    for (const WorkspaceChoice &choice : linkTabChoices(documentID)) {
        QObject::connect(menu->addAction(menuItemText(choice.title)), &QAction::triggered, menu,
            [this, documentID, choice] {
                // Asks for the opposite of the state shown when the menu was filled: a marked
                // workspace is unlinked, an unmarked one linked. Because the wanted state is sent,
                // not a toggle, the request keeps its meaning if the link changes in between.
                setTabLinked(choice.workspaceID, documentID, !choice.linked);
            });
    }
    // Workspaces are made in the organizer: the entry opens it there.
    QAction *newWorkspace = menu->addAction(QStringLiteral("New Workspace…"));
    newWorkspace->setEnabled(m_application.canShowOrganizer());
    WindowApplication *application = &m_application;
    QObject::connect(newWorkspace, &QAction::triggered, menu,
        [application] { application->manageWorkspaces(); });
}

// The registry's link change is one commit of the library that puts the
// library, the window records and the editor states back when storing
// fails, and trims buffers after it; nothing is stored twice.
void RecoveryTabCommands::setTabLinked(
    const QUuid &workspaceID, const QUuid &documentID, bool linked)
{
    DocumentRegistry *registry = &m_registry;
    // The window ID goes along because one document can have a tab in several windows, each with
    // its own tab ID.
    const QUuid windowID = m_model.id();
    startGuardedRegistryCommand(m_registry, m_application, m_alertParent,
        [registry, workspaceID, windowID, documentID, linked] {
            return registry->setTabLinked(workspaceID, windowID, documentID, linked);
        });
}

void RecoveryTabCommands::closeTab(const QUuid &documentID)
{
    DocumentRegistry *registry = &m_registry;
    const QUuid windowID = m_model.id();
    // The lambda takes the registry pointer and the IDs by value, so the command needs neither
    // this object nor the menu once it has started.
    startGuardedRegistryCommand(m_registry, m_application, m_alertParent,
        [registry, documentID, windowID] { return registry->closeTab(documentID, windowID); });
}

// Both return-note commands run to their end even when this window closes
// meanwhile: they hold the registry and the application, not the window.
void RecoveryTabCommands::useAsSessionReturnNote(const QUuid &documentID, const QUuid &sessionID)
{
    DocumentRegistry *registry = &m_registry;
    startGuardedRegistryCommand(
        m_registry, m_application, m_alertParent, [registry, documentID, sessionID] {
            return registry->setReturnNote(documentID, sessionID);
        });
}

void RecoveryTabCommands::openSessionReturnNote(const QUuid &sessionID)
{
    m_application.openReturnNote(sessionID, true);
}

void RecoveryTabCommands::toggleMarkdownPreview()
{
    // The old value is read inside the callback, from the presentation being changed, so the flip
    // does not depend on what the menu showed. An unset value becomes true on the first call.
    m_model.modifyPresentation([](WindowPresentation &presentation) {
        presentation.markdownPreviewVisible = !presentation.markdownPreviewVisible.value_or(false);
    });
}

void RecoveryTabCommands::moveDroppedTab(const std::optional<TabDragItem> &item)
{
    if (!item)
        return;
    // After the drop has ended (the move may take the dragged tab away), and
    // to its end even when this window goes meanwhile.
    WindowApplication *application = &m_application;
    const QUuid windowID = m_model.id();
    // A zero timer fires once control is back in the event loop. The item is copied out of the
    // optional because the caller's reference may be gone by then, and with no context object the
    // timer is not tied to this window.
    QTimer::singleShot(0, [application, item = *item, windowID] {
        application->moveTabToNewWindow(item.documentID, item.sourceWindowID, windowID);
    });
}

} // namespace vantrel
