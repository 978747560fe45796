/*
 * Checks the one-line reminder of a session's return note: which text the model shows before,
 * during and after a load, and where it comes from. A closed note is read from the store in a
 * background thread, and the result is taken only if the load key has not changed meanwhile; an
 * open note comes from its buffer. StoreReads wraps the real loader to count, hold or fail reads,
 * and ReminderFixture joins it to a registry, a session and counters fed by the model's signals.
 * Tests wait on those counters before comparing lines.
 */
#include "window/model/ReturnNoteReminderModel.h"

#include "registry/RecoveryBuffer.h"
#include "registry/ReturnNoteText.h"
#include "registry/WindowTestSupport.h"

#include "records/RecoveryError.h"
#include "support/QtPrinting.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace vantrel {
namespace {

using namespace test;

// kEmptyNote is for a note that was read and has no text, kUnavailable for a link that leads to no
// live document. A session without a link shows the shorter "Return note unavailable" instead.
const QString kEmptyNote = QStringLiteral("Empty note \u2014 open to add a reminder");
const QString kUnavailable = QStringLiteral("Return note not available on this computer");

// The store reads of a reminder, counted; a read can be held in its
// background thread (the store's lock with it) or made to fail.
struct StoreReads
{
    // Atomic, because the loader uses these in its background thread while the test thread sets
    // and polls them.
    struct State
    {
        std::atomic<int> reads {0};
        std::atomic<bool> hold {false};
        std::atomic<int> held {0};
        std::atomic<bool> failing {false};
    };
    // Shared with every loader handed out, so a read still running keeps its state even when this
    // object is gone.
    std::shared_ptr<State> state = std::make_shared<State>();

    ReturnNoteReminderModel::LineLoader loader() const
    {
        return [state = state](RecoveryStore &store, const RecoveryDocument &note) {
            ++state->reads;
            if (state->hold.load()) {
                // Raised only once the read has stopped here, so holding() proves that a read is
                // under way and already counted, not merely asked for.
                ++state->held;
                while (state->hold.load())
                    QThread::msleep(1);
                --state->held;
            }
            // Looked at after the hold, so a read that is being held can still be made to fail
            // before its release.
            if (state->failing.load())
                throw RecoveryError::storage(QStringLiteral("disk gone"));
            return DocumentRegistry::loadReturnNoteLine(store, note);
        };
    }
    int reads() const { return state->reads.load(); }
    void hold() { state->hold = true; }
    bool holding() const { return state->held.load() > 0; }
    void release() { state->hold = false; }
    // A read left waiting on the flag would otherwise spin forever.
    ~StoreReads() { release(); }
};

// A session of the open registry, its reminder and what the reminder did.
struct ReminderFixture
{
    // Member order matters: registry refers into open, and sessionID is made through registry.
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    QUuid sessionID = registry.ensureActiveSession();
    StoreReads reads;
    std::unique_ptr<ReturnNoteReminderModel> model;
    // applied counts the loads whose result was taken, dropped those that came back for an
    // outdated key. A read that fails for the current key counts as applied.
    int applied = 0;
    int dropped = 0;
    int refreshes = 0;

    ReminderFixture() { makeModel(); }
    ~ReminderFixture()
    {
        // The read is let go first, so nothing that ends with the model can be stuck behind it.
        // The model is then destroyed by hand, because the counters its signals write to are
        // declared after it and would otherwise go before it.
        reads.release();
        model.reset();
    }

    void makeModel()
    {
        model = std::make_unique<ReturnNoteReminderModel>(registry, sessionID, reads.loader());
        QObject::connect(model.get(), &ReturnNoteReminderModel::loadFinished,
            [this](bool taken) { ++(taken ? applied : dropped); });
        QObject::connect(
            model.get(), &ReturnNoteReminderModel::refreshedFromBuffer, [this] { ++refreshes; });
    }

    // Sets the note of this session alone, or clears it with nullopt. The id is not checked, so a
    // test can link a document that does not exist.
    void link(const std::optional<QUuid> &documentID)
    {
        registry.modifyLibrary([&](SessionLibrary &library) {
            for (VantrelSession &session : library.sessions) {
                if (session.id == sessionID)
                    session.returnNoteID = documentID;
            }
        });
    }
    // A listed document with this text, titled by its first line.
    RecoveryDocument titledDocument(const QString &text)
    {
        RecoveryDocument note = open.storedDocument(text);
        // The title stops at the first line break while the reminder line runs on: "First\nnote"
        // has the title "First" and the line "First note". Tests use that difference to tell which
        // of the two is showing.
        note.title = text.section(u'\n', 0, 0);
        registry.updateHeader(note);
        return note;
    }
    // The same, linked as the note.
    RecoveryDocument linkedNote(const QString &text)
    {
        const RecoveryDocument note = titledDocument(text);
        link(note.id);
        return note;
    }
    // Counts from the start of the fixture, taken and dropped together, so the wait for a second
    // load asks for 2.
    bool loadsFinished(int count) const { return applied + dropped >= count; }
};

TEST(ReturnNoteReminderModel, AClosedNoteShowsItsTitleUntilItsStoredBeginningIsRead)
{
    const QString longText = QStringLiteral("Next: ship the parser.\n\n")
        + QStringLiteral("filler text ").repeated(500);
    // 24 characters and 500 times 12 make 6024 bytes.
    ASSERT_GT(longText.toUtf8().size(), 4096);
    const struct
    {
        const char *what;
        // Prepares the session and returns the note's id, or nullopt where no live note is left;
        // the key checks at the end of the loop go by this.
        std::function<std::optional<QUuid>(ReminderFixture &)> stage;
        // "title" is a marker for the title the registry gives, not a text to compare with.
        QString before;
        // Empty marks the long note, whose line is checked by its start and end only.
        QString after;
        // 0 also tells the loop that there is no load to wait for.
        int reads;
    } cases[] = {
        {"no link", [](ReminderFixture &) { return std::nullopt; }, "Return note unavailable",
            "Return note unavailable", 0},
        {"a link to a document that is not live",
            [](ReminderFixture &f) {
                f.link(newUuid());
                return std::nullopt;
            },
            kUnavailable, kUnavailable, 0},
        {"a discarded note",
            [](ReminderFixture &f) {
                RecoveryDocument note = f.linkedNote(QStringLiteral("gone"));
                note.deleted = true;
                // Replaces the whole list with the note marked as deleted, while the session's
                // link still points to it.
                f.registry.setHeaders({note});
                return std::nullopt;
            },
            kUnavailable, kUnavailable, 0},
        {"a note without a stored revision",
            [](ReminderFixture &f) {
                // No head is set, so there is no revision to read. The load still runs once and
                // turns the title into the empty-note text.
                RecoveryDocument note;
                note.title = QStringLiteral("Fresh");
                f.registry.updateHeader(note);
                f.link(note.id);
                return std::optional(note.id);
            },
            "Fresh", kEmptyNote, 1},
        {"a short note",
            [](ReminderFixture &f) {
                // Line breaks and runs of spaces each become one space, and the trailing break
                // goes.
                return std::optional(f.linkedNote(QStringLiteral("Next:\n\n  call   Ada\n")).id);
            },
            "title", "Next: call Ada", 1},
        {"a note longer than the part read",
            [&](ReminderFixture &f) { return std::optional(f.linkedNote(longText).id); }, "title",
            "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReminderFixture f;
        const std::optional<QUuid> note = c.stage(f);
        EXPECT_EQ(f.model->line(),
            c.before == u"title" ? f.registry.returnNoteTitle(f.sessionID).value() : c.before)
            << "before the first load";
        f.model->start();
        if (c.reads > 0) {
            ASSERT_TRUE(waitUntil([&] { return f.loadsFinished(1); }));
        }
        if (QString(c.after).isEmpty()) {
            EXPECT_TRUE(
                f.model->line().startsWith(QStringLiteral("Next: ship the parser. filler")));
            // The cut falls after a whole word, with the ellipsis right behind it.
            EXPECT_TRUE(f.model->line().endsWith(QStringLiteral("filler\u2026")))
                << f.model->line().right(20).toStdString();
        } else {
            EXPECT_EQ(f.model->line(), c.after);
        }
        EXPECT_EQ(f.reads.reads(), c.reads);
        // The key ends in ":new" when there is no stored revision, which covers a missing note
        // too. The test for a missing note has to come first, since the id is dereferenced after
        // it.
        EXPECT_EQ(f.model->loadKey().endsWith(QStringLiteral(":new")),
            !note || !f.registry.header(*note)->head);
        EXPECT_EQ(f.model->loadKey().startsWith(QStringLiteral("missing:")), !note);
    }
}

TEST(ReturnNoteReminderModel, AFailedReadShowsTheNotesTitleAndReportsNothing)
{
    ReminderFixture f;
    f.linkedNote(QStringLiteral("Plans for Monday\nmore"));
    f.reads.state->failing = true;
    f.model->start();
    ASSERT_TRUE(waitUntil([&] { return f.loadsFinished(1); }));
    // The failed read is not dropped: its key is still current, so it is taken and the title
    // stands in for the line.
    EXPECT_EQ(f.applied, 1);
    EXPECT_EQ(f.model->line(), QStringLiteral("Plans for Monday"));
    EXPECT_EQ(f.registry.error(), std::nullopt);
}

TEST(ReturnNoteReminderModel, AnOpenNoteIsReadFromItsBufferOncePerPauseInTyping)
{
    ReminderFixture f;
    // Keeps autosave out of the test, so that only the pause in typing can refresh the line and
    // the head stays as it was.
    f.registry.autosaveInterval = std::chrono::hours(1);
    const RecoveryDocument note = f.linkedNote(QStringLiteral("Next: draft"));
    const std::shared_ptr<RecoveryBuffer> buffer = f.open.openInWindow(note.id);
    f.model->start();
    EXPECT_EQ(f.model->line(), QStringLiteral("Next: draft")) << "at once, from the buffer";

    QElapsedTimer sinceLastEdit;
    for (const QString &typed : {QStringLiteral(" the"), QStringLiteral(" plan"),
             QStringLiteral("\n\nQuestion:"), QStringLiteral(" why?")}) {
        typeAtEnd(*buffer, typed);
        // Restarted after every edit, so the time checked below runs from the last of the four.
        sinceLastEdit.start();
    }
    EXPECT_EQ(f.model->line(), QStringLiteral("Next: draft")) << "not before the pause";
    ASSERT_TRUE(waitUntil([&] { return f.refreshes > 0; }));
    EXPECT_GE(sinceLastEdit.elapsed(), ReturnNoteReminderModel::refreshDelay.count());
    EXPECT_EQ(f.model->line(), QStringLiteral("Next: draft the plan Question: why?"));
    EXPECT_EQ(f.refreshes, 1) << "one refresh for the burst";

    // The next pause gives the next refresh, and only one more.
    typeAtEnd(*buffer, QStringLiteral(" Because."));
    ASSERT_TRUE(waitUntil([&] { return f.refreshes > 1; }));
    EXPECT_EQ(f.refreshes, 2);
    EXPECT_EQ(f.model->line(), QStringLiteral("Next: draft the plan Question: why? Because."));
    EXPECT_EQ(f.reads.reads(), 0) << "an open note is never read from the store";
    EXPECT_EQ(f.registry.header(note.id)->head, note.head) << "nothing was stored";
}

TEST(ReturnNoteReminderModel, AnOpenNoteLongerThanTheReachEndsWithAnEllipsis)
{
    ReminderFixture f;
    f.registry.autosaveInterval = std::chrono::hours(1);
    const RecoveryDocument note = f.linkedNote(QStringLiteral("x"));
    const std::shared_ptr<RecoveryBuffer> buffer = f.open.openInWindow(note.id);
    f.model->start();
    // 5000 units, so only the first part is read; a line of whole words.
    typeAtEnd(*buffer, QStringLiteral(" word").repeated(1000));
    ASSERT_TRUE(waitUntil([&] { return f.refreshes > 0; }));
    const QString line = f.model->line();
    // The expected line is worked out from the whole buffer, so reading only the first part must
    // come to the same result.
    EXPECT_EQ(line, returnNoteReminderLine(buffer->text(), false));
    EXPECT_TRUE(line.endsWith(u'\u2026'));
}

TEST(ReturnNoteReminderModel, AnAutosaveChangesTheKeyAndTheLineIsTakenFromTheBufferAgain)
{
    ReminderFixture f;
    // The autosave interval is left as it is here, unlike in the two tests above, because this one
    // needs the typed text to be stored.
    const RecoveryDocument note = f.linkedNote(QStringLiteral("Next: one"));
    const std::shared_ptr<RecoveryBuffer> buffer = f.open.openInWindow(note.id);
    f.model->start();
    const QString before = f.model->loadKey();
    int changes = 0;
    QObject::connect(f.model.get(), &ReturnNoteReminderModel::lineChanged, [&] { ++changes; });

    typeAtEnd(*buffer, QStringLiteral(" two"));
    // The key ends with the id of the note's head, so storing a new revision changes it.
    ASSERT_TRUE(waitUntil([&] { return f.model->loadKey() != before; })) << "stored";
    EXPECT_TRUE(f.model->loadKey().endsWith(uuidString(*f.registry.header(note.id)->head)));
    ASSERT_TRUE(f.model->loaded().has_value());
    // Without this match the line could be a leftover of the old key that happens to read the
    // same.
    EXPECT_EQ(f.model->loaded()->key, f.model->loadKey()) << "the new key's line, at once";
    EXPECT_EQ(f.model->line(), QStringLiteral("Next: one two"));
    EXPECT_EQ(f.reads.reads(), 0);
    EXPECT_GT(changes, 0);
}

TEST(ReturnNoteReminderModel, PinningAnotherNoteShowsItsTitleUntilItsLineIsRead)
{
    ReminderFixture f;
    f.linkedNote(QStringLiteral("First\nnote"));
    const RecoveryDocument second = f.titledDocument(QStringLiteral("Second\n\nnote"));
    f.model->start();
    ASSERT_TRUE(waitUntil([&] { return f.loadsFinished(1); }));
    EXPECT_EQ(f.model->line(), QStringLiteral("First note"));

    // Set before the link changes, so the read that the new link starts cannot finish before the
    // title is checked.
    f.reads.hold();
    f.link(second.id);
    ASSERT_TRUE(waitUntil([&] { return f.reads.holding(); }));
    EXPECT_EQ(f.model->line(), QStringLiteral("Second")) << "its title while the read runs";
    f.reads.release();
    ASSERT_TRUE(waitUntil([&] { return f.loadsFinished(2); }));
    EXPECT_EQ(f.model->line(), QStringLiteral("Second note"));
    EXPECT_EQ(f.reads.reads(), 2);
}

TEST(ReturnNoteReminderModel, AHeldReadThatComesBackAfterTheKeyChangedIsDropped)
{
    ReminderFixture f;
    const RecoveryDocument first = f.linkedNote(QStringLiteral("First"));
    const RecoveryDocument second = f.titledDocument(QStringLiteral("Second"));
    f.reads.hold();
    f.model->start();
    ASSERT_TRUE(waitUntil([&] { return f.reads.holding(); }));
    // Unlinked while the read of the first note runs: the first note's line
    // never shows.
    f.link(std::nullopt);
    f.reads.release();
    ASSERT_TRUE(waitUntil([&] { return f.loadsFinished(1); }));
    // The read itself succeeded, but its key was gone when it came back, so nothing is loaded.
    EXPECT_EQ(f.dropped, 1);
    EXPECT_FALSE(f.model->loaded().has_value());
    EXPECT_EQ(f.model->line(), QStringLiteral("Return note unavailable"));

    // A reload of the second note overtaken by a new head of it.
    f.link(second.id);
    // The dropped read of the first note is the first of the two, this one the second.
    ASSERT_TRUE(waitUntil([&] { return f.loadsFinished(2); }));
    EXPECT_EQ(f.model->line(), QStringLiteral("Second"));
    f.reads.hold();
    auto reloading = f.model->reload();
    ASSERT_TRUE(waitUntil([&] { return f.reads.holding(); }));
    // A head that is no revision of the note: the new key's read fails.
    RecoveryDocument changed = *f.registry.header(second.id);
    changed.head = first.head;
    // The old line and the old title are both "Second", so only a new title can show which of them
    // the model falls back to.
    changed.title = QStringLiteral("Second, retitled");
    f.registry.updateHeader(changed);
    // Taken while the read is still held, so both loads that end after the release are counted.
    const int droppedBefore = f.dropped;
    const int appliedBefore = f.applied;
    f.reads.release();
    // Two results are due, in whichever order: the overtaken read is dropped, and the failed read
    // of the new key counts as applied.
    ASSERT_TRUE(waitUntil([&] { return f.dropped > droppedBefore && f.applied > appliedBefore; }));
    EXPECT_EQ(f.model->loaded()->key, f.model->loadKey());
    EXPECT_EQ(f.model->line(), QStringLiteral("Second, retitled"))
        << "the failed read of the new key shows the title, never the old key's line";
}

} // namespace
} // namespace vantrel
