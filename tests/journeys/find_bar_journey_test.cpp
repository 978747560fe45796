// The find bar as a person uses it: the keyboard goes from field to field and
// back to the text, the Edit menu reaches the text meanwhile, a long document
// is searched without a wait after each key, and the count says what Next
// and Replace All step through.
#include "journeys/Journey.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include <time.h>

namespace vantrel::journey {
namespace {


// Tab moves from the find field to the replacement; the buttons never swallow
// letters; Escape closes the bar from any of its controls; the Edit menu
// reaches the text while the bar has the keyboard.
TEST(FindBarJourney, TheFindBarGivesTheKeysBackToTheText)
{
    Journey journey;
    journey.type(QStringLiteral("two and two"));
    ASSERT_TRUE(journey.chooseMenu({kFind, QStringLiteral("Find and Replace…")}));
    journey.type(QStringLiteral("two\t"));
    journey.type(QStringLiteral("2"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Replace All")));
    EXPECT_EQ(journey.editorText(), QStringLiteral("2 and 2")) << "both matches";

    // The focus on a button of the bar: the Edit menu still reaches the text.
    journey.type(QStringLiteral("\t"));
    EXPECT_EQ(
        journey.menuItemEnabled({kEdit, QStringLiteral("Undo Replace All")}), std::optional(true));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Undo Replace All")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("two and two")) << "one step";
    EXPECT_EQ(journey.menuItemEnabled({kEdit, QStringLiteral("Select All")}), std::optional(true));

    // Letters typed there go to the find field, not nowhere.
    journey.type(QStringLiteral("x"));
    EXPECT_TRUE(journey.visibleTexts(journey.activeWindow()).contains(QStringLiteral("twox")))
        << journey.visibleTexts(journey.activeWindow()).join(u'|').toStdString();
    journey.type(QStringLiteral("\t\t"));
    journey.press(QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(journey.visibleTexts(journey.activeWindow()).contains(QStringLiteral("twox")))
        << "the bar is closed";
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText().count(u'!'), 1) << "the text has the keys again";
}

// The processor time this thread has used, in milliseconds. Unlike the
// wall clock it does not run on while a loaded machine gives the core to
// other programs, so what it measures is the work done, not the wait.
double threadBusyMilliseconds()
{
    timespec used {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}

// The work each key took the program's user-interface thread until it was
// handled (where a person waits for the window to answer), typed one by one
// into the focused window.
QList<double> typeTimed(Journey &journey, const QString &text)
{
    QList<double> times;
    for (const QChar character : text) {
        QWindow *window = QGuiApplication::focusWindow();
        if (!window)
            break;
        const double before = threadBusyMilliseconds();
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key(character.toUpper().unicode()),
            QString(character), Qt::NoModifier);
        times.append(threadBusyMilliseconds() - before);
        journey.wait(30ms);
    }
    return times;
}

TEST(FindBarJourney, FindingInA50MegabyteDocumentAnswersEachKeyAtOnce)
{
    Journey journey(Journey::Deferred::launch);
    QByteArray line = QByteArrayLiteral("the quick brown fox jumps over the lazy dog again\n");
    QByteArray text;
    text.reserve(50 * 1024 * 1024 + 64);
    qsizetype lines = 0;
    for (; text.size() < 50 * 1024 * 1024; ++lines)
        text += line;
    text += QByteArrayLiteral("a zebra at the end\n");
    const QString path = journey.scratchPath(QStringLiteral("long.txt"));
    ASSERT_TRUE(writeFile(path, text));
    journey.launch({path});
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.showsEditor() && journey.editorText().size() == text.size(); }, 120s));

    journey.press(QKeySequence(QStringLiteral("Ctrl+F")));
    QList<double> times = typeTimed(journey, QStringLiteral("zebra"));
    ASSERT_EQ(times.size(), 5);
    EXPECT_TRUE(journey.waitForText(QStringLiteral("1 match"), 60s));
    std::sort(times.begin(), times.end());
    // Scanning 50 MB for every key takes the window's thread longer than
    // this; a key that only looks on from the last match stays well below.
    // Measured as the thread's own work, a loaded machine (where the wall
    // clock also counts the turns other programs take) does not change it.
    EXPECT_LT(times.at(times.size() / 2), 120.0) << "median of each key's work in ms";

    // A common word: the count arrives once the whole text is scanned.
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(QStringLiteral("lazy"));
    const QString count = QLocale().toString(lines) + QStringLiteral(" matches");
    EXPECT_TRUE(journey.waitForText(count, 60s)) << count.toStdString();
}

TEST(FindBarJourney, TheCountIsWhatNextAndReplaceAllStepThrough)
{
    Journey journey;
    journey.type(QStringLiteral("aaaa"));
    ASSERT_TRUE(journey.chooseMenu({kFind, QStringLiteral("Find and Replace…")}));
    journey.type(QStringLiteral("aa"));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("2 matches")));
    EXPECT_FALSE(
        journey.visibleTexts(journey.activeWindow()).contains(QStringLiteral("3 matches")));
    journey.type(QStringLiteral("\tb"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Replace All")));
    EXPECT_EQ(journey.editorText(), QStringLiteral("bb"));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Not found")));
}

} // namespace
} // namespace vantrel::journey
