// Controls whose commands the program does not have yet are shown disabled,
// so that none of them looks like it works and then does nothing.
#include "journeys/Journey.h"

namespace vantrel::journey {
namespace {

TEST(UnfinishedControlsJourney, ControlsThatReachNothingAreDisabled)
{
    Journey journey;
    const QString file = QStringLiteral("File");
    for (const char *item : {"Quick Open…", "New Session", "Start a Session…"}) {
        EXPECT_EQ(journey.menuItemEnabled({file, QString::fromUtf8(item)}), std::optional(false))
            << item;
    }
    for (const char *button : {"Start a Session…", "Take a short tour"})
        EXPECT_EQ(journey.buttonEnabled(QString::fromUtf8(button)), std::optional(false)) << button;
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("1")), std::optional(false))
        << "the document switcher";

    // Their shortcuts change nothing either: the text keeps the keys.
    journey.type(QStringLiteral("text"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("text!"));
    EXPECT_EQ(journey.shownWindows().size(), 1);
}

} // namespace
} // namespace vantrel::journey
