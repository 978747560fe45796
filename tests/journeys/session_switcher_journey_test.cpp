// Switching sessions as a person does: the window's session button and Find →
// Switch Session… open "Resume a Session"; typing, the arrow keys, Return, a
// click on a row or Resume bring another session's windows forward, while
// the window the switcher belongs to keeps its tabs. The popover also starts
// a session, opens a return note, and closes without doing anything.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vantrel::journey {
namespace {

// The tests open the popover with openSwitcher, act in it, wait for popoverClosed and then look at
// which window is active, since the popover's closing and the other window's coming forward are
// waited for separately. Where a second session is needed, startDraftSession makes it through the
// panel and leaves the first window active, so that the switcher belongs to that one. The rows are
// found as buttons named after their sessions. The last test puts its sessions straight into the
// library through the delegate's registry instead of starting them one by one.
const QString kPopoverHeading = QStringLiteral("Resume a Session");
const QString kWindowMenu = QStringLiteral("Window");
const QStringList kSwitchSessionItem {QStringLiteral("Find"), QStringLiteral("Switch Session…")};

QString windowTitleOf(const QString &document)
{
    return document + QStringLiteral(" — Vantrel");
}

// The window's session button: the one read as "Session: " and the title.
QString sessionButtonName(Journey &journey)
{
    QWidget *window = journey.activeWindow();
    // Without an active window the name is empty, which openSwitcher takes as a failure to open.
    if (!window)
        return {};
    // The search goes through the whole widget tree below the window and takes the first visible
    // match. The accessible name is compared, as it carries the "Session: " prefix the tests rely
    // on.
    for (const QWidget *each : window->findChildren<QWidget *>()) {
        if (each->isVisible() && each->accessibleName().startsWith(QStringLiteral("Session: ")))
            return each->accessibleName();
    }
    return {};
}

// Opens the popover on the active window, through the menu or the button.
bool openSwitcher(Journey &journey, bool throughButton)
{
    if (throughButton) {
        // The button's name contains the session's title and so differs between windows; it has to
        // be read from the active window before it can be clicked.
        const QString button = sessionButtonName(journey);
        if (button.isEmpty() || !journey.clickButton(button))
            return false;
    } else if (!journey.chooseMenu(kSwitchSessionItem)) {
        return false;
    }
    // An open popup is not enough, as it could be some other one: the heading has to show in it.
    // The null check comes first, before its texts are read.
    return journey.waitUntil([&] {
        return journey.openPopup()
            && journey.visibleTexts(journey.openPopup()).contains(kPopoverHeading);
    });
}

bool popoverClosed(Journey &journey)
{
    return journey.waitUntil([&] { return journey.openPopup() == nullptr; });
}

// Types a first line into the window the journey starts with.
QWidget *firstWindow(Journey &journey)
{
    journey.type(QStringLiteral("Earlier work"));
    return journey.waitForWindowTitled(windowTitleOf(QStringLiteral("Earlier work")));
}

// Starts a session named "Draft" through the Start a Session panel, types
// into its window, then comes back to the first window through the Window
// menu. The Draft window, or null.
QWidget *startDraftSession(Journey &journey, QWidget *first)
{
    EXPECT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Start a Session…")}));
    QWidget *panel = journey.waitForWindowTitled(QStringLiteral("Start a Session"));
    // The session's name is typed next, so the panel has to be active before the keys are sent.
    if (!panel || !journey.waitUntil([&] { return journey.activeWindow() == panel; }))
        return nullptr;
    journey.type(QStringLiteral("Draft"));
    journey.press(QKeySequence(Qt::Key_Return));
    // The first window and the panel are both ruled out, and an editor has to show, or "Draft
    // text" could be typed into the wrong place.
    if (!journey.waitUntil([&] {
            return journey.activeWindow() && journey.activeWindow() != first
                && journey.activeWindow() != panel && journey.showsEditor();
        }))
        return nullptr;
    // The document's title becomes "Draft text" while the session stays "Draft". The two names let
    // later checks tell a window's title from its session's.
    journey.type(QStringLiteral("Draft text"));
    QWidget *draft = journey.waitForWindowTitled(windowTitleOf(QStringLiteral("Draft text")));
    EXPECT_TRUE(journey.waitUntilTextStored());
    // The Window menu names windows by their full titles. Going back to the first window makes its
    // session the current one when the switcher opens.
    EXPECT_TRUE(journey.chooseMenu({kWindowMenu, windowTitleOf(QStringLiteral("Earlier work"))}));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == first; }));
    // Null if the title never appeared; callers check this before they go on.
    return draft;
}

TEST(SessionSwitcherJourney, TheMenuAndTheButtonListTheWindowsOwnSessionUnderCurrent)
{
    for (const bool throughButton : {false, true}) {
        SCOPED_TRACE(throughButton ? "the session button" : "Find → Switch Session…");
        Journey journey;
        QWidget *window = firstWindow(journey);
        ASSERT_NE(window, nullptr);
        const QString button = sessionButtonName(journey);
        // A session that was never named gets a title beginning "Session · ", so after the
        // button's prefix the word stands twice.
        ASSERT_TRUE(button.startsWith(QStringLiteral("Session: Session · ")))
            << button.toStdString();
        // Drops the nine characters of "Session: " and leaves the title as the popover's row
        // should show it.
        const QString title = button.mid(QStringLiteral("Session: ").size());

        ASSERT_TRUE(openSwitcher(journey, throughButton));
        QWidget *popover = journey.openPopup();
        // The sessions are listed once the library has read them.
        QStringList texts;
        // The wait's result is not used: texts keeps what the last try read, and the checks below
        // then name each text that is absent.
        journey.waitUntil([&] {
            texts = journey.visibleTexts(popover);
            return texts.contains(QStringLiteral("Current")) && texts.contains(title);
        });
        for (const QString &text : {QStringLiteral("Current"), title, QStringLiteral("Open"),
                 QStringLiteral("Start a Session…"), QStringLiteral("Cancel"),
                 QStringLiteral("Resume"),
                 QStringLiteral("Resumes existing windows and tabs. Your current window stays in "
                                "its session.")})
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Show more sessions")));
        // Positions are taken within the popover, where y grows downwards, so the smaller y is the
        // higher line. Both have to be found before they are compared.
        const std::optional<QPoint> current
            = journey.whereShown(QStringLiteral("Current"), popover);
        const std::optional<QPoint> row = journey.whereShown(title, popover);
        ASSERT_TRUE(current && row);
        EXPECT_LT(current->y(), row->y()) << "the session is listed under Current";
        // buttonEnabled is empty when there is no such button, so this asks for a button that
        // exists and is enabled. No key has been pressed yet: the selection is there from the
        // start.
        EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Resume")), std::optional(true))
            << "its row is selected";

        // On X11, window 0 stands for the whole screen. Elsewhere the popover alone is drawn. The
        // pictures are for a person to look at; no check reads them.
        if (QGuiApplication::platformName() == u"xcb") {
            // The screen as a person sees it: the window with the popover open.
            const QString shot = QStringLiteral("/tmp/vantrel-session-switcher%1.png")
                                     .arg(throughButton ? QStringLiteral("-button") : QString());
            QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
        } else {
            journey.screenshot(
                QStringLiteral("/tmp/vantrel-session-switcher-offscreen.png"), popover);
        }
        journey.press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(popoverClosed(journey));
    }
}

TEST(SessionSwitcherJourney, TypingTheNameAndReturnBringTheSessionsWindowForward)
{
    Journey journey;
    QWidget *first = firstWindow(journey);
    ASSERT_NE(first, nullptr);
    QWidget *draft = startDraftSession(journey, first);
    ASSERT_NE(draft, nullptr);
    // "Session: Session · " is 19 characters long. The first window's session is still the unnamed
    // one, so what follows is a real switch.
    EXPECT_EQ(sessionButtonName(journey).left(19), QStringLiteral("Session: Session · "));

    ASSERT_TRUE(openSwitcher(journey, false));
    // Lower case finds "Draft" as well. The window's own session is selected when the popover
    // opens, so typing also has to move the selection for Return to resume the right one.
    journey.type(QStringLiteral("draft"));
    journey.press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(popoverClosed(journey));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == draft; }));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Draft text"));
    // Read from the active window, which is now the draft's.
    EXPECT_EQ(sessionButtonName(journey), QStringLiteral("Session: Draft"));
    // The first window kept its tab and its session.
    EXPECT_TRUE(journey.visibleTexts(first).contains(QStringLiteral("Earlier work")));
    EXPECT_FALSE(journey.visibleTexts(first).contains(QStringLiteral("Draft text")));
    // Still two: the draft's existing window came forward and no new one was made for it.
    EXPECT_EQ(journey.shownWindows().size(), 2);
}

TEST(SessionSwitcherJourney, AClickOnARowOrResumeAfterDownResumesAtOnce)
{
    for (const bool clickRow : {true, false}) {
        SCOPED_TRACE(clickRow ? "a click on the row" : "Down, then Resume");
        Journey journey;
        QWidget *first = firstWindow(journey);
        ASSERT_NE(first, nullptr);
        QWidget *draft = startDraftSession(journey, first);
        ASSERT_NE(draft, nullptr);
        ASSERT_TRUE(openSwitcher(journey, true));
        // A click on the row resumes without the Resume button, whereas Down merely moves the
        // selection and needs Resume after it.
        if (clickRow) {
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Draft")));
        } else {
            // The window's own session first, then the draft.
            journey.press(QKeySequence(Qt::Key_Down));
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Resume")));
        }
        ASSERT_TRUE(popoverClosed(journey));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == draft; }));
        // Being active does not prove that the editor has the keyboard focus. The "!" does, and it
        // lands after "Draft text" because the caret stayed at the end.
        journey.type(QStringLiteral("!"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("Draft text!")) << "the keys go to it";
        EXPECT_TRUE(journey.visibleTexts(first).contains(QStringLiteral("Earlier work")));
    }
}

TEST(SessionSwitcherJourney, StartASessionInThePopoverOpensThePanel)
{
    Journey journey;
    ASSERT_NE(firstWindow(journey), nullptr);
    ASSERT_TRUE(openSwitcher(journey, true));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Start a Session…")));
    // The popover has to be gone before the panel is looked for, so the panel is checked as a
    // window of its own.
    ASSERT_TRUE(popoverClosed(journey));
    QWidget *panel = journey.waitForWindowTitled(QStringLiteral("Start a Session"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == panel; }));
}

TEST(SessionSwitcherJourney, OpenReturnNoteOpensTheNoteMadeFromDocumentActions)
{
    Journey journey;
    QWidget *window = firstWindow(journey);
    ASSERT_NE(window, nullptr);
    // The note opens as a tab in the same window, and the window's title changes to the note's
    // first line.
    ASSERT_TRUE(journey.chooseButtonMenu(
        QStringLiteral("Document Actions"), {QStringLiteral("Create Return Note")}));
    const QString noteWindow = windowTitleOf(QStringLiteral("Next: Write the next action here."));
    ASSERT_NE(journey.waitForWindowTitled(noteWindow), nullptr);
    // The note's tab closes; the session keeps the note.
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    // The title's return to "Earlier work" shows that the note's tab is closed. Without this step
    // the note could be found later merely because its tab was still there.
    ASSERT_NE(journey.waitForWindowTitled(windowTitleOf(QStringLiteral("Earlier work"))), nullptr);

    ASSERT_TRUE(openSwitcher(journey, false));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Return note: ")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Open Return Note")));
    ASSERT_TRUE(popoverClosed(journey));
    ASSERT_NE(journey.waitForWindowTitled(noteWindow), nullptr);
    // The title and the editor's text are waited for separately. The start of the note is enough
    // here; what follows it is left open.
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.editorText().startsWith(QStringLiteral("Next: Write the next action here."));
    }));
}

TEST(SessionSwitcherJourney, EscapeAndCancelCloseThePopoverAndNothingHappens)
{
    Journey journey;
    QWidget *first = firstWindow(journey);
    ASSERT_NE(first, nullptr);
    // The flag also chooses how the popover opens: Escape is tried after the menu, Cancel after
    // the session button.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Escape");
        ASSERT_TRUE(openSwitcher(journey, cancel));
        // Moving in the list must not resume anything by itself, and leaving afterwards must not
        // act on the selection.
        journey.press(QKeySequence(Qt::Key_Down));
        if (cancel)
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
        else
            journey.press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(popoverClosed(journey));
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == first; }));
        EXPECT_EQ(journey.shownWindows().size(), 1);
    }
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Earlier work!")) << "typing goes on";
}

TEST(SessionSwitcherJourney, ShowMoreSessionsShowsTheHundredAndFirst)
{
    Journey journey;
    ASSERT_NE(firstWindow(journey), nullptr);
    // A hundred older sessions beside the window's own: 101 rows.
    journey.delegate().registry().modifyLibrary([](SessionLibrary &library) {
        // A day back, so that each staged session is older than the one the window has just
        // started.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int number = 1; number <= 100; ++number) {
            VantrelSession session;
            // Padded to three digits: 7 gives "Staged 007" and 100 gives "Staged 100".
            session.name = QStringLiteral("Staged %1").arg(number, 3, 10, QLatin1Char('0'));
            // Higher numbers are older: 1 lies one minute before the base and 100 lies a hundred.
            // With the newest first, the window's own session and 001 to 099 fill a hundred rows,
            // which leaves "Staged 100" for the 101st.
            session.createdAt = base.addSecs(-60 * number);
            library.sessions.append(session);
        }
    });
    ASSERT_TRUE(openSwitcher(journey, true));
    // The list fills once the library's change has reached the registry.
    const auto shows = [&](const QString &row) {
        // A row counts as shown when a button of its name exists, whether or not it is enabled.
        return journey.waitUntil([&] { return journey.buttonEnabled(row).has_value(); });
    };
    EXPECT_TRUE(shows(QStringLiteral("Staged 099")));
    // Checked without a wait, which is sound because "Staged 099" has already shown that the list
    // is filled.
    EXPECT_FALSE(journey.buttonEnabled(QStringLiteral("Staged 100")).has_value())
        << "the oldest is the 101st";
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show more sessions")));
    EXPECT_TRUE(shows(QStringLiteral("Staged 100")));
    // Nothing is left to show after the 101st row, so the button goes away.
    EXPECT_FALSE(journey.buttonEnabled(QStringLiteral("Show more sessions")).has_value());
    // Found by its name, it resumes: a session without windows gets one.
    journey.type(QStringLiteral("staged 100\n"));
    // The line break at the end of the typed text does the work of Return.
    ASSERT_TRUE(popoverClosed(journey));
    // The staged sessions were written to the library without windows, so resuming one has to
    // raise the count from one to two. On failure, the titles and texts on show are printed.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }))
        << journey.shownTitles().join(u'|').toStdString() << " / "
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_EQ(sessionButtonName(journey), QStringLiteral("Session: Staged 100"));
}

} // namespace
} // namespace vantrel::journey
