// Snippets in the running program: a trigger typed and expanded with Tab, its
// fields walked with Tab, a session ended with Escape, and the editor's
// notice shown as an alert on the window.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// A journey on one file of `name` holding `text`, its editor showing it.
std::unique_ptr<Journey> onFile(const QString &name, const QByteArray &text)
{
    auto journey = std::make_unique<Journey>(Journey::Deferred::launch);
    const QString path = journey->scratchPath(name);
    EXPECT_TRUE(writeFile(path, text));
    journey->launch({path});
    EXPECT_TRUE(journey->waitUntil(
        [&] { return journey->editorText() == QString::fromUtf8(text); }));
    journey->press(QKeySequence(QStringLiteral("Ctrl+End")));
    return journey;
}

TEST(SnippetJourney, APythonFunctionIsTypedByItsTriggerAndWalkedWithTab)
{
    const std::unique_ptr<Journey> journey
        = onFile(QStringLiteral("tools.py"), QByteArrayLiteral("import os\n"));
    journey->type(QStringLiteral("pydef"));
    journey->press(QKeySequence(Qt::Key_Tab));
    EXPECT_EQ(journey->editorText(), QStringLiteral("import os\ndef name(args):\n    pass\n"));

    // Each field is selected in turn: typing replaces it.
    journey->type(QStringLiteral("run"));
    journey->press(QKeySequence(Qt::Key_Tab));
    journey->type(QStringLiteral("path"));
    journey->press(QKeySequence(Qt::Key_Tab));
    journey->type(QStringLiteral("return path"));
    EXPECT_EQ(journey->editorText(),
        QStringLiteral("import os\ndef run(path):\n    return path\n"));
    // The last Tab goes to the end of the snippet, and the session is over:
    // the next Tab indents.
    journey->press(QKeySequence(Qt::Key_Tab));
    journey->type(QStringLiteral("x"));
    journey->press(QKeySequence(Qt::Key_Tab));
    EXPECT_EQ(journey->editorText(),
        QStringLiteral("import os\ndef run(path):\n    return path\nx   "));

    // Back step by step: the indent, the "x", the body, the argument, the
    // name, then the whole insertion at once.
    for (int step = 0; step < 5; ++step)
        journey->press(QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(journey->editorText(), QStringLiteral("import os\ndef name(args):\n    pass\n"));
    ASSERT_TRUE(journey->chooseMenu({kEdit, QStringLiteral("Undo Insert Python function")}));
    EXPECT_EQ(journey->editorText(), QStringLiteral("import os\npydef"));
}

TEST(SnippetJourney, EscapeEndsAMarkdownLinksFields)
{
    const std::unique_ptr<Journey> journey
        = onFile(QStringLiteral("notes.md"), QByteArrayLiteral("# Notes\n"));
    journey->type(QStringLiteral("See mdlink"));
    journey->press(QKeySequence(Qt::Key_Tab));
    EXPECT_EQ(journey->editorText(), QStringLiteral("# Notes\nSee [text](https://example.com)"));
    journey->type(QStringLiteral("Vantrel"));
    journey->press(QKeySequence(Qt::Key_Escape));
    // With the session over, Tab indents where the caret is instead of
    // selecting the address.
    journey->press(QKeySequence(Qt::Key_Tab));
    EXPECT_EQ(journey->editorText(),
        QStringLiteral("# Notes\nSee [Vantrel    ](https://example.com)"));
}

TEST(SnippetJourney, FoldBlockWithoutABlockShowsTheVantrelAlert)
{
    const std::unique_ptr<Journey> journey
        = onFile(QStringLiteral("plain.txt"), QByteArrayLiteral("one line\n"));
    QWidget *window = journey->activeWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(
        journey->chooseMenu({QStringLiteral("Format"), QStringLiteral("Fold Block or Selection")}));
    ASSERT_TRUE(journey->waitForText(
        QStringLiteral("No foldable block here. Select several lines to fold any text.")));
    QWidget *alert = journey->openDialog();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(journey->visibleTexts(alert).contains(QStringLiteral("Vantrel")))
        << journey->visibleTexts(alert).join(u'|').toStdString();
    journey->screenshot(QStringLiteral("/tmp/vantrel-notice-alert.png"), alert);

    journey->press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(journey->waitUntil([&] { return journey->openDialog() == nullptr; }));
    EXPECT_TRUE(journey->waitUntil([&] { return journey->activeWindow() == window; }));
    // The text is as it was, and typing goes on in it.
    journey->type(QStringLiteral("more"));
    EXPECT_EQ(journey->editorText(), QStringLiteral("one line\nmore"));
}

} // namespace
} // namespace vantrel::journey
