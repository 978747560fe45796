// The organizer ("Sessions & History") and the settings window: one window
// each, built on first use and kept, each over its own navigation.
#include "app/RecoveryApplicationDelegate.h"

#include "app/VantrelServices.h"
#include "app/WindowCommands.h"
#include "organizer/OrganizerApplication.h"
#include "organizer/SessionOrganizer.h"
#include "sync/controller/VantrelSyncController.h"

#include <QApplication>
#include <QMenuBar>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// A kept auxiliary window: closing only hides it.
class OrganizerWindow : public QWidget, public CommandResponder
{
public:
    // The second set of hints names each wanted title bar button and leaves out the minimize one.
    // The organizer is built with true, the settings window with false.
    OrganizerWindow(MainMenu &menu, QWidget *content, bool miniaturizable)
        : QWidget(nullptr,
            miniaturizable ? Qt::Window
                           : Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                    | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *bar = new QMenuBar(this);
        layout->setMenuBar(bar);
        // Each window has a menu bar of its own, filled from the one shared MainMenu.
        menu.installInto(bar);
        // The layout makes this window the parent of the content, so the content lives and dies
        // with it.
        layout->addWidget(content);
        closeWithEscape(this);
        setGeometry(180, 160, 850, 590);
        setMinimumSize(740, 480);
    }

    // Must accept the same selectors that performCommand can carry out; both rely on the shared
    // window command helpers for that.
    bool respondsToCommand(const QByteArray &selector) const override
    {
        return respondsToWindowCommand(selector);
    }
    void performCommand(const QByteArray &selector, QAction *) override
    {
        performWindowCommand(this, selector);
    }
};

// What the organizer's view asks of the delegate.
class DelegateOrganizerHost : public QObject, public OrganizerApplication
{
public:
    // A child of the delegate, so it is deleted with it and the reference it holds stays good for
    // as long as the organizer can use it.
    explicit DelegateOrganizerHost(RecoveryApplicationDelegate &delegate)
        : QObject(&delegate)
        , m_delegate(delegate)
    { }

    // Hands on the delegate's own task without waiting, as the other task methods here do, so the
    // caller awaits the real command and sees its failure.
    QCoro::Task<void> runRegistryCommand(Operation operation) override
    {
        return m_delegate.runRegistryCommand(std::move(operation));
    }
    void showAllWorkspaces() override { m_delegate.showAllWorkspaces(); }
    void promptNewWorkspace() override { m_delegate.promptNewWorkspace(std::nullopt); }
    QCoro::Task<void> showWorkspace(QUuid workspaceID, bool focus) override
    {
        return m_delegate.showWorkspace(workspaceID, focus);
    }
    QCoro::Task<void> resumeSession(QUuid sessionID) override
    {
        return m_delegate.switchToSession(sessionID);
    }
    QCoro::Task<void> startNewSession() override { return m_delegate.startNewSession(); }
    void showSessionStarter() override { m_delegate.showSessionStarter(); }
    void showInvestigationGuide() override { m_delegate.showInvestigationGuide(); }
    EditingPreferences &editingPreferences() override { return m_delegate.editingPreferences(); }
    EditorToolStore &editorTools() override { return m_delegate.services().editorTools(); }
    VantrelSyncController *syncController() override { return &m_delegate.syncController(); }
    void exportBackup() override { m_delegate.exportBackup(); }
    void importBackup() override { m_delegate.importBackup(); }
    void makeDocumentWindow(const QUuid &id, bool keepWorkspaceFocus, bool activate) override
    {
        m_delegate.makeDocumentWindow(id, keepWorkspaceFocus, activate);
    }
    void chooseProjectFolder(std::optional<QUuid> projectID) override
    {
        m_delegate.chooseProjectFolder(projectID);
    }
    // openURL is a callable that may be unset; the answer is then false and nothing is opened.
    bool openURL(const QUrl &url) override { return m_delegate.openURL && m_delegate.openURL(url); }

private:
    RecoveryApplicationDelegate &m_delegate;
};

// showNormal() comes first because raising alone does not bring back a minimized window. It also
// ends a maximized state.
void bringForward(QWidget *window)
{
    window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace

// Installs the factory for the content of both windows. Until this has run, showOrganizer and
// showSettings return at once and their menu items are disabled. Each call of the factory builds a
// new view over the navigation it is given, and both views share the one host.
void RecoveryApplicationDelegate::useSessionOrganizer()
{
    auto *host = new DelegateOrganizerHost(*this);
    organizerContent = [this, host](OrganizerNavigation &navigation, bool settings) {
        return new SessionOrganizer(
            *m_registry, *host, navigation, settings, nullptr, m_services.delayedCalls());
    };
}

void RecoveryApplicationDelegate::manageWorkspaces()
{
    // Set before the window is shown. It stays set even if showOrganizer returns early, so a later
    // opening starts there.
    organizerNavigation.setSection(QStringLiteral("Workspaces"));
    showOrganizer();
}

void RecoveryApplicationDelegate::showOrganizer()
{
    // Repeated here although the menu checks the same, since other delegate methods call this
    // directly.
    if (!m_registry->ready() || !organizerContent)
        return;
    if (!m_organizer) {
        auto *window
            = new OrganizerWindow(*m_mainMenu, organizerContent(organizerNavigation, false), true);
        window->setObjectName(QStringLiteral("vantrel.organizer"));
        window->setWindowTitle(QStringLiteral("Vantrel — Sessions & History"));
        adoptAuxiliaryWindow(window);
        m_organizer = window;
    }
    organizerNavigation.setRevealedWorkspaceID(std::nullopt);
    // A new id at every call, so a request is seen as new even when the organizer is already open
    // at the same section.
    organizerNavigation.setPresentationID(QUuid::createUuid());
    // Must come before bringForward: afterwards the active window may be the organizer itself, and
    // the window the user came from would be lost.
    rememberAuxiliaryOrigin(m_organizer, QApplication::activeWindow());
    bringForward(m_organizer);
    // The registry is a parameter and not a capture: parameters are copied into the coroutine,
    // while the captures would vanish with this temporary lambda at the first wait. Nobody awaits
    // the task, so a failure is put on the registry as its error.
    [](QPointer<DocumentRegistry> registry) -> QCoro::Task<void> {
        try {
            auto refreshing = registry->refreshHistoryStatus();
            co_await std::move(refreshing);
        } catch (...) {
            // The registry may have been destroyed during the refresh, which the QPointer shows.
            if (registry)
                registry->setError(DocumentRegistry::describe(std::current_exception()));
        }
    }(m_registry.get());
}

void RecoveryApplicationDelegate::showWorkspaceMembers(QUuid workspaceID)
{
    organizerNavigation.setSection(QStringLiteral("Workspaces"));
    // Names the workspace before the window opens. showOrganizer clears only the revealed
    // workspace, so this id survives the call.
    organizerNavigation.setMembershipID(workspaceID);
    showOrganizer();
}

void RecoveryApplicationDelegate::showWorkspaceRename(QUuid workspaceID)
{
    organizerNavigation.setSection(QStringLiteral("Workspaces"));
    organizerNavigation.setRenameWorkspaceID(workspaceID);
    showOrganizer();
}

void RecoveryApplicationDelegate::showSettings()
{
    if (!m_registry->ready() || !organizerContent)
        return;
    if (!m_settingsWindow) {
        // Uses settingsNavigation, so the section chosen here and the one in the organizer never
        // affect each other.
        auto *window
            = new OrganizerWindow(*m_mainMenu, organizerContent(settingsNavigation, true), false);
        window->setObjectName(QStringLiteral("vantrel.settings"));
        window->setWindowTitle(QStringLiteral("Vantrel Settings"));
        m_settingsWindow = window;
    }
    bringForward(m_settingsWindow);
    // The same detached refresh as for the organizer, except that a failure is dropped here and
    // does not show up as a registry error.
    [](QPointer<DocumentRegistry> registry) -> QCoro::Task<void> {
        try {
            auto refreshing = registry->refreshHistoryStatus();
            co_await std::move(refreshing);
        } catch (...) { }
    }(m_registry.get());
}

void RecoveryApplicationDelegate::manageEditorTools()
{
    // The section is chosen first, so the window shows there at once rather
    // than at the section it showed last.
    settingsNavigation.setSection(QStringLiteral("Snippets & Commands"));
    showSettings();
}

} // namespace vantrel
