// Edit ▸ Copy and Cut are offered only while text is selected; Paste puts
// back what Cut took, and the keys typed next still reach the text.
#include "journeys/Journey.h"

namespace vantrel::journey {
namespace {

TEST(ClipboardCommandsJourney, CopyAndCutTakeSelectedTextOnly)
{
    Journey journey;
    journey.type(QStringLiteral("moved text"));
    for (const char *item : {"Copy", "Cut"})
        EXPECT_EQ(journey.menuItemEnabled({kEdit, QString::fromUtf8(item)}), std::optional(false))
            << item << " with nothing selected";
    journey.press(QKeySequence(QKeySequence::SelectAll));
    for (const char *item : {"Copy", "Cut"})
        EXPECT_EQ(journey.menuItemEnabled({kEdit, QString::fromUtf8(item)}), std::optional(true))
            << item << " with the text selected";
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Cut")}));
    EXPECT_EQ(journey.editorText(), QString());
    EXPECT_EQ(journey.menuItemEnabled({kEdit, QStringLiteral("Copy")}), std::optional(false));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Paste")}));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Paste")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("moved textmoved text"));
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("moved textmoved text!"));
}

} // namespace
} // namespace vantrel::journey
