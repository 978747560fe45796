// New sessions: the New Session command and the "Start a Session" panel.
#include "app/RecoveryApplicationDelegate.h"

#include "searchmodel/TextSearchError.h"
#include "starters/SessionStarterPanel.h"

#include <QApplication>

namespace vantrel {

namespace {

// Gives a task that fails when awaited. The co_return is never reached, but it makes the function
// a coroutine, so the exception is stored in the task instead of escaping from the call.
QCoro::Task<void> refuseStart()
{
    throw TextSearchError::unavailable(
        QStringLiteral("Another operation is finishing. Try again."));
    co_return;
}

} // namespace

QCoro::Task<void> RecoveryApplicationDelegate::startNewSession()
{
    auto command = runRegistryCommand([this]() -> QCoro::Task<void> {
        // openDocument is passed no session ID below, so the order matters: the session is created
        // before the document is asked for.
        auto creating = m_registry->createSession(std::nullopt, std::nullopt);
        co_await std::move(creating);
        m_registry->setFocusedWorkspaceID(std::nullopt);
        auto opening = m_registry->openDocument(std::nullopt, std::nullopt, std::nullopt);
        const QUuid windowID = co_await std::move(opening);
        makeDocumentWindow(windowID, false, true);
    });
    co_await std::move(command);
}

SessionStarterPanel *RecoveryApplicationDelegate::sessionStarterWindow() const
{
    return m_sessionStarterWindow;
}

void RecoveryApplicationDelegate::showSessionStarter()
{
    if (!m_registry->ready() || m_registry->transitioning())
        return;
    // Read before the new panel is shown. It serves both as the window to return to and as the
    // choice of screen.
    QWidget *key = QApplication::activeWindow();
    if (m_sessionStarterWindow && m_sessionStarterWindow->isVisible()) {
        // A minimized panel still counts as visible, so it is restored here and keeps what was
        // entered.
        m_sessionStarterWindow->showNormal();
        m_sessionStarterWindow->raise();
        m_sessionStarterWindow->activateWindow();
        return;
    }
    // A hidden panel is never reused: each showing starts from the initial
    // state.
    if (m_sessionStarterWindow)
        m_sessionStarterWindow->deleteLater();
    // The form holds the delegate and its panel weakly.
    auto panelHolder = std::make_shared<QPointer<QWidget>>();
    // The callback needs the panel's pointer, which exists only once the constructor has returned.
    // It therefore shares a holder that is filled in just afterwards; the holder's pointer is weak
    // and does not keep the panel alive.
    auto *panel = new SessionStarterPanel(
        [self = QPointer<RecoveryApplicationDelegate>(this), panelHolder](SessionStarter starter,
            QString name, bool includeReturnNote, bool saveTodoView) -> QCoro::Task<void> {
            if (!self)
                return refuseStart();
            return self->startSessionFromStarter(
                *panelHolder, starter, std::move(name), includeReturnNote, saveTodoView);
        });
    *panelHolder = panel;
    m_sessionStarterWindow = panel;
    adoptAuxiliaryWindow(panel);
    rememberAuxiliaryOrigin(panel, key);
    panel->centerOn(key ? key->screen() : nullptr);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// Runs the start for the panel's form. Failures are thrown to whoever awaits the task, and the
// panel is dismissed only on success.
QCoro::Task<void> RecoveryApplicationDelegate::startSessionFromStarter(QPointer<QWidget> panel,
    SessionStarter starter, QString name, bool includeReturnNote, bool saveTodoView)
{
    // Awaiting the refusal throws, so nothing below runs and the busy mark of the other operation
    // is left untouched.
    if (m_registry->transitioning()) {
        auto refusing = refuseStart();
        co_await std::move(refusing);
    }
    commitFocusedEditor();
    m_registry->setTransitioning(true);
    QPointer<RecoveryApplicationDelegate> self(this);
    QUuid windowID;
    try {
        auto starting = m_registry->startSession(starter, name, includeReturnNote, saveTodoView);
        windowID = co_await std::move(starting);
    } catch (...) {
        // The busy mark must not outlast a failed start, but the registry may be reached only if
        // the delegate still exists. The exception goes on to the form either way.
        if (self)
            m_registry->setTransitioning(false);
        throw;
    }
    if (!self)
        co_return;
    m_registry->setTransitioning(false);
    // The panel may have been closed during the start; the session's window is still made below.
    if (panel) {
        // No return to the window the panel was opened from: the new
        // session's window comes forward instead.
        m_auxiliaryOrigins.remove(panel);
        if (auto *starter = qobject_cast<SessionStarterPanel *>(panel))
            starter->dismiss();
    }
    makeDocumentWindow(windowID, false, true);
}

} // namespace vantrel
