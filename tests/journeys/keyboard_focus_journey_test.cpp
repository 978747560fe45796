// Where typed keys go when a window has no document: they are refused, never
// kept for the next document; keys typed while a document is on its way go
// into it.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vantrel::journey {
namespace {

TEST(KeyboardFocusJourney, KeysTypedIntoAWindowWithNoDocumentAreRefusedNotKeptForTheNextOne)
{
    Journey journey;
    int beeps = 0;
    journey.delegate().beep = [&] { ++beeps; };
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.showsEditor(); }))
        << "the last tab closed, the window stays";
    journey.type(QStringLiteral("GHOST"));
    EXPECT_TRUE(journey.waitUntil([&] { return beeps > 0; })) << "the keys are refused aloud";

    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.showsEditor(); }));
    journey.type(QStringLiteral("real"));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == QStringLiteral("real"); }))
        << journey.editorText().toStdString();
}

TEST(KeyboardFocusJourney, KeysTypedWhileANewTabOpensGoIntoIt)
{
    Journey journey;
    journey.type(QStringLiteral("first"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.showsEditor(); }));
    // No pause between the shortcut and the typing: the document is still
    // on its way when the keys come.
    QWidget *window = journey.activeWindow();
    ASSERT_NE(window, nullptr);
    QTest::keySequence(window->windowHandle(), QKeySequence(QStringLiteral("Ctrl+T")));
    journey.type(QStringLiteral("kept"));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == QStringLiteral("kept"); }))
        << journey.editorText().toStdString();
}

} // namespace
} // namespace vantrel::journey
