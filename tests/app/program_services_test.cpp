// The program's services: while a program runs, the code that reaches for
// the pools, the delayed calls, the command registries, the editing
// preferences or the editor tools gets the program's own (the last two those
// of its library); once it has ended, the process's again.
#include "AppTestSupport.h"

#include "app/VantrelProgram.h"
#include "app/VantrelServices.h"
#include "editor/EditingPreferences.h"
#include "tools/EditorToolStore.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Compares addresses at three moments: before a program exists, while it runs and after it is
// destroyed. Each accessor has to change to the program's object and then return to the very one
// it gave at first.
TEST(ProgramServices, ARunningProgramHandsOutItsOwnAndTheProcessGetsItsBackAfter)
{
    const struct
    {
        const char *name;
        // Functions instead of stored pointers, because the same accessor must be asked again at
        // each stage; `owned` takes the services as an argument since they do not exist yet when
        // the table is built.
        const void *(*reached)();
        const void *(*owned)(VantrelServices &);
    } shared[] = {
        {"user-initiated pool", []() -> const void * { return userInitiatedPool(); },
            [](VantrelServices &s) -> const void * { return s.pools().userInitiated(); }},
        {"utility pool", []() -> const void * { return utilityPool(); },
            [](VantrelServices &s) -> const void * { return s.pools().utility(); }},
        {"search queue", []() -> const void * { return searchQueue(); },
            [](VantrelServices &s) -> const void * { return s.pools().search(); }},
        {"command pool", []() -> const void * { return WorkPools::current().commands(); },
            [](VantrelServices &s) -> const void * { return s.pools().commands(); }},
        {"delayed calls", []() -> const void * { return &DelayedCalls::timers(); },
            [](VantrelServices &s) -> const void * { return &s.delayedCalls(); }},
        {"command windows", []() -> const void * { return &openCommandWindows(); },
            [](VantrelServices &s) -> const void * { return &s.commandRegistries().windows; }},
        {"command runs", []() -> const void * { return &runningCommandTasks(); },
            [](VantrelServices &s) -> const void * { return &s.commandRegistries().tasks; }},
        {"editing preferences", []() -> const void * { return &EditingPreferences::shared(); },
            [](VantrelServices &s) -> const void * { return &s.editingPreferences(); }},
        {"editor tools", []() -> const void * { return &EditorToolStore::shared(); },
            [](VantrelServices &s) -> const void * { return &s.editorTools(); }},
    };
    // Has to be filled before the program is made, or there would be nothing of the process's to
    // compare with.
    std::vector<const void *> before;
    for (const auto &each : shared)
        before.push_back(each.reached());

    // Declared outside the block so that the data folder outlasts the program using it.
    TemporaryDataRoot root;
    {
        VantrelProgram program(RecoveryConfiguration {root.path(), std::nullopt});
        // Replaced before launch, so that a request to end the program does nothing to the test
        // process.
        program.delegate().terminate = [] {};
        program.launch({});
        ASSERT_TRUE(waitUntil([&] { return program.delegate().launchFinished(); }));
        for (size_t i = 0; i < std::size(shared); ++i) {
            SCOPED_TRACE(shared[i].name);
            // Equality shows that the accessor gives the program's object; the inequality after it
            // shows that this is a real change and not the process's object under another name.
            EXPECT_EQ(shared[i].reached(), shared[i].owned(program.services()));
            EXPECT_NE(shared[i].reached(), before[i]);
        }
        // Those of the library the program opened, which store there.
        EXPECT_EQ(EditingPreferences::shared().suite(), EditingPreferences::suiteName(root.path()));
        EXPECT_EQ(EditorToolStore::shared().path(), EditorToolStore::catalogPath(root.path()));
        // What is made without a program keeps the process's center: it
        // would outlive the program's.
        EXPECT_NE(&NotificationCenter::defaultCenter(), &program.services().notifications());
        // Called while the program still exists; the end of the block then destroys it, which the
        // checks below depend on.
        program.delegate().finishBeforeExit();
    }
    for (size_t i = 0; i < std::size(shared); ++i) {
        SCOPED_TRACE(shared[i].name);
        EXPECT_EQ(shared[i].reached(), before[i]);
    }
}

// Two sets of services exist at once, and the delegate is given the older one. Code that reached
// for a current or shared object instead of its own would land on the newer set, which the second
// comparison would show.
TEST(ProgramServices, TheDelegateUsesTheServicesItIsGivenNotTheOnesInUse)
{
    TemporaryDataRoot givenRoot;
    TemporaryDataRoot laterRoot;
    // The order of declaration matters: `given` must be made first so that `later` replaces it as
    // the one in use, and the delegate, made last, is destroyed before both.
    VantrelServices given;
    given.openLibrary(givenRoot.path());
    // Made after, so its objects are the ones in use.
    VantrelServices later;
    // A root of its own, so the two sets never open the same library.
    later.openLibrary(laterRoot.path());
    RecoveryApplicationDelegate delegate(given);
    // editorServices() returns by value, so its rows hold only if the members refer to the given
    // objects; a copied member would have an address of its own.
    const struct
    {
        const char *name;
        const void *used;
        const void *owned;
        // What a wrong lookup would give: mostly the result of a global accessor, but taken
        // straight from `later` for the services and the registry's notification center.
        const void *inUse;
    } cases[] = {
        {"registry's pools", &delegate.registry().pools(), &given.pools(), &WorkPools::current()},
        {"editing preferences", &delegate.editingPreferences(), &given.editingPreferences(),
            &EditingPreferences::shared()},
        {"services", &delegate.services(), &given, &later},
        {"editor panes' preferences", &delegate.editorServices().preferences,
            &given.editingPreferences(), &EditingPreferences::shared()},
        {"editor panes' tools", &delegate.editorServices().tools, &given.editorTools(),
            &EditorToolStore::shared()},
        {"editor panes' pools", &delegate.editorServices().pools, &given.pools(),
            &WorkPools::current()},
        {"editor panes' command registries", &delegate.editorServices().commands,
            &given.commandRegistries(), &EditorCommandRegistries::current()},
        {"registry's notification center", &delegate.registry().notifications(),
            &given.notifications(), &later.notifications()},
        {"editor panes' notification center", &delegate.editorServices().notifications,
            &given.notifications(), &NotificationCenter::defaultCenter()},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(each.used, each.owned);
        // Without this a row could pass although both sets shared one object, and would prove
        // nothing about which was chosen.
        EXPECT_NE(each.used, each.inUse);
    }
}

} // namespace
} // namespace vantrel
