// A library that cannot be opened: the one window that says so shows the
// whole message, and closing it or quitting ends the program at once.
#include "journeys/Journey.h"

#include <QLabel>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kTitle = QStringLiteral("Vantrel — Recovery unavailable");

// A library folder that is a plain file cannot be opened.
void launchOnABrokenLibrary(Journey &journey)
{
    ASSERT_TRUE(writeFile(journey.dataRoot(), "not a library"));
    journey.launch();
}

TEST(RecoveryUnavailableJourney, TheWindowShowsTheWholeMessageAcrossItsWidth)
{
    Journey journey(Journey::Deferred::launch);
    launchOnABrokenLibrary(journey);
    QWidget *window = journey.waitForWindowTitled(kTitle);
    ASSERT_NE(window, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_EQ(journey.shownTitles(), QStringList {kTitle}) << "no document window opens";
    const QStringList texts = journey.visibleTexts(window);
    EXPECT_TRUE(texts.contains(QStringLiteral("Your library could not be opened")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Your existing files have not been reset. Quit "
                                              "Vantrel and resolve the storage problem before "
                                              "trying again.")));
    // Every line of text spans the window (less its margins), and all of it
    // is inside the window: nothing is squeezed into a narrow column.
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), window->width() - 2 * 28 - 4);
        const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
    journey.screenshot(QStringLiteral("/tmp/vantrel-recovery-unavailable.png"), window);
}

TEST(RecoveryUnavailableJourney, QuittingOrClosingTheWindowEndsTheProgramAtOnce)
{
    const struct
    {
        const char *way;
        std::function<void(Journey &, QWidget *)> end;
    } ways[] = {
        {"shortcut",
            [](Journey &journey, QWidget *) {
                journey.press(QKeySequence(QStringLiteral("Ctrl+Q")));
            }},
        {"menu",
            [](Journey &journey, QWidget *) {
                EXPECT_TRUE(journey.chooseMenu(
                    {QStringLiteral("Vantrel"), QStringLiteral("Quit Vantrel")}));
            }},
        {"close button",
            [](Journey &journey, QWidget *window) { journey.closeWithTitleBarButton(window); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey(Journey::Deferred::launch);
        launchOnABrokenLibrary(journey);
        QWidget *window = journey.waitForWindowTitled(kTitle);
        ASSERT_NE(window, nullptr);
        way.end(journey, window);
        EXPECT_TRUE(journey.waitUntilEnded());
    }
}

} // namespace
} // namespace vantrel::journey
