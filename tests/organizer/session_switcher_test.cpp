/*
 * Tests the session button of a window and the popover it opens. The fixture joins a registry
 * holding one window, the window's model, whose flag says whether the popover shows, and a set of
 * actions that only record what is asked. Clicks and keys go to the button or the popover, and
 * changes to the library go through the registry while the button follows them. The flag is
 * cleared at once when the popover closes, but the popover's end and the request to the
 * application may come later, so the tests wait for those.
 */
#include "organizer/SessionSwitcher.h"

#include "registry/WindowTestSupport.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"
#include "window/RecoveryWindowModel.h"
#include "support/ShownToolTip.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

void pressKey(QWidget *target, int key)
{
    // Sent straight to the target, which therefore needs no keyboard focus. Only the press is
    // sent, since the keys used here act on it.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
}

// A window of an open registry with its session button, shown, and the
// requests the button makes of the application.
struct SwitcherFixture
{
    // The order of the members is needed: the record is made in the open registry and the model
    // takes its id from the record. The host comes after them and owns the button, so the button
    // is destroyed before the registry and the model it refers to.
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow record = windowWithDocuments(open, 1);
    // The model's presentation callback does nothing here; these tests use only its flag for the
    // popover.
    RecoveryWindowModel model {record.id, {}, [](const WindowPresentation &) {}};
    QList<QUuid> resumed;
    int starts = 0;
    QList<QUuid> notesOpened;
    QWidget host;
    SessionSwitcher *button = nullptr;

    SwitcherFixture()
    {
        SessionSwitcherActions actions;
        // The actions hold this fixture's address and do nothing but record, so a test can tell a
        // request from its effect and count repeats.
        actions.resume = [this](QUuid id) { resumed.append(id); };
        actions.start = [this] { ++starts; };
        actions.openReturnNote = [this](QUuid id) { notesOpened.append(id); };
        button = new SessionSwitcher(registry, model, std::move(actions), &host);
        host.resize(400, 60);
        host.show();
    }

    // Read from the record taken when the window was made, so it still gives the id after the
    // session has been removed from the library. The window must have been made with a session.
    QUuid windowSession() const { return *record.sessionID; }
    // Adds a session with this name to the library; newer than the others.
    QUuid addSession(const QString &name)
    {
        VantrelSession session;
        session.name = name;
        // Each added session is stamped a further 60 seconds ahead: the first 60, the second 120.
        // The order by age is then fixed, however fast the test runs.
        session.createdAt = QDateTime::currentDateTimeUtc().addSecs(60 * ++m_added);
        registry.modifyLibrary([&](SessionLibrary &library) { library.sessions.append(session); });
        return session.id;
    }
    void renameWindowSession(const QString &name)
    {
        // The change goes through the registry, as one in the application would, so the button
        // hears of it. If the window's session is gone, nothing matches and nothing changes.
        registry.modifyLibrary([&](SessionLibrary &library) {
            for (VantrelSession &session : library.sessions) {
                if (session.id == windowSession())
                    session.name = name;
            }
        });
    }
    void linkReturnNote(const QUuid &sessionID, const QString &text)
    {
        // The note is stored and its header made known before the session is linked to it, so the
        // link has a document to lead to from the start.
        const RecoveryDocument note = open.storedDocument(text);
        registry.updateHeader(note);
        registry.modifyLibrary([&](SessionLibrary &library) {
            for (VantrelSession &session : library.sessions) {
                if (session.id == sessionID)
                    session.returnNoteID = note.id;
            }
        });
    }
    SessionSwitcherPopover *openPopover()
    {
        // A click on the button while the popover is open would close it, so it is clicked only
        // when the flag is off. The result can be null, which the callers assert on.
        if (!model.showSessionSwitcher())
            click(button);
        return button->popover();
    }
    template <typename T> T *inPopover(const char *name)
    {
        // Null when no popover is open, and also when it has no child of this type and name.
        return button->popover() ? button->popover()->findChild<T *>(QString::fromUtf8(name))
                                 : nullptr;
    }
    QStringList rowTitles()
    {
        QStringList titles;
        // Titles in the order of the rows. The popover must be open, as it is not checked here.
        for (SessionSwitcherRow *row : button->popover()->rows())
            titles.append(row->text());
        return titles;
    }
    bool noRequests() const { return resumed.isEmpty() && starts == 0 && notesOpened.isEmpty(); }

private:
    int m_added = 0;
};

TEST(SessionSwitcher, TheButtonNamesTheWindowsSession)
{
    SwitcherFixture f;
    f.renameWindowSession(QStringLiteral("Draft"));
    EXPECT_EQ(f.button->objectName(), QStringLiteral("session.switcher"));
    EXPECT_EQ(shownToolTip(f.button->toolTip()),
        QStringLiteral("Window session: Draft. Resume another session without moving these tabs."));
    EXPECT_EQ(f.button->accessibleName(), QStringLiteral("Session: Draft"));
    EXPECT_TRUE(f.button->text().startsWith(QStringLiteral("Draft"))) << f.button->text().toStdString();

    // A long name is cut in the middle and the button stays narrow.
    const QString longName = QStringLiteral("Quarterly planning ") + QStringLiteral("x").repeated(80)
        + QStringLiteral(" final");
    // The name has 19 + 80 + 6 = 105 characters, too many for the button's greatest width.
    f.renameWindowSession(longName);
    // The accessible name keeps the whole name; only the text drawn on the button is cut.
    EXPECT_EQ(f.button->accessibleName(), QStringLiteral("Session: ") + longName);
    EXPECT_TRUE(f.button->text().contains(QChar(0x2026))) << f.button->text().toStdString();
    EXPECT_TRUE(f.button->text().startsWith(QStringLiteral("Quarterly")));
    // The size hint may ask for more than the button is allowed, so it is first held to the
    // maximum size. The width the button really has is checked after it.
    EXPECT_LE(f.button->sizeHint().boundedTo(f.button->maximumSize()).width(),
        SessionSwitcher::maximumButtonWidth);
    EXPECT_LE(f.button->width(), SessionSwitcher::maximumButtonWidth);
}

TEST(SessionSwitcher, AWindowWhoseSessionIsGoneSaysSoAndListsTheActiveSession)
{
    SwitcherFixture f;
    const QUuid other = f.addSession(QStringLiteral("Elsewhere"));
    // The removal and the new active session are one change, so no listener sees a library whose
    // active session is already gone.
    f.registry.modifyLibrary([&](SessionLibrary &library) {
        library.sessions.removeIf([&](const VantrelSession &s) { return s.id == f.windowSession(); });
        library.activeSessionID = other;
    });
    EXPECT_EQ(f.button->accessibleName(), QStringLiteral("Session: Session unavailable"));
    ASSERT_NE(f.openPopover(), nullptr);
    // The deleted session is the given current one: no Current row, nothing
    // selected falls back to the active session.
    EXPECT_EQ(f.rowTitles(), QStringList {QStringLiteral("Elsewhere")});
}

TEST(SessionSwitcher, ThePopoverOpensAfreshWithTheWindowsSessionSelected)
{
    SwitcherFixture f;
    f.renameWindowSession(QStringLiteral("Mine"));
    f.addSession(QStringLiteral("Older"));
    f.addSession(QStringLiteral("Newer"));
    SessionSwitcherPopover *popover = f.openPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(f.model.showSessionSwitcher());
    EXPECT_EQ(popover->size(), SessionSwitcherPopover::fixedSize);
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // The window's own session comes first although it is the oldest, under the Current heading.
    // The others follow from newest to oldest, which is why Newer, added last, stands before
    // Older.
    EXPECT_EQ(f.rowTitles(),
        (QStringList {QStringLiteral("Mine"), QStringLiteral("Newer"), QStringLiteral("Older")}));
    QStringList headers;
    for (QLabel *label : popover->findChildren<QLabel *>(QStringLiteral("session.switcher.section")))
        if (label->isVisibleTo(popover))
            headers.append(label->text());
    EXPECT_EQ(headers, (QStringList {QStringLiteral("Current"), QStringLiteral("All Sessions")}));
    EXPECT_EQ(popover->list().selected(), f.windowSession());
    EXPECT_TRUE(popover->rows().first()->isSelected());
    EXPECT_EQ(shownToolTip(popover->rows().first()->toolTip()), QStringLiteral("Mine \u00B7 "));
    EXPECT_EQ(SessionSwitcherRow::detailText(popover->list().visibleRows().first()),
        QStringLiteral("Open"));

    // Typing narrows the list; the next opening starts empty again.
    auto *query = f.inPopover<QLineEdit>("session.switcher.query");
    ASSERT_NE(query, nullptr);
    // Matches "Newer" in spite of the capital letter, and neither of the others. The window's
    // session drops out of the list, so the selection moves to the first row left.
    query->setText(QStringLiteral("new"));
    EXPECT_EQ(f.rowTitles(), QStringList {QStringLiteral("Newer")});
    EXPECT_EQ(popover->list().selected(), popover->rows().first()->sessionID());
    // Matches no session: the list is empty, the note about it shows, and Resume has nothing to
    // act on.
    query->setText(QStringLiteral("orchard"));
    EXPECT_TRUE(f.rowTitles().isEmpty());
    EXPECT_TRUE(f.inPopover<QLabel>("session.switcher.noMatches")->isVisibleTo(popover));
    EXPECT_FALSE(f.inPopover<QPushButton>("session.switcher.resume")->isEnabled());
    pressKey(query, Qt::Key_Escape);
    // The popover goes some time after the key. Opening again before that could find the old one.
    ASSERT_TRUE(waitUntil([&] { return !f.button->popover(); }));
    SessionSwitcherPopover *again = f.openPopover();
    ASSERT_NE(again, nullptr);
    // The query from the first opening is not carried over, so all three sessions are listed
    // again.
    EXPECT_EQ(again->list().query(), QString());
    EXPECT_EQ(f.rowTitles().size(), 3);
    EXPECT_EQ(again->list().selected(), f.windowSession());
}

TEST(SessionSwitcher, OpenReturnNoteFollowsTheSelection)
{
    SwitcherFixture f;
    const QUuid noted = f.addSession(QStringLiteral("Noted"));
    // Linked before the popover opens, so its rows are built with the note in place.
    f.linkReturnNote(noted, QStringLiteral("Next: call the printer"));
    SessionSwitcherPopover *popover = f.openPopover();
    ASSERT_NE(popover, nullptr);
    auto *openNote = f.inPopover<QPushButton>("session.openReturnNote");
    auto *query = f.inPopover<QLineEdit>("session.switcher.query");
    EXPECT_FALSE(openNote->isVisibleTo(popover)) << "the window's session has no note";
    // Down in the query field moves the selection in the list, here from the window's session to
    // the noted one in the second row.
    pressKey(query, Qt::Key_Down);
    EXPECT_EQ(popover->list().selected(), noted);
    EXPECT_TRUE(openNote->isVisibleTo(popover));
    // The noted row carries its reminder.
    EXPECT_NE(popover->rows().at(1)->findChild<QLabel *>(QStringLiteral("session.returnNote.reminder")),
        nullptr);
    EXPECT_EQ(popover->rows().at(0)->findChild<QLabel *>(QStringLiteral("session.returnNote.reminder")),
        nullptr);
    pressKey(query, Qt::Key_Up);
    EXPECT_FALSE(openNote->isVisibleTo(popover));
    pressKey(query, Qt::Key_Down);
    click(openNote);
    // The flag is cleared within the click, while the request may reach the application only
    // later.
    EXPECT_FALSE(f.model.showSessionSwitcher());
    ASSERT_TRUE(waitUntil([&] { return !f.notesOpened.isEmpty(); }));
    EXPECT_EQ(f.notesOpened, QList<QUuid> {noted});
    // Opening the note must not resume the session it belongs to.
    EXPECT_TRUE(f.resumed.isEmpty());
}

TEST(SessionSwitcher, EveryWayOfClosingClearsTheFlagAndOnlyChoicesAsk)
{
    // Each entry closes an open popover in one way and names the one request expected from it, so
    // a new way of closing needs just a new entry here.
    const struct
    {
        const char *way;
        std::function<void(SwitcherFixture &, SessionSwitcherPopover *)> close;
        // What the application was asked: "resume", "start", "note" or "".
        const char *request;
    } ways[] = {
        {"Escape",
            [](SwitcherFixture &f, SessionSwitcherPopover *) {
                pressKey(f.inPopover<QLineEdit>("session.switcher.query"), Qt::Key_Escape);
            },
            ""},
        {"Cancel",
            [](SwitcherFixture &f, SessionSwitcherPopover *) {
                click(f.inPopover<QPushButton>("session.switcher.cancel"));
            },
            ""},
        {"the button again",
            [](SwitcherFixture &f, SessionSwitcherPopover *) { click(f.button); }, ""},
        {"the flag cleared by the window",
            [](SwitcherFixture &f, SessionSwitcherPopover *) {
                f.model.setShowSessionSwitcher(false);
            },
            ""},
        {"a click elsewhere",
            [](SwitcherFixture &, SessionSwitcherPopover *popover) {
                // This point lies above and to the left of the popover. It is sent to the popover
                // itself because an open Qt popup receives the mouse presses made outside it.
                const QPoint outside(-20, -20);
                QMouseEvent press(QEvent::MouseButtonPress, outside, popover->mapToGlobal(outside),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(popover, &press);
            },
            ""},
        {"Return in the field",
            [](SwitcherFixture &f, SessionSwitcherPopover *) {
                pressKey(f.inPopover<QLineEdit>("session.switcher.query"), Qt::Key_Return);
            },
            "resume"},
        {"Return in the list",
            [](SwitcherFixture &f, SessionSwitcherPopover *) {
                // The same key is sent to the list instead of the field, as when the user has
                // moved the focus there.
                pressKey(f.inPopover<QScrollArea>("session.switcher.results"), Qt::Key_Return);
            },
            "resume"},
        {"Resume",
            [](SwitcherFixture &f, SessionSwitcherPopover *) {
                click(f.inPopover<QPushButton>("session.switcher.resume"));
            },
            "resume"},
        {"a click on the row",
            [](SwitcherFixture &, SessionSwitcherPopover *popover) {
                // The first row is the window's own session, so this asks for the same session as
                // the other ways to resume.
                click(popover->rows().first());
            },
            "resume"},
        {"Start a Session…",
            [](SwitcherFixture &f, SessionSwitcherPopover *) {
                click(f.inPopover<QPushButton>("session.start"));
            },
            "start"},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        // A new fixture for each way, so that no request or open popover is carried over from the
        // one before.
        SwitcherFixture f;
        // The popover may be deleted as it closes. QPointer then turns null, where a plain pointer
        // would be left dangling for the wait below.
        QPointer<SessionSwitcherPopover> popover = f.openPopover();
        ASSERT_NE(popover, nullptr);
        way.close(f, popover);
        EXPECT_FALSE(f.model.showSessionSwitcher());
        // Hidden counts as gone, since the deletion may follow later.
        ASSERT_TRUE(waitUntil([&] { return !popover || popover->isHidden(); }))
            << "the popover went";
        EXPECT_EQ(f.button->popover(), nullptr);
        // As a QByteArray the request is compared by its text; two char pointers would be compared
        // by address.
        const QByteArray request(way.request);
        if (request == "resume") {
            // The list must hold exactly the one id, so asking twice would fail as well.
            EXPECT_TRUE(waitUntil([&] { return f.resumed == QList<QUuid> {f.windowSession()}; }));
        } else {
            EXPECT_TRUE(f.resumed.isEmpty());
        }
        EXPECT_EQ(f.starts, request == "start" ? 1 : 0);
        // Whatever was asked is asked once; after Escape and Cancel nothing.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.notesOpened.isEmpty());
        // Reads as: if no request is expected, then none of the three was made.
        EXPECT_TRUE(!request.isEmpty() || f.noRequests());
    }
}

TEST(SessionSwitcher, ResumeActsOnlyOnAShownSelectedRow)
{
    SwitcherFixture f;
    const QUuid other = f.addSession(QStringLiteral("Other"));
    SessionSwitcherPopover *popover = f.openPopover();
    ASSERT_NE(popover, nullptr);
    auto *query = f.inPopover<QLineEdit>("session.switcher.query");
    pressKey(query, Qt::Key_Down);
    // The test needs the other session selected before it is deleted, so it stops here if the key
    // did not move the selection.
    ASSERT_EQ(popover->list().selected(), other);
    // The selected session is deleted while the popover shows: it stays
    // selected, and Return resumes nothing.
    f.registry.modifyLibrary([&](SessionLibrary &library) {
        // Only the library changes; the popover stays open and has to cope with its selected row
        // going away.
        library.sessions.removeIf([&](const VantrelSession &s) { return s.id == other; });
    });
    EXPECT_EQ(popover->list().selected(), other);
    // The selection still holds an id, but it has no row in the list any more. Return must then
    // neither ask for anything nor close the popover.
    pressKey(query, Qt::Key_Return);
    EXPECT_TRUE(f.model.showSessionSwitcher()) << "still open";
    EXPECT_TRUE(f.noRequests());
}

TEST(SessionSwitcher, ShowMoreSessionsAddsAPage)
{
    SwitcherFixture f;
    // With the window's own session this makes 101, one more than the 100 rows of the first page.
    for (int number = 0; number < 100; ++number)
        f.addSession(QStringLiteral("Extra %1").arg(number));
    SessionSwitcherPopover *popover = f.openPopover();
    ASSERT_NE(popover, nullptr);
    auto *more = f.inPopover<QPushButton>("session.switcher.more");
    EXPECT_EQ(popover->rows().size(), 100);
    ASSERT_TRUE(more->isVisibleTo(popover));
    click(more);
    // The second page holds just the one session left over, and with nothing more to add the
    // button goes.
    EXPECT_EQ(popover->rows().size(), 101);
    EXPECT_FALSE(more->isVisibleTo(popover));
}

} // namespace
} // namespace vantrel::test
