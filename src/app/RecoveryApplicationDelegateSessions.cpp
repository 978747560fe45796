// The delegate's session and workspace commands: switching to a session
// (Switch Session… and the windows' session buttons), opening its return note, showing (and
// focusing) a workspace, showing every open workspace again, and the New Workspace prompt.
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentWindow.h"
#include "app/FilePanels.h"
#include "app/TextPrompt.h"

#include "organizer/SessionSwitcher.h"
#include "ui/WorkspaceFocusBar.h"
#include "window/RecoveryWindowModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QDialog>

#include <algorithm>
#include <limits>

namespace vantrel {

// Opens the session in the registry, then brings up the visible windows of its whole session tree
// in the library's window order and focuses the first. A session tree without windows gets one
// instead, from its return note or a new document.
QCoro::Task<void> RecoveryApplicationDelegate::switchToSession(QUuid sessionID)
{
    // A lambda's captures live in the closure, not in the coroutine's frame, so runRegistryCommand
    // has to keep the callable alive until its task ends. The same holds for the other commands
    // passed to it.
    auto command = runRegistryCommand([this, sessionID]() -> QCoro::Task<void> {
        QPointer<RecoveryApplicationDelegate> self(this);
        auto opening = m_registry->openSession(sessionID);
        co_await std::move(opening);
        if (!self)
            co_return;
        m_registry->setFocusedWorkspaceID(std::nullopt);
        const SessionLibrary &library = m_registry->library();
        const QSet<QUuid> tree = library.sessionTreeIDs(sessionID);
        // With no stored order the list is empty, every window ranks as unlisted, and the stable
        // sort keeps the registry's order.
        const QList<QUuid> order = library.windowOrder.value_or(QList<QUuid>());
        QList<QUuid> collected;
        // This goes through windows(), not visibleWindows(), so a session whose windows are all
        // out of sight still counts as having some and does not get an extra one.
        for (const RecoveryWindow &record : m_registry->windows()) {
            if (record.sessionID && tree.contains(*record.sessionID))
                collected.append(record.id);
        }
        if (collected.isEmpty()) {
            // A session without windows opens its return note, or a new
            // window of its own with a new document.
            std::optional<QUuid> note;
            // The note stays empty when the session is not found, has no return note, or its note
            // is deleted or gone; openDocument then receives no document ID.
            for (const VantrelSession &session : library.sessions) {
                if (session.id == sessionID)
                    note = liveDocumentID(session.returnNoteID);
            }
            auto presenting = m_registry->openDocument(note, std::nullopt, sessionID);
            const QUuid windowID = co_await std::move(presenting);
            if (self)
                makeDocumentWindow(windowID, false, true);
            co_return;
        }
        QSet<QUuid> visible;
        for (const RecoveryWindow &record : m_registry->visibleWindows())
            visible.insert(record.id);
        QList<QUuid> shown;
        for (const QUuid &id : std::as_const(collected)) {
            if (visible.contains(id))
                shown.append(id);
        }
        // Reached when the session has windows but none of them is visible: nothing is made and
        // the focus stays where it is.
        if (shown.isEmpty())
            co_return;
        // Windows missing from the order get the largest rank and sort last. With order [B, A] and
        // shown [X, A, B] the ranks are max, 1 and 0, giving B, A, X. Several unlisted windows
        // keep their relative order.
        const auto position = [&order](const QUuid &id) {
            const qsizetype index = order.indexOf(id);
            return index < 0 ? std::numeric_limits<qsizetype>::max() : index;
        };
        std::stable_sort(shown.begin(), shown.end(),
            [&](const QUuid &a, const QUuid &b) { return position(a) < position(b); });
        // All windows are made without focus first; the first one is then asked for again with
        // focus, so that the last call decides which window is in front.
        for (const QUuid &id : std::as_const(shown))
            makeDocumentWindow(id, false, false);
        makeDocumentWindow(shown.first(), false, true);
        m_registry->focusWindow(shown.first());
    });
    co_await std::move(command);
}

QCoro::Task<void> RecoveryApplicationDelegate::openReturnNote(QUuid sessionID, bool create)
{
    auto command = runRegistryCommand([this, sessionID, create]() -> QCoro::Task<void> {
        QPointer<RecoveryApplicationDelegate> self(this);
        // Only the chosen branch is evaluated, so one request is started. Either way the task
        // yields the ID of the window to show.
        auto opening = create ? m_registry->createReturnNote(sessionID)
                              : m_registry->openReturnNote(sessionID);
        const QUuid windowID = co_await std::move(opening);
        if (self)
            makeDocumentWindow(windowID, false, true);
    });
    co_await std::move(command);
}

void RecoveryApplicationDelegate::switchSession()
{
    const std::optional<QUuid> windowID = currentWindowRecord();
    // The switcher is shown through the window's model, so without a current window, or with one
    // that has no model, the command does nothing.
    const auto model = windowID ? m_models.value(*windowID) : nullptr;
    if (!model)
        return;
    makeDocumentWindow(*windowID, false, true);
    model->setShowSessionSwitcher(true);
}

QWidget *RecoveryApplicationDelegate::makeWorkspaceFocusBar(
    DocumentRegistry &registry, QWidget *parent)
{
    // The bar's callback may be called after the delegate is gone, so it holds the delegate
    // weakly.
    QPointer<RecoveryApplicationDelegate> self(this);
    return new WorkspaceFocusBar(
        registry,
        [self] {
            if (self)
                self->showAllWorkspaces();
        },
        parent);
}

QWidget *RecoveryApplicationDelegate::makeSessionSwitcher(
    DocumentRegistry &registry, RecoveryWindowModel &model, QWidget *parent)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    SessionSwitcherActions actions;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without its handle. The return note action below relies on the same.
    actions.resume = [self](QUuid sessionID) {
        if (self)
            self->switchToSession(sessionID);
    };
    actions.start = [self] {
        if (self)
            self->showSessionStarter();
    };
    actions.openReturnNote = [self](QUuid sessionID) {
        if (self)
            self->openReturnNote(sessionID, false);
    };
    return new SessionSwitcher(registry, model, std::move(actions), parent);
}

// Passes the ID through only if a header with that ID exists and is not marked deleted, so callers
// never open a deleted document by a stale reference.
std::optional<QUuid> RecoveryApplicationDelegate::liveDocumentID(
    const std::optional<QUuid> &documentID) const
{
    if (!documentID)
        return std::nullopt;
    for (const RecoveryDocument &header : m_registry->headers()) {
        if (header.id == *documentID && !header.deleted)
            return documentID;
    }
    return std::nullopt;
}

// With focus, the workspace becomes the focused one and other windows are hidden; without it, any
// focus is lifted and other windows stay as they are. In both cases the search context is pointed
// at this workspace.
QCoro::Task<void> RecoveryApplicationDelegate::showWorkspace(QUuid workspaceID, bool focus)
{
    auto command = runRegistryCommand([this, workspaceID, focus]() -> QCoro::Task<void> {
        QPointer<RecoveryApplicationDelegate> self(this);
        auto showing = m_registry->showWorkspace(workspaceID);
        const QList<QUuid> windowIDs = co_await std::move(showing);
        if (!self)
            co_return;
        m_registry->setFocusedWorkspaceID(focus ? std::optional<QUuid>(workspaceID) : std::nullopt);
        // The context is read, changed and written back so that its other fields survive.
        TextSearchContext context = m_registry->searchContext();
        context.workspaceID = workspaceID;
        m_registry->setSearchContext(context);
        if (focus) {
            // Windows of other workspaces stay open, out of sight.
            for (auto it = m_controllers.cbegin(); it != m_controllers.cend(); ++it) {
                // The windows are hidden, not closed: their entries stay in m_controllers, which
                // is being iterated here.
                if (!windowIDs.contains(it.key()))
                    it.value()->hide();
            }
        }
        presentWorkspaceWindows(windowIDs);
    });
    co_await std::move(command);
}

// Shows the windows and picks which one gets the focus, preferring the one the user is already in.
void RecoveryApplicationDelegate::presentWorkspaceWindows(const QList<QUuid> &windowIDs)
{
    if (windowIDs.isEmpty())
        return;
    // Read before any window is made, since making windows can change which one is active.
    const QWidget *key = QApplication::activeWindow();
    std::optional<QUuid> chosen;
    for (const QUuid &id : windowIDs) {
        DocumentWindow *window = m_controllers.value(id);
        // An open window is chosen only if it is the active one; an ID without a window is chosen
        // only if no window is active. With A and B open and B active, B is chosen. With C active
        // instead, nothing is chosen and the first ID, A, takes the focus.
        if (window ? window == key : !key) {
            chosen = id;
            break;
        }
    }
    for (const QUuid &id : windowIDs)
        makeDocumentWindow(id, false, false);
    makeDocumentWindow(chosen.value_or(windowIDs.first()), false, true);
}

void RecoveryApplicationDelegate::showAllWorkspaces()
{
    // The pointer is weak, so if this window is destroyed while the others are made, the step that
    // activates it again is skipped.
    const QPointer<QWidget> key = QApplication::activeWindow();
    m_registry->setFocusedWorkspaceID(std::nullopt);
    for (const RecoveryWindow &record : m_registry->visibleWindows())
        makeDocumentWindow(record.id, false, false);
    if (key) {
        key->raise();
        key->activateWindow();
    }
}

// Empty both for an unknown window and for one without a session. promptNewWorkspace treats the
// two alike and falls back to the active session.
std::optional<QUuid> RecoveryApplicationDelegate::windowSessionID(const QUuid &windowID) const
{
    for (const RecoveryWindow &record : m_registry->windows()) {
        if (record.id == windowID)
            return record.sessionID;
    }
    return std::nullopt;
}

// ---- The New Workspace prompt.

void RecoveryApplicationDelegate::promptNewWorkspace(std::optional<QUuid> windowID)
{
    // A given window that is not open yields a null host, and the prompt is then not shown; there
    // is no fallback to the active window.
    QWidget *host = windowID ? m_controllers.value(*windowID) : QApplication::activeWindow();
    if (!m_registry->ready() || m_registry->transitioning())
        return;
    // The prompt needs a host that can be seen and has no sheet attached yet, which also keeps a
    // second prompt from being stacked on the first.
    if (!host || !host->isVisible() || host->isMinimized() || hasAttachedSheet(host))
        return;
    const QString suggested = m_registry->suggestedWorkspaceName();
    std::optional<QUuid> sessionID = windowID ? windowSessionID(*windowID) : std::nullopt;
    if (!sessionID)
        sessionID = m_registry->library().activeSessionID;

    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("newWorkspacePrompt.name"));
    // The suggestion is only a placeholder. Leaving the field blank sends an empty name to
    // createWorkspace, not the suggested text.
    field->setPlaceholderText(suggested);
    field->setAccessibleName(QStringLiteral("Optional workspace name"));
    field->setFixedSize(360, 24);
    QDialog *prompt = makeTextPrompt(host, QStringLiteral("newWorkspacePrompt"),
        QStringLiteral("New Workspace"),
        windowID ? QStringLiteral("This window and its tabs will be linked. Name the workspace "
                                  "now or leave the name blank.")
                 : QStringLiteral("Name it now or leave the name blank. Add windows and tabs "
                                  "with Manage Members."),
        {field}, QStringLiteral("Create"));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // The handler runs long after this function has returned, so it captures values and weak
    // pointers. The prompt deletes itself on closing; should the field already be gone, the name
    // counts as blank.
    QObject::connect(prompt, &QDialog::finished, this,
        [self = QPointer<RecoveryApplicationDelegate>(this), field = QPointer<QLineEdit>(field),
            sessionID, windowID](int result) {
            if (!self || result != QDialog::Accepted)
                return;
            const QString name = field ? field->text() : QString();
            self->runRegistryCommand([self, name, sessionID, windowID]() -> QCoro::Task<void> {
                auto creating = self->m_registry->createWorkspace(name, sessionID, windowID);
                const QUuid workspaceID = co_await std::move(creating);
                if (!self)
                    co_return;
                // Looked up after the wait because the window may have closed meanwhile. In that
                // case, as when no window was given, the new workspace is revealed in the
                // organizer instead of the window's library.
                const auto model = windowID ? self->m_models.value(*windowID) : nullptr;
                if (model) {
                    model->setLibraryVisible(true);
                    model->setLibrarySectionExpanded(QStringLiteral("Workspaces"), true);
                    model->setRevealedWorkspaceID(workspaceID);
                } else {
                    self->organizerNavigation.setSection(QStringLiteral("Workspaces"));
                    self->organizerNavigation.setRevealedWorkspaceID(workspaceID);
                }
            });
        });
    // open() returns at once rather than waiting for an answer, so the field can be given the
    // focus right after it.
    prompt->open();
    field->setFocus(Qt::OtherFocusReason);
}

} // namespace vantrel
