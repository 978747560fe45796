// Open… from the menu and its shortcut: the chosen file opens, and whatever
// the panel's answer, the application's commands work afterwards.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// The path from the menu bar down to the item, in the order chooseMenu takes it. The title ends in
// a single ellipsis character, not three dots.
const QStringList kOpen {QStringLiteral("File"), QStringLiteral("Open…")};

// A failed ASSERT returns from this helper only and the caller goes on, so callers assert on the
// panel themselves.
void chooseOpen(Journey &journey, bool withShortcut)
{
    if (withShortcut)
        journey.press(QKeySequence(QStringLiteral("Ctrl+O")));
    else
        ASSERT_TRUE(journey.chooseMenu(kOpen));
}

void expectCommandsWork(Journey &journey)
{
    // Checks enabled states before anything is chosen, since New Tab below changes what is open.
    // fromUtf8 is needed for the ellipsis in "Open…".
    for (const char *item : {"New Window", "New Tab", "Open…", "Close Tab", "Close Window"}) {
        EXPECT_EQ(journey.menuItemEnabled({QStringLiteral("File"), QString::fromUtf8(item)}),
            std::optional(true))
            << item;
    }
    // The typing goes into a new tab, so the expected text is the same whether or not a file was
    // opened before.
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("File"), QStringLiteral("New Tab")}));
    journey.type(QStringLiteral("typed after"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("typed after"));
}

TEST(OpenFileJourney, TheChosenFileOpensAndTheCommandsWorkAfterwards)
{
    for (const bool withShortcut : {false, true}) {
        SCOPED_TRACE(withShortcut ? "shortcut" : "menu");
        Journey journey;
        const QString path = journey.scratchPath(QStringLiteral("chapter.txt"));
        ASSERT_TRUE(writeFile(path, "Text from the disk\nsecond line\n"));
        chooseOpen(journey, withShortcut);
        ASSERT_TRUE(journey.answerFileDialog(path));
        // The text is polled, as it need not be there the moment the panel closes. It must match
        // whole, final line break included.
        EXPECT_TRUE(journey.waitUntil([&] {
            return journey.editorText() == QStringLiteral("Text from the disk\nsecond line\n");
        })) << journey.editorText().toStdString();
        EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("chapter.txt — Vantrel")), nullptr)
            << journey.shownTitles().join(u'|').toStdString();
        expectCommandsWork(journey);
    }
}

TEST(OpenFileJourney, CancellingThePanelLeavesTheCommandsWorking)
{
    for (const bool withShortcut : {false, true}) {
        SCOPED_TRACE(withShortcut ? "shortcut" : "menu");
        Journey journey;
        chooseOpen(journey, withShortcut);
        // Asserted, because the next line calls through openDialog() and would crash on null.
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        // Room for the places and the files with their names.
        EXPECT_GE(journey.openDialog()->width(), 800);
        journey.screenshot(QStringLiteral("/tmp/vantrel-open-panel.png"), journey.openDialog());
        ASSERT_TRUE(journey.cancelDialog());
        expectCommandsWork(journey);
    }
}

} // namespace
} // namespace vantrel::journey
