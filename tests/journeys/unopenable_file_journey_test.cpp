// A file that cannot be opened, named on the command line or handed over by
// a second start, is reported; the program goes on working.
#include "journeys/Journey.h"

namespace vantrel::journey {
namespace {

const QString kReport = QStringLiteral("0 opened · 1 couldn't open");

// The window's import banner reports the file; its details name it.
void expectReportedAndDismissed(Journey &journey, const QString &name)
{
    ASSERT_TRUE(journey.waitForText(kReport)) << journey.visibleTexts().join(u'|').toStdString();
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Details")));
    EXPECT_TRUE(journey.waitForText(name)) << journey.visibleTexts().join(u'|').toStdString();
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Dismiss import status")));
    EXPECT_FALSE(journey.waitForText(kReport, std::chrono::milliseconds(200)));
    ASSERT_TRUE(journey.clickIntoEditor());
    journey.type(QStringLiteral("still typing"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("still typing"));
}

TEST(UnopenableFileJourney, AMissingFileOnTheCommandLineIsReported)
{
    Journey journey(Journey::Deferred::launch);
    journey.launch({journey.scratchPath(QStringLiteral("missing draft.txt"))});
    expectReportedAndDismissed(journey, QStringLiteral("missing draft.txt"));
}

TEST(UnopenableFileJourney, AMissingFileHandedOverByASecondStartIsReported)
{
    Journey journey;
    const Journey::OtherStart second
        = journey.startAnotherProgram({journey.scratchPath(QStringLiteral("gone.txt"))});
    ASSERT_TRUE(second.ended) << second.output.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    expectReportedAndDismissed(journey, QStringLiteral("gone.txt"));
}

} // namespace
} // namespace vantrel::journey
