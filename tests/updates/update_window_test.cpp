// The "Vantrel Update" window's states: their texts, their buttons, which
// button Return presses, and what closing the window means in each.
#include "updates/UpdateWindow.h"

#include "support/EventLoopWait.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

// Describes the visible buttons as text, such as "Cancel (disabled)". isVisibleTo tells whether a
// button would show if the window did, so this works on a window that was never shown. The list is
// sorted, so the expected lists must be in sorted order too and say nothing about the layout.
QStringList shownButtons(const UpdateWindow &window)
{
    QStringList shown;
    for (const QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->isVisibleTo(&window))
            shown.append(button->text() + (button->isEnabled() ? "" : " (disabled)")
                + (button->isDefault() ? " (default)" : ""));
    }
    shown.sort();
    return shown;
}

QString message(const UpdateWindow &window)
{
    // The lookup goes by object name. If the window renames the label, findChild returns null and
    // the test crashes here instead of failing with a message.
    return window.findChild<QLabel *>(QStringLiteral("updateWindow.message"))->text();
}

bool shows(const UpdateWindow &window, const char *name)
{
    return window.findChild<QWidget *>(QString::fromLatin1(name))->isVisibleTo(&window);
}

// Sends the key to the widget that has the focus within the window, or to the window itself if
// none has. sendEvent returns after the event was handled, so the results can be checked at once
// without an event loop.
void pressKey(QWidget &window, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(window.focusWidget() ? window.focusWidget() : &window, &press);
}

TEST(UpdateWindow, EachStateShowsItsTextAndItsButtons)
{
    // Rows that leave out the last three flags expect the notes, the progress bar and the reason
    // to be hidden. While installing, the only button is disabled and not the default, so there is
    // nothing for Return to press.
    const struct
    {
        const char *name;
        std::function<void(UpdateWindow &)> show;
        QString message;
        QStringList buttons;
        bool notes = false;
        bool progress = false;
        bool reason = false;
    } cases[] = {
        {"checking", [](UpdateWindow &w) { w.showChecking(); },
            QStringLiteral("Looking for a newer version…"), {"Cancel (default)"}},
        {"up to date", [](UpdateWindow &w) { w.showUpToDate(QStringLiteral("1.4.0")); },
            QStringLiteral("This is the newest version of Vantrel (1.4.0)."), {"OK (default)"}},
        {"available",
            [](UpdateWindow &w) {
                w.showAvailable(
                    QStringLiteral("1.5"), QStringLiteral("1.4.0"), QStringLiteral("n"));
            },
            QStringLiteral("Vantrel 1.5 is out. You are using 1.4.0."),
            {"Download and Install… (default)", "Not Now"}, true},
        {"downloading", [](UpdateWindow &w) { w.showDownloading(QStringLiteral("1.5"), 10, 40); },
            QStringLiteral("Downloading Vantrel 1.5…"), {"Cancel (default)"}, false, true},
        {"installing", [](UpdateWindow &w) { w.showInstalling(QStringLiteral("1.5")); },
            QStringLiteral("Installing Vantrel 1.5…"), {"Cancel (disabled)"}, false, true},
        {"installed", [](UpdateWindow &w) { w.showInstalled(QStringLiteral("1.5")); },
            QStringLiteral("Vantrel 1.5 is installed. Restart Vantrel to use it."),
            {"Later", "Restart Vantrel (default)"}},
        {"failed",
            [](UpdateWindow &w) {
                w.showFailed(QStringLiteral("The download is not the announced size."));
            },
            QStringLiteral("Vantrel could not be updated."), {"OK (default)"}, false, false, true},
    };
    // Using one window for all rows makes leftovers visible: the notes box shown for "available"
    // must be gone again in "downloading", and the progress bar must be gone in "installed".
    UpdateWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vantrel Update"));
    EXPECT_FALSE(window.isModal());
    // One window passes through every state in turn, as a check does.
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        each.show(window);
        EXPECT_EQ(message(window), each.message);
        EXPECT_EQ(shownButtons(window), each.buttons);
        EXPECT_EQ(shows(window, "updateWindow.notesBox"), each.notes);
        EXPECT_EQ(shows(window, "updateWindow.progress"), each.progress);
        EXPECT_EQ(shows(window, "updateWindow.reason"), each.reason);
    }
    // Works because the failed state is the last row, so the window still holds its reason.
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("updateWindow.reason"))->text(),
        QStringLiteral("The download is not the announced size."));
}

TEST(UpdateWindow, TheNotesAreShownAsTheServerWroteThem)
{
    UpdateWindow window;
    // Holds tags, a link, an image with a local address, a bare ampersand and a line break, which
    // would be read as markup if the label were allowed to guess the format.
    const QString notes = QStringLiteral("<b>Faster</b> & <a href=\"https://x.example\">safer</a>"
                                         "<img src=\"file:///etc/passwd\">\nSecond line");
    window.showAvailable(QStringLiteral("2.0"), QStringLiteral("1.0"), notes);
    const auto *shown = window.findChild<QLabel *>(QStringLiteral("updateWindow.notes"));
    // This is the check that matters most: text() gives back the string that was set whatever the
    // format, so the comparison below would pass for rendered markup too.
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text(), notes);
    EXPECT_FALSE(shown->openExternalLinks());
}

TEST(UpdateWindow, DownloadProgressFollowsTheBytesReceived)
{
    UpdateWindow window;
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("updateWindow.progress"));
    window.showDownloading(QStringLiteral("2.0"), 0, 0);
    // QProgressBar shows a busy indicator when its minimum and maximum are both 0, so a total of 0
    // must not end up in a division or as a finished bar.
    EXPECT_EQ(bar->maximum(), 0) << "a size not known yet: a busy bar";
    window.showDownloading(QStringLiteral("2.0"), 30, 120);
    // The checks compare proportions, not the bar's own scale: 30 of 120 is a quarter, so four
    // times the value is the maximum. A new scale must be divisible by 4 for this to hold exactly.
    EXPECT_EQ(bar->value() * 4, bar->maximum());
    // More than 2 GiB of 4 GiB: no int overflow on the way.
    window.showDownloading(QStringLiteral("2.0"), 3LL << 30, 4LL << 30);
    // 3 GiB is 3221225472, above the int limit of 2147483647, so the byte counts have to be scaled
    // down before they reach the bar. Three quarters means that four times the value equals three
    // times the maximum.
    EXPECT_EQ(bar->value() * 4, bar->maximum() * 3);
    window.showDownloading(QStringLiteral("2.0"), 4LL << 30, 4LL << 30);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(UpdateWindow, ReturnPressesTheDefaultAndClosingTakesTheStatesWayOut)
{
    enum class Signal { none, cancel, install, restart };
    // Cancelling hides the window at once, while asking to install or restart leaves it up. Escape
    // in the available and installed states closes it without a signal, so putting the update off
    // is not reported as a cancel. While installing, neither key does anything.
    const struct
    {
        const char *name;
        std::function<void(UpdateWindow &)> show;
        int key;
        Signal sent;
        bool staysShown;
    } cases[] = {
        {"Return while available", [](UpdateWindow &w) { w.showAvailable("2", "1", "n"); },
            Qt::Key_Return, Signal::install, true},
        {"Return when installed", [](UpdateWindow &w) { w.showInstalled("2"); }, Qt::Key_Return,
            Signal::restart, true},
        {"Return when up to date", [](UpdateWindow &w) { w.showUpToDate("1"); }, Qt::Key_Return,
            Signal::none, false},
        {"Return while checking", [](UpdateWindow &w) { w.showChecking(); }, Qt::Key_Return,
            Signal::cancel, false},
        {"Escape while checking", [](UpdateWindow &w) { w.showChecking(); }, Qt::Key_Escape,
            Signal::cancel, false},
        {"Escape while downloading", [](UpdateWindow &w) { w.showDownloading("2", 1, 2); },
            Qt::Key_Escape, Signal::cancel, false},
        {"Escape while installing", [](UpdateWindow &w) { w.showInstalling("2"); }, Qt::Key_Escape,
            Signal::none, true},
        {"Return while installing", [](UpdateWindow &w) { w.showInstalling("2"); }, Qt::Key_Return,
            Signal::none, true},
        {"Escape while available", [](UpdateWindow &w) { w.showAvailable("2", "1", "n"); },
            Qt::Key_Escape, Signal::none, false},
        {"Escape when installed", [](UpdateWindow &w) { w.showInstalled("2"); }, Qt::Key_Escape,
            Signal::none, false},
        {"Escape after a failure", [](UpdateWindow &w) { w.showFailed("r"); }, Qt::Key_Escape,
            Signal::none, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // A fresh window for each row, because several rows end with it closed.
        UpdateWindow window;
        // Counting all three signals, not just the expected one, also catches a signal sent twice
        // or a second signal beside the right one.
        int cancel = 0, install = 0, restart = 0;
        QObject::connect(&window, &UpdateWindow::cancelRequested, [&] { ++cancel; });
        QObject::connect(&window, &UpdateWindow::installRequested, [&] { ++install; });
        QObject::connect(&window, &UpdateWindow::restartRequested, [&] { ++restart; });
        // The window is really shown here, unlike in the tests above, because isVisible() at the
        // end could not tell a closed window from one never shown.
        window.show();
        each.show(window);
        pressKey(window, each.key);
        EXPECT_EQ(cancel, each.sent == Signal::cancel ? 1 : 0);
        EXPECT_EQ(install, each.sent == Signal::install ? 1 : 0);
        EXPECT_EQ(restart, each.sent == Signal::restart ? 1 : 0);
        EXPECT_EQ(window.isVisible(), each.staysShown);
    }
}

TEST(UpdateWindow, TheTitleBarCloseButtonWhileInstallingLeavesTheWindowUp)
{
    UpdateWindow window;
    window.show();
    window.showInstalling(QStringLiteral("2.0"));
    // close() takes the same path as the title bar button, a close event, which is separate from
    // the Escape key tested above. Both ways have to be blocked while files are being replaced.
    window.close();
    EXPECT_TRUE(window.isVisible());
    // The same window must close once the installation is over, so the block belongs to the
    // installing state and does not outlast it.
    window.showInstalled(QStringLiteral("2.0"));
    window.close();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace vantrel
