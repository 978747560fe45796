// Names and notes shown as they are stored: tool tips escape what looks like
// markup, and characters that would reorder or hide a name are written out.
#include "platform/ShownText.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The text is escaped and put in a paragraph that keeps white space, because rich text would
// otherwise fold line breaks and runs of spaces into one space. Text that already holds an entity
// is escaped once more: "&amp;" becomes "&amp;amp;" and is so shown as it was typed. Empty text
// gives an empty tip, without the paragraph around it.
TEST(ShownText, ToolTipsCarryTextEscapedWithItsLineBreaksAndSpaces)
{
    const struct
    {
        const char *what;
        QString text;
        QString tip;
    } cases[] = {
        {"empty: no tip", QString(), QString()},
        {"markup", QStringLiteral("<b>x</b>"),
            QStringLiteral("<p style=\"white-space:pre-wrap\">&lt;b&gt;x&lt;/b&gt;</p>")},
        {"an image that would load a file", QStringLiteral("<img src=file:/etc/passwd>"),
            QStringLiteral(
                "<p style=\"white-space:pre-wrap\">&lt;img src=file:/etc/passwd&gt;</p>")},
        {"entities, quotes and line breaks", QStringLiteral("a &amp; \"b\"\n\n  c"),
            QStringLiteral(
                "<p style=\"white-space:pre-wrap\">a &amp;amp; &quot;b&quot;\n\n  c</p>")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plainToolTip(c.text), c.tip);
    }
}

// A control is replaced by "U+" and its four hex digits, so U+202E turns into the six characters
// "U+202E" and the rest of the name keeps its order. The choice goes by character, not by block:
// U+200F is written out, while its near neighbour U+200D stays, since joined emoji fall apart
// without it. Right-to-left letters stay as well.
TEST(ShownText, ControlsThatReorderOrHideANameAreWrittenOut)
{
    const struct
    {
        const char *what;
        QString name;
        QString shown;
    } cases[] = {
        {"plain", QStringLiteral("Sort lines"), QStringLiteral("Sort lines")},
        {"right-to-left override", QStringLiteral("Evil\u202Eevil txt.sh"),
            QStringLiteral("EvilU+202Eevil txt.sh")},
        {"isolates and marks", QStringLiteral("a\u2066b\u2069c\u200Fd\u061C"),
            QStringLiteral("aU+2066bU+2069cU+200FdU+061C")},
        {"control characters", QStringLiteral("tab\there\nnext\u0007\u0085"),
            QStringLiteral("tabU+0009hereU+000AnextU+0007U+0085")},
        {"right-to-left text itself stays", QStringLiteral("\u05E9\u05DC\u05D5\u05DD sort"),
            QStringLiteral("\u05E9\u05DC\u05D5\u05DD sort")},
        {"emoji and joiners stay", QStringLiteral("\U0001F468\u200D\U0001F469 tool"),
            QStringLiteral("\U0001F468\u200D\U0001F469 tool")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(withVisibleControls(c.name), c.shown);
    }
}

} // namespace
} // namespace vantrel
