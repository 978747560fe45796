// The delegate's side of the main menu: which items may run now, and what
// the items that reach the delegate do.
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentWindow.h"

#include "platform/widgets/KeyWindow.h"
#include "window/RecoveryWindowModel.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace vantrel {

namespace {

// The delegate actions this program performs; the menu keeps every other
// delegate item disabled until its command exists.
bool isPerformed(const QByteArray &selector)
{
    // showOrganizer:, manageWorkspaces: and showSettings: are in none of these three sets, because
    // validateMenuItem answers for them and returns before it asks isPerformed. A new delegate
    // command without such a case of its own must be named in a set here or be a document command;
    // otherwise its menu item stays disabled even when perform() has a branch for it. Names match
    // byte for byte, the closing colon included.
    static const QSet<QByteArray> performed {"newWindow:", "newTab:", "closeWindow:", "closeTab:",
        "terminate:", "hide:", "arrangeInFront:", "orderFrontStandardAboutPanel:", "openFile:",
        "nextTab:", "previousTab:", "detachTab:", "library:", "toggleMarkdownPreview:",
        "togglePreviewExpansion:", "documentHistory:", "keepCurrentDocumentVersion:", "goToLine:",
        "showCommandPalette:", "showSearch:", "newSession:", "showSessionStarter:",
        "switchSession:", "quickOpen:", "manageEditorTools:", "showPublicationWorkflow:"};
    // The Window menu's workspace and retention test commands.
    static const QSet<QByteArray> windowCommands {
        "showAllWorkspaces:", "createSyncRetentionFixture:"};
    // The Help menu's organization tour, which needs no open library.
    static const QSet<QByteArray> tourCommands {"showOrganizationTour:", "showInvestigationGuide:"};
    return performed.contains(selector) || windowCommands.contains(selector)
        || tourCommands.contains(selector);
}

} // namespace

// Tells whether the delegate knows the command at all, whatever state the windows are in. Whether
// it may run right now is the answer of validateMenuItem.
bool RecoveryApplicationDelegate::performsSelector(const QByteArray &selector)
{
    return isPerformed(selector) || isDocumentCommand(selector);
}

// Starts from enabled and lets the branch for the selector take that back. A command without a
// branch, such as newTab:, stays enabled as long as no modal UI is up and isPerformed or
// isDocumentCommand knows it. Besides answering, the call rewrites the tool tip of closeWindow:.
bool RecoveryApplicationDelegate::validateMenuItem(QAction *item)
{
    // Items that reach the delegate only at the end of the responder chain
    // (Quit, Hide, About, Bring All to Front) are the application's own.
    if (!MainMenu::targetsDelegate(item))
        return isPerformed(MainMenu::selector(item));
    // Comes after the check above, so Quit and Hide stay enabled while modal UI is up; items that
    // target the delegate are disabled then.
    if (isModalUIActive())
        return false;
    const QByteArray selector = MainMenu::selector(item);
    // Branches that test idle disable their item while another registry command runs, and before
    // the registry is ready.
    const bool idle = m_registry->ready() && !m_registry->transitioning();
    // Null when no record has the id, so each caller tests the pointer before it reads a field.
    // The pointer is meant for this one validation and must not be kept: the registry's window
    // list can change later.
    const auto recordOf = [this](const QUuid &id) -> const RecoveryWindow * {
        for (const RecoveryWindow &record : m_registry->windows()) {
            if (record.id == id)
                return &record;
        }
        return nullptr;
    };
    // The preview and tab branches judge the window that has the focus, while the session and
    // document branches ask currentWindowRecord() and currentDocumentID(). It may be empty, so it
    // is tested before each use.
    const std::optional<QUuid> key = windowIdentifier(QApplication::activeWindow());
    bool enabled = true;
    // Picks only the tool tip and leaves the item enabled. A record with a searchViewID is a View
    // window and gets the first text; a missing target or record gets the second.
    if (selector == "closeWindow:") {
        const std::optional<QUuid> target = commandWindowID();
        const RecoveryWindow *record = target ? recordOf(*target) : nullptr;
        item->setToolTip(record && record->searchViewID
                ? QStringLiteral("Close this View window. The saved search and the documents it "
                                 "searches are kept.")
                : QStringLiteral("Remove this window from the session's arrangement. Its text "
                                 "stays in Library; Recently Closed can restore its membership. "
                                 "To put the whole arrangement aside, use Close Session."));
    } else if (selector == "showSearch:") {
        enabled = m_searchService != nullptr;
    } else if (selector == "switchSession:") {
        enabled = idle && currentWindowRecord().has_value();
    } else if (selector == "toggleMarkdownPreview:" || selector == "togglePreviewExpansion:") {
        const RecoveryWindow *record = key ? recordOf(*key) : nullptr;
        // A model is required because perform() toggles the preview through it, and a selected
        // document because there would be nothing to preview without one.
        enabled = idle && key && m_models.contains(*key) && record && record->selected;
    } else if (selector == "showOrganizer:" || selector == "manageWorkspaces:"
        || selector == "showSettings:") {
        // The organizer's content comes with the organizer; until then its
        // windows cannot open.
        return m_registry->ready() && organizerContent != nullptr;
    } else if (selector == "documentHistory:" || selector == "renameCurrentDocument:"
        || selector == "keepCurrentDocumentVersion:") {
        enabled = idle && currentDocumentID().has_value();
    } else if (selector == "detachTab:" || selector == "nextTab:" || selector == "previousTab:") {
        const RecoveryWindow *record = key ? recordOf(*key) : nullptr;
        // With one visible document 1 >= 2 fails and all three items are disabled, as there is no
        // neighbour to go to; from two on they can run. View windows are excluded whatever they
        // show.
        enabled = idle && record && !record->searchViewID
            && m_registry->visibleDocuments(record->id).size() >= 2 && record->selected;
    }
    return enabled && (isPerformed(selector) || isDocumentCommand(selector));
}

// Document commands get the first chance; what they don't take goes through the chain below, and a
// selector no branch names does nothing. validateMenuItem is not asked again here, so branches
// that need a window, document or model test for it themselves and quietly do nothing without it.
void RecoveryApplicationDelegate::perform(const QByteArray &selector, QAction *)
{
    if (performDocumentCommand(selector))
        return;
    if (selector == "terminate:") {
        applicationShouldTerminate();
    } else if (selector == "newWindow:") {
        openNewWindow();
    } else if (selector == "newTab:") {
        // The same call as for a new window, with the current window passed along. If there is
        // none, the optional is simply empty.
        openNewWindow(currentWindowRecord());
    } else if (selector == "closeWindow:") {
        // Closes whichever window is active, not just document windows. close() sends a close
        // event, so the window itself still decides what closing means; the organizer, for one, is
        // only hidden.
        if (QWidget *key = QApplication::activeWindow())
            key->close();
    } else if (selector == "closeTab:") {
        closeSelectedTab();
    } else if (selector == "nextTab:" || selector == "previousTab:") {
        // The sign is the direction: 1 goes to the next tab, -1 to the previous one.
        selectAdjacentTab(selector == "nextTab:" ? 1 : -1);
    } else if (selector == "detachTab:") {
        const std::optional<QUuid> windowID = commandWindowID();
        if (const std::optional<QUuid> documentID = currentDocumentID(); windowID && documentID)
            moveTabToNewWindow(*documentID, *windowID, std::nullopt);
    } else if (selector == "documentHistory:") {
        if (const std::optional<QUuid> documentID = currentDocumentID())
            showDocumentHistory(*documentID);
    } else if (selector == "keepCurrentDocumentVersion:") {
        const std::optional<QUuid> documentID = currentDocumentID();
        const std::optional<QUuid> windowID = currentWindowRecord();
        if (documentID && windowID)
            requestKeepCurrentVersion(*documentID, *windowID);
    } else if (selector == "showSearch:") {
        showSearch();
    } else if (selector == "openFile:") {
        openFile();
    } else if (selector == "library:") {
        toggleLibrary();
    } else if (selector == "quickOpen:") {
        showQuickOpen();
    } else if (selector == "toggleMarkdownPreview:" || selector == "togglePreviewExpansion:") {
        const std::optional<QUuid> key = windowIdentifier(QApplication::activeWindow());
        const auto model = key ? m_models.value(*key) : nullptr;
        // A missing id gives a null model from the lookup, and so does a window without one. The
        // modal check is repeated because perform() can't rely on the menu having been validated
        // just before.
        if (!model || isModalUIActive())
            return;
        if (selector == "toggleMarkdownPreview:") {
            model->modifyPresentation([](WindowPresentation &value) {
                // An unset value counts as hidden, so the first toggle turns unset into !false and
                // shows the preview.
                value.markdownPreviewVisible = !value.markdownPreviewVisible.value_or(false);
            });
        } else {
            // Read before the first change, so the toggle starts from the state the user saw,
            // whatever showing the preview does to it. A hidden, unexpanded preview ends visible
            // and expanded; an expanded one stays visible and shrinks back.
            const bool expanded = model->isPreviewExpanded();
            model->modifyPresentation(
                [](WindowPresentation &value) { value.markdownPreviewVisible = true; });
            model->modifyPresentation([expanded](WindowPresentation &value) {
                value.markdownPreviewExpanded = !expanded;
            });
        }
    } else if (selector == "goToLine:") {
        showGoToLine();
    } else if (selector == "showCommandPalette:") {
        showCommandPalette();
    } else if (selector == "hide:") {
        // Hiding means minimizing each document window. The organizer and settings windows are not
        // in m_controllers and stay as they are.
        for (DocumentWindow *window : std::as_const(m_controllers))
            window->showMinimized();
    } else if (selector == "arrangeInFront:") {
        // Minimized windows come back too; the active one stays in front.
        QWidget *key = QApplication::activeWindow();
        // Remembers which windows were minimized, since once showNormal() has run they can't be
        // told from the others.
        QList<QWidget *> restored;
        for (DocumentWindow *window : std::as_const(m_controllers)) {
            // Skips hidden windows only: Qt still reports a minimized window as visible, so those
            // get past this test to be restored below.
            if (!window->isVisible())
                continue;
            if (window->isMinimized()) {
                window->showNormal();
                restored.append(window);
            }
            // The active window is left out here and raised after the loop, so it ends above the
            // rest.
            if (window != key)
                window->raise();
        }
        if (key && key->isVisible()) {
            // A window manager gives the focus to a window it restores, when
            // it gets to it: maybe only after this request.
            key->raise();
            key->activateWindow();
            keepKeyWindowInFront(key, restored);
        } else if (const std::optional<QUuid> current = currentWindowRecord();
                   current && m_controllers.contains(*current)) {
            // Without a visible active window, the current document window gets the focus instead,
            // if it has a controller.
            m_controllers.value(*current)->activateWindow();
        }
    } else if (selector == "orderFrontStandardAboutPanel:") {
        showAboutPanel();
    } else if (selector == "showOrganizer:") {
        showOrganizer();
    } else if (selector == "manageWorkspaces:") {
        manageWorkspaces();
    } else if (selector == "showSettings:") {
        showSettings();
    } else if (selector == "manageEditorTools:") {
        manageEditorTools();
    } else if (selector == "showOrganizationTour:") {
        showOrganizationTour();
    } else if (selector == "showInvestigationGuide:") {
        showInvestigationGuide();
    } else if (selector == "showAllWorkspaces:") {
        showAllWorkspaces();
    } else if (selector == "createSyncRetentionFixture:") {
        createSyncRetentionFixture();
    } else if (selector == "newSession:") {
        startNewSession();
    } else if (selector == "showSessionStarter:") {
        showSessionStarter();
    } else if (selector == "showPublicationWorkflow:") {
        // The returned task is dropped on purpose of the call being fire and forget: a QCoro
        // coroutine starts at once and runs on after its task object is gone. The menu gets
        // control back at the first wait.
        openPublicationWorkflow();
    } else if (selector == "switchSession:") {
        switchSession();
    }
}

void RecoveryApplicationDelegate::showAboutPanel()
{
    // One panel, brought forward again; it does not hold up the program
    // while it is shown, and it is wide enough for its title and text.
    if (!m_aboutPanel) {
        auto *panel
            = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        panel->setObjectName(QStringLiteral("aboutPanel"));
        panel->setWindowTitle(QStringLiteral("About Vantrel"));
        // The OK button ends in accept(), which honours this attribute too, so either way of
        // closing deletes the panel with its children, and the next request builds a new one.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        auto *stack = new QVBoxLayout(panel);
        stack->setContentsMargins(28, 24, 28, 20);
        stack->setSpacing(8);
        auto *name = new QLabel(
            QStringLiteral("Vantrel %1").arg(QCoreApplication::applicationVersion()), panel);
        name->setObjectName(QStringLiteral("aboutPanel.version"));
        QFont font = name->font();
        // Scales from the label's own font, so the title follows the user's font size: 10 points
        // become 14.
        font.setPointSizeF(font.pointSizeF() * 1.4);
        font.setBold(true);
        name->setFont(font);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *line = new QLabel(QStringLiteral("The editor that keeps your text."), panel);
        line->setWordWrap(true);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, panel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, panel, &QDialog::accept);
        stack->addWidget(name);
        stack->addWidget(line);
        stack->addSpacing(8);
        stack->addWidget(buttons);
        panel->setMinimumWidth(360);
        panel->adjustSize();
        m_aboutPanel = panel;
    }
    m_aboutPanel->show();
    m_aboutPanel->raise();
    m_aboutPanel->activateWindow();
}

void RecoveryApplicationDelegate::requestTermination()
{
    // Any reply but cancel means the request was taken up, and with m_quitPending set there is
    // nothing to retry. Only a cancel without it goes on to wait for the registry.
    if (applicationShouldTerminate() != TerminateReply::cancel || m_quitPending)
        return;
    // A command is running: quit as soon as it has ended.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        m_registry.get(), &DocumentRegistry::transitioningChanged, this, [this, connection] {
            // The signal reports both the start and the end of a command; only the end counts.
            if (m_registry->transitioning())
                return;
            // The handle is shared because the lambda is made before connect() returns it.
            // Disconnecting makes the retry happen once and not after every later command.
            disconnect(*connection);
            // Queued, so the registry finishes sending its signal before termination begins. The
            // retry asks from the start again, and if another command has begun by then, it waits
            // for that one as well.
            QMetaObject::invokeMethod(
                this, &RecoveryApplicationDelegate::requestTermination, Qt::QueuedConnection);
        });
}

// Waits for the launch to finish, then for a ready and idle registry, and only then opens the
// files or, without paths, brings a window forward. Paths are taken by value because the coroutine
// goes on long after its caller has returned.
QCoro::Task<void> RecoveryApplicationDelegate::handleActivation(QStringList paths)
{
    // The delegate may be destroyed during any wait, so this pointer is tested after each one
    // before a member is touched.
    QPointer<RecoveryApplicationDelegate> self(this);
    // The flag is tested first because a signal sent earlier can't be waited for: after the launch
    // this wait might never end.
    if (!m_launchFinished) {
        auto launching = qCoro(this, &RecoveryApplicationDelegate::launched);
        co_await std::move(launching);
        if (!self)
            co_return;
    }
    if (!m_registry->ready()) {
        if (m_recoveryUnavailable) {
            m_recoveryUnavailable->show();
            m_recoveryUnavailable->raise();
            m_recoveryUnavailable->activateWindow();
        }
        co_return;
    }
    // Another command may be running, or files of an earlier start may still
    // be on their way or opening; a later start's files wait for them rather
    // than be refused, one start after the other.
    const auto importing
        = [this] { return m_registry->fileImport() && m_registry->fileImport()->running; };
    // The condition is tested afresh after each wait, because one signal can wake several waiting
    // starts. The first to get through sets m_handedOverFilesStarting, and the next one finds it
    // set and waits again. A start without paths waits for the running command only.
    while (m_registry->transitioning()
        || (!paths.isEmpty() && (m_handedOverFilesStarting || importing()))) {
        // Each case waits for the signal that can end its own cause. Say starts A and B both bring
        // files: while A chooses its window, B waits here; when A's import runs, B wakes, finds
        // importing() true and waits in the last branch until that import has ended.
        if (!paths.isEmpty() && m_handedOverFilesStarting) {
            auto started = qCoro(this, &RecoveryApplicationDelegate::handedOverFilesStarted);
            co_await std::move(started);
        } else if (m_registry->transitioning()) {
            auto idle = qCoro(m_registry.get(), &DocumentRegistry::transitioningChanged);
            co_await std::move(idle);
        } else {
            auto imported = qCoro(m_registry.get(), &DocumentRegistry::fileImportChanged);
            co_await std::move(imported);
        }
        if (!self || m_quitPending)
            co_return;
    }
    if (!paths.isEmpty()) {
        QList<QUrl> urls;
        for (const QString &path : std::as_const(paths))
            urls.append(QUrl::fromLocalFile(path));
        // Until this start's import runs (or the opening ended), the window
        // is chosen and the paths sorted with no import running: the other
        // waiting starts must not take that for their turn.
        m_handedOverFilesStarting = true;
        // Shared by the signal handler and the end of this coroutine, so that whichever calls
        // release() first does the work and the other call does nothing.
        auto done = std::make_shared<bool>(false);
        const auto release = [this, done] {
            if (*done)
                return;
            *done = true;
            // Cleared before the signal goes out: a start that wakes on it reads the flag again
            // and would otherwise go back to waiting.
            m_handedOverFilesStarting = false;
            emit handedOverFilesStarted();
        };
        const QMetaObject::Connection importStarted = connect(
            m_registry.get(), &DocumentRegistry::fileImportChanged, this, [importing, release] {
                // The signal also comes for changes other than a start, so the turn is given up
                // only when an import really runs.
                if (importing())
                    release();
            });
        auto opening = openFilesInWindow(urls, std::nullopt);
        co_await std::move(opening);
        // Must come before release(), which writes to the delegate. If the delegate is gone, the
        // connection went with it.
        if (!self)
            co_return;
        disconnect(importStarted);
        // Covers an opening that ended without any import, where the handler never released the
        // turn and the other starts would wait for good. After a normal import it has no effect.
        release();
        co_return;
    }
    bool anyShown = false;
    for (DocumentWindow *window : std::as_const(m_controllers))
        anyShown = anyShown || (window->isVisible() && !window->isMinimized());
    // A new window is made only when there are no document windows at all. If some exist, even all
    // minimized, the current one is activated instead.
    if (!anyShown && m_controllers.isEmpty()) {
        auto opening = presentNewWindow();
        co_await std::move(opening);
    } else if (const std::optional<QUuid> target = currentWindowRecord()) {
        makeDocumentWindow(*target, false, true);
    }
}

} // namespace vantrel
