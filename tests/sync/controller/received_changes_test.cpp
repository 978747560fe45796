// Two libraries syncing through one in-process zone with the real engine:
// what one stores reaches the other's open editor as one undoable step.

#include "sync/controller/SyncComputers.h"

#include "platform/NotificationCenter.h"
#include "registry/RegistryNotifications.h"

#include "support/StoreInspection.h"

namespace vantrel::test {
namespace {

TEST(SyncReceivedChanges, AnOpenDocumentTakesTheOtherComputersTextAsOneUndoStep)
{
    TwoComputers computers;
    Computer &here = computers.here;
    Computer &there = computers.there;
    const auto [mine, theirs] = computers.shared(QStringLiteral("first draft"));
    const int stepsBefore = mine->undo().undoCount();

    // Counting starts after the shared setup, so a count of at least one has to come from the
    // change that arrives below.
    int searchChanges = 0;
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Vantrel.textSearchChanged"), [&](const Notification &) { ++searchChanges; },
        here.open.registry.get(), here.open.registry.get());
    there.typeAndStore(*theirs, QStringLiteral("second draft"));
    // The order matters: there has to upload the new text before here fetches, or here would find
    // nothing to apply.
    there.sync();
    here.sync();

    EXPECT_EQ(mine->text(), QStringLiteral("second draft"));
    // The whole replacement is a single step, so the one undo below brings back all of "first
    // draft" and not an intermediate text.
    EXPECT_EQ(mine->undo().undoCount(), stepsBefore + 1);
    EXPECT_EQ(mine->undo().undoActionName(), QStringLiteral("Sync Update"));
    EXPECT_FALSE(mine->needsStoring()) << "the received text counts as stored";
    EXPECT_EQ(mine->retention(), DocumentRetention::stored);
    EXPECT_GE(searchChanges, 1);
    EXPECT_FALSE(here.open.registry->transitioning());
    EXPECT_EQ(here.controller->message(), QStringLiteral("Synced to the sync server"));

    ASSERT_TRUE(mine->undo().undo());
    EXPECT_EQ(mine->text(), QStringLiteral("first draft"));
}

TEST(SyncReceivedChanges, EqualTextAddsNoStepAndADocumentDiscardedElsewhereSaysSo)
{
    TwoComputers computers;
    Computer &here = computers.here;
    Computer &there = computers.there;
    const auto [mine, theirs] = computers.shared(QStringLiteral("shared"));

    // Both type the same words; only one stores them before the other syncs.
    there.typeAndStore(*theirs, QStringLiteral("same words"));
    there.sync();
    // Changes the buffer without storing it, unlike typeAndStore, so here still has unstored
    // typing when the equal text arrives.
    mine->storage().replaceCharacters(
        TextRange {0, mine->storage().length()}, QStringLiteral("same words"));
    // Taken after the typing, so that the step the typing itself made is not mistaken for one
    // added by the sync.
    const int steps = mine->undo().undoCount();
    here.sync();
    EXPECT_EQ(mine->text(), QStringLiteral("same words"));
    EXPECT_EQ(mine->undo().undoCount(), steps) << "nothing to undo for an equal text";
    EXPECT_FALSE(mine->needsStoring());

    // A document only the other computer changed: discarded there, it keeps
    // its text here and says why.
    const auto [openNote, _] = computers.shared(QStringLiteral("a note"));
    // Here has not changed this note, so the discard arrives without a conflict. It only sets a
    // notice and leaves the open text alone.
    runFallible(there.open.registry->setDiscarded(openNote->id(), true));
    there.sync();
    here.sync();
    EXPECT_EQ(
        openNote->notice(), QStringLiteral("Discarded on another computer · typing restores it"));
    EXPECT_EQ(openNote->text(), QStringLiteral("a note")) << "the open text stays";

    // Taking the discard back elsewhere has to clear the notice here as well, without any typing
    // on this computer.
    runFallible(there.open.registry->setDiscarded(openNote->id(), false));
    there.sync();
    here.sync();
    EXPECT_FALSE(openNote->notice());
}

// A record changed elsewhere re-highlights the open document when its
// language changes (a file path there gives it one), never for a title alone.
TEST(SyncReceivedChanges, ALanguageChangeReHighlightsTheTextATitleAloneDoesNot)
{
    using Edit = std::function<void(RecoveryDocument &)>;
    // `before` shapes the record ahead of the first sync, and `change` alters the stored record on
    // the other computer afterwards.
    struct Case
    {
        const char *name;
        Edit before;
        Edit change;
        bool rehighlights;
    };
    // All cases start out as Python, and the two that re-highlight end as Shell. In the second, no
    // language is set: it follows from the path, run.py giving Python and run.sh giving Shell.
    const Case cases[] {
        {"a language chosen there",
            [](RecoveryDocument &d) { d.languageName = QStringLiteral("Python"); },
            [](RecoveryDocument &d) { d.languageName = QStringLiteral("Shell"); }, true},
        {"a file path there", [](RecoveryDocument &d) { d.externalPath = "/there/run.py"; },
            [](RecoveryDocument &d) { d.externalPath = "/there/run.sh"; }, true},
        {"a title alone", [](RecoveryDocument &d) { d.languageName = QStringLiteral("Python"); },
            [](RecoveryDocument &d) {
                d.title = QStringLiteral("Renamed");
                d.displayTitle = QStringLiteral("Renamed");
            },
            false},
    };
    // A line starting with # is a comment in Python and in Shell alike, so the text has tokens to
    // show in either language.
    const QString text = QStringLiteral("# a comment\nvalue = 1\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TwoComputers computers;
        const auto [mine, theirs] = computers.shared(text, c.before);
        ASSERT_EQ(mine->language().rawValue(), QStringLiteral("Python"));
        // Highlighting runs behind the text, and equal generations mean it has caught up. Waiting
        // here keeps the first highlighting from being counted below.
        ASSERT_TRUE(waitUntil([&] { return mine->syntaxGeneration() == mine->generation(); }));
        ASSERT_FALSE(mine->tokens().isEmpty());

        int highlights = 0;
        // The callback refers to a counter local to this pass of the loop, so the observer is
        // removed by this id before the pass ends.
        const quint64 observer = NotificationCenter::defaultCenter().addObserver(
            RegistryNotification::editorSyntaxChanged, [&](const Notification &) { ++highlights; },
            mine.get());
        RecoveryStore &store = computers.there.open.store();
        // The lock covers only the read and is released when the lambda returns, before commitText
        // writes to the same store.
        RecoveryDocument record = *[&] {
            const auto lock = store.lock();
            return store.document(mine->id());
        }();
        c.change(record);
        // Commits the same text again with the altered record, so the record is all that differs
        // when here syncs.
        commitText(store, record, text, QDateTime::currentDateTimeUtc());
        computers.there.sync();
        computers.here.sync();

        EXPECT_EQ(mine->text(), text);
        if (c.rehighlights) {
            EXPECT_EQ(mine->language().rawValue(), QStringLiteral("Shell"));
            // The text did not change, so the generations may match from before. Only together
            // with a counted notification do they show that new highlighting has finished.
            EXPECT_TRUE(waitUntil([&] {
                return highlights > 0 && mine->syntaxGeneration() == mine->generation();
            }));
        } else {
            EXPECT_EQ(mine->record().displayTitle, QStringLiteral("Renamed")) << "it arrived";
            // A refresh would have emptied the tokens until it posted new ones.
            EXPECT_FALSE(mine->tokens().isEmpty());
            EXPECT_EQ(highlights, 0);
        }
        NotificationCenter::defaultCenter().removeObserver(observer);
    }
}

} // namespace
} // namespace vantrel::test
