// A second start of the program hands its files to the running one, also
// when the running one is busy for a while.
#include "journeys/Journey.h"

namespace vantrel::journey {
namespace {

TEST(SecondStartJourney, ABusyProgramStillReceivesTheFilesOfEveryLaterStart)
{
    Journey journey;
    const QString first = journey.scratchPath(QStringLiteral("first.txt"));
    const QString second = journey.scratchPath(QStringLiteral("second.txt"));
    ASSERT_TRUE(writeFile(first, "handed over while busy\n"));
    ASSERT_TRUE(writeFile(second, "handed over afterwards\n"));

    // Busy for longer than a later start waits for a first answer.
    const Journey::OtherStart whileBusy
        = journey.startAnotherProgram({first}, std::chrono::seconds(20), std::chrono::seconds(7));
    ASSERT_TRUE(whileBusy.ended) << "the later start took the library over";
    EXPECT_EQ(whileBusy.exitCode, 0) << whileBusy.output.toStdString();
    QWidget *firstWindow = journey.waitForWindowTitled(QStringLiteral("first.txt — Vantrel"));
    ASSERT_NE(firstWindow, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.editorText(firstWindow) == QStringLiteral("handed over while busy\n");
    })) << journey.editorText(firstWindow).toStdString();

    const Journey::OtherStart later = journey.startAnotherProgram({second});
    ASSERT_TRUE(later.ended);
    EXPECT_EQ(later.exitCode, 0) << later.output.toStdString();
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("second.txt — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
}

} // namespace
} // namespace vantrel::journey
