#pragma once

#include "editor/EditorServices.h"
#include "platform/DelayedCalls.h"
#include "platform/InUse.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkPools.h"
#include "sync/transport/PostgresCloudDatabase.h"
#include "tools/EditorCommandActivity.h"

#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

class EditingPreferences;
class EditorToolStore;

// What one run of the program shares across its windows: its notification
// center, the pools its background work runs on, its delayed calls, the
// registries of its command windows and runs, the editing preferences and the
// editor tools of its library, made with the program and gone with it. The
// program (`VantrelProgram`) makes one before anything else and lets it go
// last; `waitForLibraryWork` is its quit's and its restart's last step before
// the library counts as let go.
//
// Threads and pools, their owner, and what runs there:
// - The main thread: the registry, the buffers, the windows, their models
//   and controllers, and every change to the library. Coroutines resume
//   here after the work they await.
// - "Vantrel.userInitiated" (these services): work the user waits for,
//   store reads and writes (autosave's commits, checkpoints, history,
//   windows, backups, sync settings), imports, opening a search hit's
//   file, and an update's check and replacement of this copy. Waited for.
// - "Vantrel.utility" (these services): upkeep at a lower priority: file
//   checks, a buffer's snapshots, word counts, the split of dropped file
//   lists, a return note's loading, the sync panel's reads of what the
//   store knows of a document. Waited for.
// - "Vantrel.search" (these services): the serial search queue, one thread;
//   searches and replacements run one at a time. Waited for.
// - "Vantrel.commands" (these services): four threads for editor commands'
//   child processes, each run up to 30 seconds. Its runs see only the text
//   handed to them, so the quit does not wait for them; the services wait
//   as they go.
// - "Vantrel.projectListing" (the project browser, `sidebar/model`): two
//   threads listing project folders. Never waited for and never destroyed:
//   a listing stuck on a hung mount must not hold up the program's end.
// - The sync engine's one thread (`VantrelSyncEngine`, owned by the sync
//   controller): a sync cycle's store steps, one at a time. Waited for when
//   the engine goes, with the application delegate.
// - The sync transport's one thread (`CloudTransport`, owned by the sync
//   controller): the requests to the sync server. Waited for when the
//   transport goes.
// - A text folder scan's reader of the search tool's error output
//   (`TextFolderScanner`): one thread per scan, joined when the scan ends.
// - A search run's hasher of project files with hits
//   (`TextSearchFingerprints`, owned by the run): one thread per run that
//   finds hits in a file, joined before the run's report leaves it.
// - The installer's own pools (`InstallerProgram`, a program of its own):
//   the installation's copying; waited for as the installer ends.
// - The immediate presenter's prefault (`ImmediatePresenter`): one short
//   thread, detached, that touches the shared drawing memory's first pages
//   ahead of the first keystroke; it touches nothing else.
//
// Handed down by constructor: the delegate gets these services from the
// program; the registry, and through it the buffers, the history, search and
// sync controllers and the windows' models, get the pools from the delegate;
// the delegate hands its delayed calls to the sync controller, the organizer
// and the library sidebar, and its preferences and tools to the menu, the
// windows and the organizer. Every editor pane gets `editorServices()` (the
// preferences, the tools, the pools and the command registries) from its
// window's application (the delegate) or from the delegate itself, and hands
// it to its text view, which hands the pool to its folding; a command run
// gets the registries and the commands pool from its text view. The Markdown
// preview reads its images on its window's registry's pools, the tool
// settings read a chosen file on the organizer's registry's pools.
//
// The notification center goes the same ways: the registry gets it from the
// delegate with the pools and hands it to each buffer, which hands it to its
// text storage and its word count; the search and sync controllers, the
// replacements and the return-note reminder use their registry's; the
// editing preferences get it from these services and their observers (the
// delegate, the editor panes) observe it through them; the wake watcher and
// the delegate's own posts get it from the delegate, and the editor panes
// and text views from `editorServices()`. Posts queued from other
// threads and observations whose context outlives it end with it. The
// installer is a program of its own without these services: it owns a
// `WorkPools` of its own (`InstallerProgram`), whose user-initiated pool runs
// its copying and is waited for as the installer ends.
//
// Still reached through what is in use, for tests only: where no program
// runs (tests, benchmarks), the defaults of the constructors tests call are
// what `WorkPools::current()`, `DelayedCalls::timers()`,
// `EditorServices::current()`, `EditorCommandRegistries::current()` and
// `NotificationCenter::defaultCenter()` hand out (the process's own, made on
// first use), and a test's fake window application answers
// `editingPreferences()` and `editorServices()` with those. The program
// passes its own everywhere. The process's notification center is never put
// in use for a program: what binds to a center binds for its whole life, and
// the process's own fallbacks (the preferences made on first use) would keep
// a program's center after it ended.
//
// Still one per process, and why:
// - The immediate presenter (`ImmediatePresenter::shared()`): it holds the
//   display connection's shared drawing memory, which belongs to the
//   process's one display connection, not to a run of the program.
class VantrelServices
{
public:
    // `syncServiceFiles`: the service files that count as a sync server set
    // up; the program chooses, a test host counting only the named one.
    explicit VantrelServices(SyncServiceFiles syncServiceFiles = SyncServiceFiles::namedOnly);
    ~VantrelServices();
    VantrelServices(const VantrelServices &) = delete;
    VantrelServices &operator=(const VantrelServices &) = delete;

    NotificationCenter &notifications() { return m_notifications; }
    WorkPools &pools() { return m_pools; }
    DelayedCalls &delayedCalls() { return *m_calls; }
    EditorCommandRegistries &commandRegistries() { return *m_commands; }
    SyncServiceFiles syncServiceFiles() const { return m_syncServiceFiles; }

    // Loads the editing preferences (the settings suite of `dataRoot`) and
    // the editor tools (its catalog file) and puts them in use; once, as the
    // program opens its library.
    void openLibrary(const QString &dataRoot);
    // Both, once the library is open; before, the process's own.
    EditingPreferences &editingPreferences();
    EditorToolStore &editorTools();
    // What the editor panes share: those two, the pools and the command
    // registries.
    EditorServices editorServices();

    // Returns once no work that can hold the library is queued or running.
    void waitForLibraryWork() const { m_pools.waitForLibraryWork(); }

private:
    // Made first and gone last: everything below, the pools' work and every
    // poster and observer the program makes post to it or observe it.
    NotificationCenter m_notifications;
    SyncServiceFiles m_syncServiceFiles;
    // Gone after the pools' work, which may post to them.
    std::unique_ptr<DelayedCalls> m_calls {DelayedCalls::makeTimers()};
    InUse<DelayedCalls> m_callsInUse {*m_calls};
    std::shared_ptr<EditorCommandRegistries> m_commands {EditorCommandRegistries::make()};
    InUse<EditorCommandRegistries> m_commandsInUse {*m_commands};
    WorkPools m_pools;
    InUse<WorkPools> m_poolsInUse {m_pools};
    std::unique_ptr<EditingPreferences> m_preferences;
    std::optional<InUse<EditingPreferences>> m_preferencesInUse;
    std::unique_ptr<EditorToolStore> m_tools;
    std::optional<InUse<EditorToolStore>> m_toolsInUse;
};

} // namespace vantrel
