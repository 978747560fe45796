/*
 * Sends the editor's line commands by selector name to small texts and compares the text,
 * selections and undo state they leave. Each check builds an EditorViewFixture from a text, places
 * carets or selections where the command needs them, runs the command and reads the results back
 * through the fixture. The line edits and comment toggles are table driven, one row per situation.
 * Positions count UTF-16 units from the start of the text, so a CR LF break takes two. The
 * whitespace test also changes preferences shared between views and sets them back before it ends.
 */
#include "EditorViewFixture.h"
#include "editor/EditingPreferences.h"
#include "platform/NotificationCenter.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

struct LineCommandCase
{
    const char *name;
    const char *selector;
    QString text;
    // Each range is a start and a length, with length 0 for a caret. In "a\nbb\nc", {0, 3} ends
    // after the first b of "bb", so it touches two lines.
    QList<TextRange> selections;
    QString expected;
    // Counted in the changed text. Duplicating selects the copy: "a\nbb\n" is five units long, so
    // the copy in the first row is {5, 5}. A caret therefore grows into a selection when its line
    // is duplicated or moved.
    QList<TextRange> after;
    QString actionName;
};

// Each command on a small text: the text and selections after it, its undo
// step's name, and undo bringing the text back.
TEST(EditorLineCommands, CommandsEditLinesAsOneStep)
{
    // A last line has no break of its own, so several rows pin where one comes from or goes.
    // Duplicating the final "bc" puts a CR LF before the copy, and {5, 4} takes that break in.
    // Deleting the empty line after "a\r\n" removes both units of the break before it, leaving the
    // caret at 1. Moving "a" below the final "b" selects it without a break, as {2, 1}. Outdent
    // takes one tab or at most four spaces from a line, so six spaces leave two.
    const QList<LineCommandCase> cases {
        {"duplicate two lines", "duplicateLines:", QStringLiteral("a\nbb\nc"), {{0, 3}},
            QStringLiteral("a\nbb\na\nbb\nc"), {{5, 5}}, QStringLiteral("Duplicate Lines")},
        {"duplicate last CR LF line without a break", "duplicateLines:", QStringLiteral("a\r\nbc"),
            {{4, 0}}, QStringLiteral("a\r\nbc\r\nbc"), {{5, 4}}, QStringLiteral("Duplicate Lines")},
        {"duplicate at two carets", "duplicateLines:", QStringLiteral("a\nb\nc\n"),
            {{0, 0}, {4, 0}}, QStringLiteral("a\na\nb\nc\nc\n"), {{2, 2}, {8, 2}},
            QStringLiteral("Duplicate Lines")},
        {"delete a line", "deleteLines:", QStringLiteral("a\nbb\nc"), {{3, 0}},
            QStringLiteral("a\nc"), {{2, 0}}, QStringLiteral("Delete Lines")},
        {"delete the empty last line", "deleteLines:", QStringLiteral("a\r\n"), {{3, 0}},
            QStringLiteral("a"), {{1, 0}}, QStringLiteral("Delete Lines")},
        {"delete two blocks", "deleteLines:", QStringLiteral("a\nb\nc\nd"), {{0, 0}, {4, 0}},
            QStringLiteral("b\nd"), {{0, 0}, {2, 0}}, QStringLiteral("Delete Lines")},
        {"selection ending at a line start", "deleteLines:", QStringLiteral("a\nb\nc\nd"), {{2, 4}},
            QStringLiteral("a\nd"), {{2, 0}}, QStringLiteral("Delete Lines")},
        {"move down", "moveLinesDown:", QStringLiteral("a\nb\nc"), {{0, 0}},
            QStringLiteral("b\na\nc"), {{2, 2}}, QStringLiteral("Move Lines Down")},
        {"move down onto the last line without a break", "moveLinesDown:", QStringLiteral("a\nb"),
            {{0, 0}}, QStringLiteral("b\na"), {{2, 1}}, QStringLiteral("Move Lines Down")},
        {"move the last line up keeps no final break", "moveLinesUp:", QStringLiteral("a\nb\nc"),
            {{4, 0}}, QStringLiteral("a\nc\nb"), {{2, 2}}, QStringLiteral("Move Lines Up")},
        {"move two lines up", "moveLinesUp:", QStringLiteral("a\nb\nc\n"), {{2, 3}},
            QStringLiteral("b\nc\na\n"), {{0, 4}}, QStringLiteral("Move Lines Up")},
        {"indent covered lines", "indent:", QStringLiteral("a\nb\nc"), {{0, 4}},
            QStringLiteral("    a\n    b\nc"), {{0, 12}}, QStringLiteral("Indent")},
        {"outdent a tab, spaces, or nothing", "outdent:", QStringLiteral("\t\ta\n      b\nc\n  d"),
            {{0, 16}}, QStringLiteral("\ta\n  b\nc\nd"), {{0, 9}}, QStringLiteral("Outdent")},
    };
    for (const LineCommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps one row's undo steps out of the next.
        EditorViewFixture f(c.text);
        f.view->setSelections(c.selections);
        ASSERT_TRUE(f.command(c.selector));
        EXPECT_EQ(f.text(), c.expected);
        EXPECT_EQ(f.view->selections(), c.after);
        EXPECT_EQ(f.undo().undoActionName(), c.actionName);
        f.view->undo();
        EXPECT_EQ(f.text(), c.text);
        // Undo has to restore the selections from before the command as well, not keep those the
        // command made.
        EXPECT_EQ(f.view->selections(), c.selections);
    }
}

TEST(EditorLineCommands, CommandsWithNothingToDoMakeNoStep)
{
    const QList<std::pair<const char *, QString>> cases {
        {"moveLinesDown:", QStringLiteral("a\nb\n")}, // onto the empty last line
        {"moveLinesUp:", QStringLiteral("a\nb")},
        {"deleteLines:", QString()},
        {"outdent:", QStringLiteral("a")},
    };
    for (const auto &[selector, text] : cases) {
        SCOPED_TRACE(selector);
        EditorViewFixture f(text);
        // The move down needs its caret at 2, on "b", the last line with content; the other rows
        // start at 0. The selector is wrapped in QByteArray because comparing it directly with a
        // literal would compare addresses, not characters.
        f.carets({text.startsWith(u'a') && QByteArray(selector) == "moveLinesDown:" ? 2 : 0});
        f.command(selector);
        EXPECT_EQ(f.text(), text);
        // A step recorded here would cost the user an undo that changes nothing.
        EXPECT_EQ(f.undo().undoCount(), 0);
    }

    // A view that may not edit leaves the text alone.
    EditorViewFixture readOnly(QStringLiteral("a\nb"));
    readOnly.view->setEditable(false);
    EXPECT_FALSE(readOnly.command("duplicateLines:"));
    // Calling the method directly goes around the command's refusal, so the method itself must
    // leave the text alone.
    readOnly.view->duplicateLines();
    EXPECT_EQ(readOnly.text(), QStringLiteral("a\nb"));
}

struct CommentCase
{
    EditorLanguage language;
    QString text;
    QList<TextRange> selections;
    // A marker goes after the line's indentation, as in "  # b", and an empty line inside the
    // selection gets one too.
    QString commented;
};

TEST(EditorLineCommands, ToggleCommentRoundTripsInEachNotation)
{
    const QList<CommentCase> cases {
        {EditorLanguage::python, QStringLiteral("a\n\n  b"), {{0, 6}},
            QStringLiteral("# a\n# \n  # b")},
        {EditorLanguage::html, QStringLiteral("x"), {{0, 0}}, QStringLiteral("<!-- x -->")},
        {EditorLanguage::plain, QStringLiteral("x\ny"), {{0, 3}}, QStringLiteral("# x\n# y")},
        {EditorLanguage::json, QStringLiteral("\t{}"), {{1, 0}}, QStringLiteral("\t// {}")},
        {EditorLanguage::css, QStringLiteral("p {}"), {{0, 0}}, QStringLiteral("/* p {} */")},
        {EditorLanguage::sql, QStringLiteral("select"), {{0, 0}}, QStringLiteral("-- select")},
        // Only the covered lines: a selection ending at a line start leaves it.
        {EditorLanguage::c, QStringLiteral("a\nb\nc\nd"), {{2, 4}},
            QStringLiteral("a\n// b\n// c\nd")},
    };
    for (const CommentCase &c : cases) {
        // The rows have no name, so the language and text identify a failing one.
        SCOPED_TRACE(c.language.rawValue().toStdString() + ": " + c.text.toStdString());
        EditorViewFixture f(c.text, c.language);
        f.view->setSelections(c.selections);
        ASSERT_TRUE(f.command("toggleComment:"));
        EXPECT_EQ(f.text(), c.commented);
        EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Toggle Comment"));
        // Again with the selections as the command left them.
        f.command("toggleComment:");
        // The second toggle must take the marker's space away with it, and leave the empty line of
        // the Python row with nothing on it.
        EXPECT_EQ(f.text(), c.text);
    }

    // An empty HTML line gets the pair with the caret between the spaces.
    EditorViewFixture empty(QString(), EditorLanguage::html);
    empty.command("toggleComment:");
    EXPECT_EQ(empty.text(), QStringLiteral("<!--  -->"));
    // The prefix and its space, "<!-- ", are five units, which puts the caret at 5.
    EXPECT_EQ(empty.view->selections(), caretList({5}));

    // Prefix directly followed by the suffix empties the line; a prefix and
    // suffix that share units ("<!--->") do too, instead of overlapping edits.
    for (const QString &text : {QStringLiteral("<!---->"), QStringLiteral("<!--->")}) {
        // The prefix is four units and the suffix three. "<!---->" has exactly those seven, while
        // "<!--->" has six, so one dash belongs to both and must be removed only once.
        EditorViewFixture f(text, EditorLanguage::html);
        f.command("toggleComment:");
        EXPECT_EQ(f.text(), QString()) << text.toStdString();
    }

    // A mix of commented and plain lines is commented as a whole.
    EditorViewFixture mixed(QStringLiteral("# a\nb"), EditorLanguage::python);
    mixed.view->selectAll();
    mixed.command("toggleComment:");
    // The line that already had a marker gets a second one, so taking one marker off each line
    // would give the mix back.
    EXPECT_EQ(mixed.text(), QStringLiteral("# # a\n# b"));
}

TEST(EditorLineCommands, MatchingBracketJumpsAndBeepsInStrings)
{
    EditorViewFixture f(QStringLiteral("f(a, \"(\", b)"), EditorLanguage::javascript);
    // Brackets are told apart from string contents by the syntax tokens, so these must be ready
    // before the first jump.
    ASSERT_TRUE(waitForSyntax(*f.buffer));
    int beeps = 0;
    f.view->setBeep([&] { ++beeps; });
    f.carets({12}); // just after ")"
    ASSERT_TRUE(f.command("goToMatchingBracket:"));
    EXPECT_EQ(f.view->selections(), caretList({1}));
    EXPECT_EQ(beeps, 0);
    // At a lone caret the pair is outlined.
    EXPECT_EQ(f.view->matchingBrackets(), (QList<TextRange> {{1, 1}, {11, 1}}));
    // The bracket inside the string has no partner while the tokens are current.
    f.carets({7});
    // Position 7 is just after the bracket at 6, which stands between the quotes. Matching by
    // characters alone would pair it with the ")" at 11.
    EXPECT_TRUE(f.view->matchingBrackets().isEmpty());
    f.command("goToMatchingBracket:");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(f.view->selections(), caretList({7}));
    // Several selections outline nothing.
    f.carets({12, 0});
    // The caret at 12 had an outline when it was alone, so it is the second caret that takes it
    // away.
    EXPECT_TRUE(f.view->matchingBrackets().isEmpty());
}

TEST(EditorLineCommands, WhitespaceMarkersAreBounded)
{
    const QString text = QStringLiteral("a\tb c\r\nd\ne\rf");
    const QList<EditorWhitespaceMarker> markers
        = VantrelTextView::whitespaceMarkers(text, TextRange {0, text.size()});
    // The CR LF at 5 and 6 gets a single marker, at the CR, while the lone LF at 8 and the lone CR
    // at 10 get one each.
    const QList<EditorWhitespaceMarker> expected {{1, QChar(0x2192)}, {3, QChar(0x00B7)},
        {5, QChar(0x00AC)}, {8, QChar(0x00AC)}, {10, QChar(0x00AC)}};
    EXPECT_EQ(markers, expected);
    // Only the visible part counts.
    EXPECT_EQ(VantrelTextView::whitespaceMarkers(text, TextRange {2, 2}),
        (QList<EditorWhitespaceMarker> {{3, QChar(0x00B7)}}));

    // A long line of spaces: at most 1,000 markers; past 20,000 units nothing
    // is examined.
    const QString spaces(50000, u' ');
    EXPECT_EQ(VantrelTextView::whitespaceMarkers(spaces, TextRange {0, spaces.size()}).size(),
        VantrelTextView::whitespaceMarkerLimit);
    const QString late = QString(30000, u'x') + QStringLiteral(" ");
    // The only space is at 30,000, beyond the examined part, so there is no marker even though the
    // marker limit is far from reached.
    EXPECT_TRUE(VantrelTextView::whitespaceMarkers(late, TextRange {0, late.size()}).isEmpty());

    // The command flips the shared preference, saved and announced, and
    // every view paints the markers.
    EditorViewFixture f(spaces);
    EditorViewFixture other(QStringLiteral(" "));
    f.view->show();
    EditingPreferences &preferences = EditingPreferences::shared();
    // The preferences object is shared, so the counts and images below only make sense if the
    // markers start out hidden.
    ASSERT_FALSE(preferences.options().whitespace);
    int saves = 0;
    const quint64 observer = NotificationCenter::defaultCenter().addObserver(
        editorPreferencesChangedNotification, [&](const Notification &) { ++saves; });
    QImage plain(f.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    f.view->viewport()->render(&plain);
    ASSERT_TRUE(f.command("toggleWhitespace:"));
    EXPECT_TRUE(preferences.options().whitespace);
    EXPECT_TRUE(f.view->showsWhitespace());
    EXPECT_TRUE(other.view->showsWhitespace());
    // One toggle announces one change, although two views follow it.
    EXPECT_EQ(saves, 1);
    QImage marked(plain.size(), QImage::Format_ARGB32_Premultiplied);
    f.view->viewport()->render(&marked);
    // Both images have the same size and format, so the comparison turns on their pixels.
    EXPECT_NE(plain, marked);
    // A view made now starts with the markers shown.
    EXPECT_TRUE(EditorViewFixture(QString()).view->showsWhitespace());
    // Toggling back checks the way off and also returns the shared preference to the state the
    // test found.
    f.command("toggleWhitespace:");
    EXPECT_FALSE(other.view->showsWhitespace());
    EXPECT_FALSE(preferences.options().whitespace);
    // The callback writes to the local counter, so it must not stay registered once that variable
    // is gone.
    NotificationCenter::defaultCenter().removeObserver(observer);
}

} // namespace
} // namespace vantrel::test
