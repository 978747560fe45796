/*
 * Exercises the bar that shows a session's return note, from the text it reads to the actions it
 * offers. Each test builds a window fixture, links a document as the note, and watches the bar
 * through the small helpers here. Note text and library changes may settle after the call that
 * starts them, so tests poll with waitUntil, often together with the fixture's idle check, before
 * they look at results. Failure tests compare the link in memory with the one in the store.
 */
#include "WindowViewFixture.h"
#include "support/QtPrinting.h"

#include "registry/ReturnNoteText.h"
#include "window/GettingStartedInvitation.h"
#include "window/SessionReturnNoteBar.h"
#include "window/SessionReturnNoteReminder.h"
#include "support/ShownToolTip.h"

#include <QAbstractButton>
#include <QMenu>
#include <QVBoxLayout>

namespace vantrel::test {
namespace {

const QString kBarEmptyNote = QStringLiteral("Empty note \u2014 open to add a reminder");
const QString kBarHelp = QStringLiteral("Open the complete note. Closing its tab keeps this link.");
const QString kBarNotAvailable = QStringLiteral(
    "The return note is not currently available on this computer. Check Sync status, or recover "
    "a retained version through History.");

// Needs a live window that is in a session; both the window and its session id are dereferenced
// unchecked.
QUuid noteSessionOf(WindowFixture &f)
{
    return *f.live()->sessionID;
}

SessionReturnNoteBar *noteBar(WindowFixture &f)
{
    return f.view->returnNoteBar();
}

// Asks whether the bar would show if the view were shown, so the answer does not depend on the
// top-level window being on screen. A missing bar counts as not shown.
bool noteBarShown(WindowFixture &f)
{
    return noteBar(f) && noteBar(f)->isVisibleTo(f.view.get());
}

// What the bar's button is read as.
QString noteBarReadAs(WindowFixture &f)
{
    return noteBar(f)->openButton()->accessibleName();
}

// Matches the whole title and gives null when there is no such entry. Callers trigger the result
// directly, so a renamed entry crashes the test instead of failing an expectation.
QAction *barMenuEntry(WindowFixture &f, const QString &title)
{
    for (QAction *action : noteBar(f)->actionsMenu()->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Runs one table of link states through the same checks: the reminder's line, the accessible
// names, the tooltip and the cut text must all derive from the same wording. Each case gets a
// fresh fixture, so a link staged for one cannot leak into the next.
TEST(ReturnNoteBar, TheReminderReadsTheNoteOrSaysWhyNot)
{
    // 10 characters and then 400 times 16 make 6410 bytes, well past the 4096 the case is named
    // for.
    const QString longText
        = QStringLiteral("Long plan\n") + QStringLiteral("step after step ").repeated(400);
    const struct
    {
        const char *what;
        std::function<void(WindowFixture &)> stage;
        bool shown;
        // The line after "Return note: ", or a check of it.
        std::function<bool(const QString &)> line;
    } cases[] = {
        {"no link", [](WindowFixture &) {}, false, nullptr},
        {"a link to a document that is not live",
            [](WindowFixture &f) { f.linkReturnNote(newUuid()); }, true,
            [](const QString &line) {
                // The checks below still put the usual prefix before this, so the button reads
                // "Return note: Return note not available on this computer".
                return line == u"Return note not available on this computer";
            }},
        {"a note with no revision and no buffer",
            [](WindowFixture &f) {
                // Only a header is registered, so the document is live but has no text to read.
                RecoveryDocument note;
                note.title = QStringLiteral("Untitled note");
                f.registry.updateHeader(note);
                f.linkReturnNote(note.id);
            },
            true, [](const QString &line) { return line == kBarEmptyNote; }},
        {"a short closed note",
            [](WindowFixture &f) {
                // The blank line and the run of spaces each come out as one space in the expected
                // line.
                f.linkReturnNote(
                    f.open.listedDocument(QStringLiteral("Call Ada\n\nabout   the plan")).id);
            },
            true, [](const QString &line) { return line == u"Call Ada about the plan"; }},
        {"a closed note over 4096 bytes",
            [&](WindowFixture &f) { f.linkReturnNote(f.open.listedDocument(longText).id); }, true,
            [](const QString &line) {
                return line.startsWith(u"Long plan step after") && line.endsWith(u"step\u2026");
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WindowFixture f(1);
        c.stage(f);
        ASSERT_NE(noteBar(f), nullptr) << "a window of a session has its bar";
        EXPECT_EQ(noteBarShown(f), c.shown);
        // The unlinked case has no line check; calling its empty function would throw.
        if (!c.shown)
            continue;
        SessionReturnNoteReminder *reminder = noteBar(f)->reminder();
        const QString prefix = QStringLiteral("Return note: ");
        // The line may arrive after the link is made, so it is polled, and the last value seen is
        // printed on failure.
        EXPECT_TRUE(waitUntil([&] { return c.line(reminder->model().line()); }))
            << reminder->model().line().toStdString();
        const QString line = reminder->model().line();
        EXPECT_EQ(reminder->accessibleName(), prefix + line);
        EXPECT_EQ(noteBarReadAs(f), prefix + line);
        EXPECT_EQ(shownToolTip(reminder->toolTip()), line + QStringLiteral("\n") + kBarHelp);
        // At most two lines, the rest behind "…"; what shows begins the text.
        const QStringList shown = reminder->text().split(u'\n');
        EXPECT_LE(shown.size(), 2);
        // Only the first line is compared, because the second may end in an ellipsis that the full
        // text does not contain.
        EXPECT_TRUE((prefix + line).startsWith(shown.first())) << shown.first().toStdString();
    }
}

// Calls the line breaker directly, without a window. The first text has 13 + 200 * 5 = 1013
// characters, far too many for two lines at width 200, so the tail is cut; the short one fits at
// width 2000 and comes back whole as a single line.
TEST(ReturnNoteBar, ShownLinesAreAtMostTwoAndCutAtTheTail)
{
    const QFont font = QApplication::font();
    const QString text = QStringLiteral("Return note: ") + QStringLiteral("word ").repeated(200);
    const QStringList narrow = SessionReturnNoteReminder::shownLines(text, font, 200);
    ASSERT_EQ(narrow.size(), 2);
    EXPECT_TRUE(narrow.last().endsWith(u'\u2026'));
    EXPECT_TRUE(text.startsWith(narrow.first()));
    const QString fits = QStringLiteral("Return note: short");
    EXPECT_EQ(SessionReturnNoteReminder::shownLines(fits, font, 2000), QStringList {fits});
}

TEST(ReturnNoteBar, ItSitsUnderTheTabBarAboveTheInvitationOnlyInASession)
{
    WindowFixture f(1);
    f.linkReturnNote(f.open.listedDocument(QStringLiteral("Note")).id);
    ASSERT_TRUE(noteBarShown(f));
    // The cast is unchecked: the bar's parent must keep laying out its children in a vertical box.
    auto *column = static_cast<QVBoxLayout *>(noteBar(f)->parentWidget()->layout());
    const int at = column->indexOf(noteBar(f));
    // Positions count from 0, and the divider takes one of its own, so three items come before the
    // bar.
    EXPECT_EQ(at, 3) << "after the tab bar, its divider and the workspace focus bar";
    EXPECT_EQ(column->itemAt(at - 1)->widget()->objectName(), QStringLiteral("workspace.focus"));
    EXPECT_EQ(column->itemAt(at + 1)->widget(),
        f.find<GettingStartedInvitation>("organization.invitation"));

    // A window outside any session has no bar.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        // Clears the session of the fixture's window, after which the view drops the bar
        // altogether instead of hiding it.
        for (RecoveryWindow &window : windows)
            window.sessionID.reset();
    });
    EXPECT_EQ(noteBar(f), nullptr);
}

// Here the note is the document already open in the window, so the bar has to follow the live
// buffer and not a stored revision.
TEST(ReturnNoteBar, TypingInTheOpenNoteChangesTheBar)
{
    WindowFixture f(1);
    const QUuid noteID = f.record.documents.first();
    f.linkReturnNote(noteID);
    // Waiting for the editor and the first reading comes before typing: the loaded buffer is
    // dereferenced below, and the later change must be told apart from the initial text.
    ASSERT_TRUE(waitUntil([&] { return f.view->editorView() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return noteBarReadAs(f) == u"Return note: text 0"; }));
    // Two newlines and "and more" are typed after "text 0"; the bar folds the newlines into one
    // space.
    typeAtEnd(*f.registry.loadedBuffer(noteID), QStringLiteral("\n\nand more"));
    EXPECT_TRUE(waitUntil([&] { return noteBarReadAs(f) == u"Return note: text 0 and more"; }))
        << noteBarReadAs(f).toStdString();
}

TEST(ReturnNoteBar, ClickingOpensTheNoteAndANoteNotLiveIsReported)
{
    WindowFixture f(1);
    f.application.returnNoteRegistry = &f.registry;
    const QUuid sessionID = noteSessionOf(f);
    const RecoveryDocument note = f.open.listedDocument(QStringLiteral("Note"));
    f.linkReturnNote(note.id);
    ASSERT_TRUE(noteBarShown(f));
    click(noteBar(f)->openButton());
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.application.windowRequests.isEmpty(); }));
    // The bar asks with false, both from its button and from its menu. The tab bar's document
    // actions menu asks with true, which also creates a missing note.
    EXPECT_EQ(f.application.returnNoteRequests, (QList {std::pair {sessionID, false}}));
    EXPECT_TRUE(f.live()->documents.contains(note.id)) << "opened in the session's window";
    EXPECT_EQ(f.live()->selected, note.id);
    EXPECT_TRUE(f.application.actionErrors.isEmpty());

    barMenuEntry(f, "Open Return Note")->trigger();
    // The requests pile up over the test, so the second opening is recognised by the count
    // reaching 2.
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.application.windowRequests.size() == 2; }));
    EXPECT_EQ(f.application.returnNoteRequests.last(), (std::pair {sessionID, false}));

    // An id that no document has: the click must end in an error, not in an opened tab.
    f.linkReturnNote(newUuid());
    click(noteBar(f)->openButton());
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.application.actionErrors.isEmpty(); }));
    EXPECT_EQ(f.application.actionErrors, QStringList {kBarNotAvailable});
    EXPECT_EQ(f.registry.error(), kBarNotAvailable);
}

TEST(ReturnNoteBar, UnpinningRemovesTheBarAndAFailureKeepsTheLink)
{
    WindowFixture f(1);
    const RecoveryDocument note = f.open.listedDocument(QStringLiteral("Note"));
    f.linkReturnNote(note.id);
    // Puts the link into the store first. Otherwise the check after the failed commit could not
    // show that the stored link survived.
    runFallible(f.registry.saveWindows());
    ASSERT_TRUE(noteBarShown(f));

    // Nothing while another library change runs.
    f.registry.setTransitioning(true);
    barMenuEntry(f, "Unpin Return Note")->trigger();
    f.registry.setTransitioning(false);
    EXPECT_EQ(f.returnNote(), note.id);
    // The refused attempt stops before editors are committed, so the count is still 0.
    EXPECT_EQ(f.application.committedEditors, 0);

    // From here commits fail with "disk full" until the switch is turned off again.
    CommitFailure failure(f.open.store());
    failure.set(true);
    barMenuEntry(f, "Unpin Return Note")->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.application.actionErrors.isEmpty(); }));
    EXPECT_EQ(f.returnNote(), note.id) << "the link as it was";
    // The store is read afresh, so a link lost on disk would show even if memory had been
    // restored.
    EXPECT_EQ(loadStoredLibrary(f.open.store()).session(noteSessionOf(f))->returnNoteID, note.id);
    EXPECT_TRUE(f.application.actionErrors.first().contains("disk full"));
    EXPECT_EQ(f.registry.error(), f.application.actionErrors.first());
    EXPECT_TRUE(noteBarShown(f));

    failure.set(false);
    barMenuEntry(f, "Unpin Return Note")->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.returnNote(); }));
    EXPECT_FALSE(noteBarShown(f)) << "neither the bar nor its divider";
    EXPECT_EQ(
        loadStoredLibrary(f.open.store()).session(noteSessionOf(f))->returnNoteID, std::nullopt);
    // The successful change also clears the error left by the failed one.
    EXPECT_EQ(f.registry.error(), std::nullopt);
    // One for the failed attempt and one for the successful one; the attempt during the transition
    // added none.
    EXPECT_EQ(f.application.committedEditors, 2);
}

} // namespace
} // namespace vantrel::test
