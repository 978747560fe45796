// What the shell shows: menu titles as written, menu tool tips, window
// titles as the document's title reads, and the About box.
#include "journeys/Journey.h"

#include <QLabel>
#include <QWidget>

namespace vantrel::journey {
namespace {

// The tests compare what a person would read with the exact wording, and check by measurement that
// long texts have room. Each one starts its own Journey and reads menus, tool tips, popups or
// dialogs through it. Some characters need care because Qt gives them a meaning: a single
// ampersand in a menu title marks the access key, and "[*]" in a window title stands for the mark
// of unsaved changes. Both have to reach the screen as plain text. The pictures taken on the way
// are not compared with anything.
TEST(ShellPresentationJourney, MenuTitlesShowTheirAmpersands)
{
    Journey journey;
    EXPECT_TRUE(journey.menuItems({QStringLiteral("Vantrel")})
                    .contains(QStringLiteral("Support & Policies…")));
    EXPECT_TRUE(journey.menuItems({QStringLiteral("File")})
                    .contains(QStringLiteral("Sessions & History…")));
    EXPECT_TRUE(
        journey.menuItems({QStringLiteral("Find")}).contains(QStringLiteral("Search & Views…")));
}

TEST(ShellPresentationJourney, RestingOnAMenuItemShowsItsToolTip)
{
    // One journey rests on both items in turn, so the second tool tip has to replace the first.
    Journey journey;
    EXPECT_EQ(journey.hoverMenuItem({QStringLiteral("File"), QStringLiteral("Close Tab")}),
        QStringLiteral("Remove this tab from the session's arrangement. Its text stays in Library; "
                       "Recently Closed can restore it. Other tabs and return-note pins are "
                       "kept."));
    EXPECT_EQ(journey.hoverMenuItem({QStringLiteral("File"), QStringLiteral("Close Window")}),
        QStringLiteral("Remove this window from the session's arrangement. Its text stays in "
                       "Library; Recently Closed can restore its membership. To put the whole "
                       "arrangement aside, use Close Session."));
}

TEST(ShellPresentationJourney, ALongToolTipWrapsAtAReadableWidth)
{
    Journey journey;
    QSize shown;
    // Besides returning the text, the call fills in the size at which the tool tip was shown.
    const QString tip = journey.hoverMenuItem({kFile, QStringLiteral("Close Window")}, &shown);
    ASSERT_FALSE(tip.isEmpty());
    QWidget *window = journey.activeWindow();
    ASSERT_NE(window, nullptr);
    // About as wide as a paragraph: several lines, not one across the screen.
    const int oneLine = window->fontMetrics().horizontalAdvance(tip);
    // Eighty average characters in the window's font: at 8 px each, the tool tip may be at most
    // 640 px wide.
    EXPECT_LE(shown.width(), window->fontMetrics().averageCharWidth() * 80)
        << "one line would be " << oneLine << " px";
    // A tool tip cut to one line would pass the width check, but at a line height of 16 px it has
    // to be at least 48 px high.
    EXPECT_GE(shown.height(), 3 * window->fontMetrics().height()) << "the whole text shows";
}

TEST(ShellPresentationJourney, TheSafetyDetailsSpeakOfThisComputerAndSync)
{
    Journey journey;
    journey.type(QStringLiteral("Kept safe"));
    const QString stored = QStringLiteral("Stored in Vantrel");
    // An absent button gives an empty optional, which is not equal to true, so the wait goes on
    // until the button exists and is enabled.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.buttonEnabled(stored) == true; }));
    ASSERT_TRUE(journey.clickButton(stored));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openPopup() != nullptr; }));
    QWidget *details = journey.openPopup();
    const QStringList texts = journey.visibleTexts(details);
    journey.screenshot(QStringLiteral("/tmp/vantrel-safety-details.png"), details);
    EXPECT_TRUE(texts.contains(QStringLiteral("On this computer"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Sync"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Sync off"))) << texts.join(u'|').toStdString();
    // filter looks for the word inside each text, so a whole sentence that mentions it fails the
    // check too. Case counts, and "Machine" would also match "Mac".
    for (const char *foreign : {"Mac", "iCloud", "Finder"})
        EXPECT_TRUE(texts.filter(QString::fromLatin1(foreign)).isEmpty())
            << foreign << ": " << texts.join(u'|').toStdString();
    journey.press(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openPopup() == nullptr; }));
}

TEST(ShellPresentationJourney, TheWindowTitleShowsTheDocumentTitleAsWritten)
{
    Journey journey;
    // Qt would take a bare "[*]" out of the title, so it has to be escaped on the way. The title
    // is the first line alone; "body" must not appear in it.
    journey.type(QStringLiteral("[*] notes\nbody"));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("[*] notes — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
}

TEST(ShellPresentationJourney, TheAboutBoxShowsItsWholeText)
{
    Journey journey;
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("About Vantrel")}));
    QWidget *about = nullptr;
    // The wait also stores the dialog it finds, so about is set once the assertion has passed.
    ASSERT_TRUE(journey.waitUntil([&] { return (about = journey.openDialog()) != nullptr; }));
    journey.screenshot(QStringLiteral("/tmp/vantrel-about.png"), about);
    EXPECT_EQ(Journey::shownTitle(about), QStringLiteral("About Vantrel"));
    // Room for the title beside the title bar's buttons.
    EXPECT_GE(
        about->width(), about->fontMetrics().horizontalAdvance(Journey::shownTitle(about)) + 160);
    const QStringList texts = journey.visibleTexts(about);
    // The texts are joined first, so the version may stand within a longer text.
    EXPECT_TRUE(texts.join(u'\n').contains(QStringLiteral("Vantrel 0.1.0")))
        << texts.join(u'|').toStdString();
    for (const QLabel *label : about->findChildren<QLabel *>()) {
        // Hidden and empty labels show nothing that could be cut off.
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        // The label's rectangle in the dialog's coordinates, since a label may lie inside nested
        // widgets. It has to fit entirely, so one that sticks out by a pixel fails.
        const QRect inWindow(label->mapTo(about, QPoint(0, 0)), label->size());
        EXPECT_TRUE(about->rect().contains(inWindow));
        EXPECT_GE(label->width(), label->minimumSizeHint().width());
        // The height the text needs when wrapped at the label's present width; with less, its last
        // lines would be cut.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));
    // No wait here: the box has to be gone by the time the click returns.
    EXPECT_EQ(journey.openDialog(), nullptr);
}

} // namespace
} // namespace vantrel::journey
