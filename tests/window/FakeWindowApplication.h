/*
 * Stands in for the application behind a window under test. Requests such as a rename, a tab move
 * or a new window are not carried out: the override appends its arguments to a public list or
 * raises a counter, and the test reads these afterwards. Cloud sync is answered as switched off,
 * while the editing preferences, the sidebar answer and the current record come from public
 * members a test may set beforehand. Opening a return note is the exception, as it does real work
 * once a test supplies a registry.
 */
#pragma once

#include "editor/EditingPreferences.h"
#include "ui/WorkspaceFocusBar.h"
#include "registry/CloudSyncStatus.h"
#include "registry/DocumentRegistry.h"
#include "window/GuardedRegistryCommand.h"
#include "window/WindowApplication.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel::test {

// Sync as a library that never turned it on sees it.
class SyncOffCloud : public CloudSyncStatus
{
public:
    DocumentCloudState cloudState(const RecoveryBuffer &) const override
    {
        return DocumentCloudState::off;
    }
    bool enabled() const override { return false; }
    bool running() const override { return false; }
    std::optional<QString> lastError() const override { return std::nullopt; }
    void setRetryAfter(const QDateTime &) override { }
    void runCycleIfDue() override { }
    // A coroutine that ends at once, so whoever awaits it goes on with nothing refreshed.
    QCoro::Task<void> refreshDocumentEvidence() override { co_return; }
};

// Records what the window asked of the application.
class FakeWindowApplication : public WindowApplication
{
public:
    int committedEditors = 0;
    QStringList actionErrors;
    QList<std::optional<QUuid>> newWindowRequests;
    int sessionStarterRequests = 0;
    int tourRequests = 0;
    int investigationGuideRequests = 0;
    std::optional<QUuid> currentRecord;
    int saveAsRequests = 0;
    QList<QUuid> historyRequests;
    int storageReveals = 0;
    struct OpenFilesRequest
    {
        QList<QUrl> urls;
        std::optional<QUuid> windowID;
    };
    QList<OpenFilesRequest> openFilesRequests;
    struct WindowRequest
    {
        QUuid windowID;
        bool keepFocus;
        bool activate;
    };
    QList<WindowRequest> windowRequests;
    struct MoveRequest
    {
        QUuid documentID;
        QUuid sourceWindowID;
        std::optional<QUuid> targetWindowID;
        // Compares all three ids, so a test can hold the whole list of moves against an expected
        // one.
        friend bool operator==(const MoveRequest &, const MoveRequest &) = default;
    };
    QList<MoveRequest> moveRequests;
    // (document, window) of each rename. Both are plain QUuids, so swapping them would still
    // compile.
    QList<std::pair<QUuid, QUuid>> renameRequests;
    QList<std::pair<QUuid, QUuid>> keepVersionRequests;
    // (session, create) of each return-note command.
    QList<std::pair<QUuid, bool>> returnNoteRequests;

    // Editing preferences of this fake alone, stored nowhere.
    EditingPreferences preferences {std::nullopt};
    EditingPreferences &editingPreferences() override { return preferences; }
    SyncOffCloud syncOff;
    CloudSyncStatus &cloudSync() override { return syncOff; }

    // The windows under test have their library sidebar.
    bool librarySidebar = true;
    bool showsLibrarySidebar() const override { return librarySidebar; }

    int alertSounds = 0;
    void alertSound() override { ++alertSounds; }
    void commitFocusedEditor() override { ++committedEditors; }
    void presentActionError(const QString &message, QWidget *) override
    {
        actionErrors.append(message);
    }
    // Runs the operation with no guard of its own: an exception passes through to whoever awaits
    // the task. The operation is taken by value and so lives in the coroutine frame until the task
    // it made is done.
    QCoro::Task<void> runRegistryCommand(Operation operation) override
    {
        auto task = operation();
        co_await std::move(task);
    }
    void openNewWindow(std::optional<QUuid> windowID) override
    {
        newWindowRequests.append(windowID);
    }
    QCoro::Task<bool> openFilesInWindow(QList<QUrl> urls, std::optional<QUuid> windowID) override
    {
        // The request is recorded and answered with false; no file is opened.
        openFilesRequests.append({urls, windowID});
        co_return false;
    }
    void moveTabToNewWindow(
        QUuid documentID, QUuid sourceWindowID, std::optional<QUuid> targetWindowID) override
    {
        moveRequests.append({documentID, sourceWindowID, targetWindowID});
    }
    void renameDocument(QUuid documentID, QUuid windowID) override
    {
        renameRequests.append({documentID, windowID});
    }
    void requestKeepCurrentVersion(QUuid documentID, QUuid windowID) override
    {
        keepVersionRequests.append({documentID, windowID});
    }
    void saveAs() override { ++saveAsRequests; }
    void makeDocumentWindow(const QUuid &windowID, bool keepFocus, bool activate) override
    {
        windowRequests.append({windowID, keepFocus, activate});
    }
    void showDocumentHistory(QUuid documentID) override { historyRequests.append(documentID); }
    void revealStorage() override { ++storageReveals; }
    // What the shell's return-note command does, when a registry is given:
    // the guarded open (or create), then the window is presented.
    DocumentRegistry *returnNoteRegistry = nullptr;
    QCoro::Task<void> openReturnNote(QUuid sessionID, bool create) override
    {
        // Recorded before the registry is looked at, so a test that gives none still sees the
        // command.
        returnNoteRequests.append({sessionID, create});
        if (!returnNoteRegistry)
            co_return;
        DocumentRegistry *registry = returnNoteRegistry;
        // The lambda holds this fake and the registry by pointer while it is suspended, so both
        // must outlive the command.
        auto command = runGuardedRegistryCommand(
            *registry, *this, nullptr, [this, registry, sessionID, create]() -> QCoro::Task<void> {
                auto opening = create ? registry->createReturnNote(sessionID)
                                      : registry->openReturnNote(sessionID);
                // The window is asked for after the opening has finished; if that throws,
                // windowRequests gains no entry.
                const QUuid windowID = co_await std::move(opening);
                makeDocumentWindow(windowID, false, true);
            });
        co_await std::move(command);
    }
    void showSessionStarter() override { ++sessionStarterRequests; }
    QWidget *makeWorkspaceFocusBar(DocumentRegistry &registry, QWidget *parent) override
    {
        // The callback captures this fake, so the fake has to outlive the bar. A test sees the
        // bar's calls in showAllRequests.
        return new WorkspaceFocusBar(registry, [this] { ++showAllRequests; }, parent);
    }
    int showAllRequests = 0;
    void showOrganizationTour() override { ++tourRequests; }
    void showInvestigationGuide() override { ++investigationGuideRequests; }
    std::optional<QUuid> currentWindowRecord() const override { return currentRecord; }
};

} // namespace vantrel::test
