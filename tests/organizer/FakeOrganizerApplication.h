/*
 * Stands in for the shell in organizer tests: it runs registry commands for real on the given
 * registry and records requests such as showing a workspace or resuming a session in public
 * fields. A test triggers something in the view, then reads those fields or the registry.
 */
#pragma once

#include "organizer/OrganizerApplication.h"

#include "editor/EditingPreferences.h"
#include "tools/EditorToolStore.h"
#include "registry/DocumentRegistry.h"

#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

namespace vantrel::test {

// The organizer's application: the runner keeps the shell's contract (not
// while closed or busy; busy meanwhile; a failure becomes the error and the
// alert), which the shell's own tests check against the real runner.
class FakeOrganizerApplication : public OrganizerApplication
{
public:
    explicit FakeOrganizerApplication(DocumentRegistry &registry)
        : m_registry(registry)
    { }

    QCoro::Task<void> runRegistryCommand(Operation operation) override
    {
        // A refused command leaves the registry's error and the alerts as they were, so a test
        // sees no trace of it.
        if (!m_registry.ready() || m_registry.transitioning())
            co_return;
        m_registry.setTransitioning(true);
        std::optional<QString> failure;
        try {
            co_await operation();
        } catch (...) {
            failure = DocumentRegistry::describe(std::current_exception());
        }
        // Runs on success too, where the empty value clears the error of an earlier command.
        m_registry.setError(failure);
        if (failure)
            alerts.append(*failure);
        // Comes last, so whoever waits for the transition to end finds the error and the alert
        // already in place.
        m_registry.setTransitioning(false);
    }
    void showAllWorkspaces() override
    {
        ++showAllCount;
        // Also changes the registry, where the other requests of this kind are only noted.
        m_registry.setFocusedWorkspaceID(std::nullopt);
    }
    void promptNewWorkspace() override { ++newWorkspacePrompts; }
    QCoro::Task<void> showWorkspace(QUuid workspaceID, bool focus) override
    {
        // A QCoro task starts running at once, so the entry is there as soon as the call returns.
        shownWorkspaces.append({workspaceID, focus});
        co_return;
    }
    EditingPreferences &editingPreferences() override { return EditingPreferences::shared(); }
    EditorToolStore &editorTools() override { return EditorToolStore::shared(); }
    void exportBackup() override { calls.append(QStringLiteral("exportBackup")); }
    void importBackup() override { calls.append(QStringLiteral("importBackup")); }
    QCoro::Task<void> resumeSession(QUuid sessionID) override
    {
        resumed.append(sessionID);
        co_return;
    }
    QCoro::Task<void> startNewSession() override
    {
        calls.append(QStringLiteral("startNewSession"));
        co_return;
    }
    void showSessionStarter() override { calls.append(QStringLiteral("showSessionStarter")); }
    void showInvestigationGuide() override
    {
        calls.append(QStringLiteral("showInvestigationGuide"));
    }

    QStringList alerts;
    int showAllCount = 0;
    int newWorkspacePrompts = 0;
    QList<std::pair<QUuid, bool>> shownWorkspaces;
    QList<QUuid> resumed;
    QStringList calls;

private:
    // Not owned. The registry has to outlive this object and any command still running on it.
    DocumentRegistry &m_registry;
};

} // namespace vantrel::test
