// Text still being composed by an input method when a command runs is
// made final first, so quitting keeps it.
#include "journeys/Journey.h"

namespace vantrel::journey {
namespace {

TEST(PendingTextJourney, TextStillBeingComposedWhenQuittingComesBackAfterAStart)
{
    Journey journey;
    journey.type(QStringLiteral("Grüße aus "));
    journey.compose(QStringLiteral("東京"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_TRUE(journey.waitUntilEnded());
    journey.launch();
    // The restored window shows the text once its document has loaded.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.editorText() == QStringLiteral("Grüße aus 東京"); }))
        << journey.editorText().toStdString();
}

} // namespace
} // namespace vantrel::journey
