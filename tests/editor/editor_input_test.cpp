/*
 * Sends input to the text view as Qt delivers it, with drops, clicks, keys, shortcut overrides and
 * composed text, and checks the text, the selection and the undo steps that result. A second group
 * measures how the view looks: the inset, the colours given to syntax tokens under a light and a
 * dark palette, and the pixels actually drawn. Colours are judged by hue, lightness and contrast
 * with the ground, not by exact values, so they can be tuned within those bounds. Token tests on a
 * document have to wait for its syntax first.
 */
#include "EditorViewFixture.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel::test {
namespace {

// Dragging over the view and dropping, as the window system delivers it.
bool dropOn(VantrelTextView &view, QPointF point, QMimeData &data)
{
    // The events go to the viewport, so the point is in viewport coordinates. They only borrow the
    // data, which has to live until the drop is done.
    QWidget *target = view.viewport();
    QDragEnterEvent enter(
        point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the drag gets no further events, so a refusal at any of the three
    // stages gives false and the text is not touched.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(
        point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The keys read the text beside the caret in place: the storage's gap, open
// where the typing goes on, stays there.
TEST(EditorInput, EditingAndMovingKeysLeaveTheTextsGapWhereItIs)
{
    QString text;
    for (int line = 0; line < 2000; ++line)
        text += QStringLiteral("    line %1 ").arg(line) + QString(30, u'w') + u'\n';
    EditorViewFixture f(text);
    f.view->setShowsWhitespace(true);
    // Offset 20 falls among the letters w: the indent, the word and the number take 14 units, so
    // Return splits the line within the run.
    const qsizetype middle = f.buffer->lines().starts.at(1000) + 20;
    f.carets({middle});
    f.view->scrollSelectionToVisible();
    f.type(QStringLiteral("a"));
    f.view->viewport()->grab();
    // Taken after the first letter, since that insertion may have to bring the gap to the caret.
    // What counts is the movement caused from here on.
    const qsizetype moved = f.buffer->storage().movedUnits();
    for (const int key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down})
        f.key(key);
    // Painted with the whitespace markers too.
    f.view->viewport()->grab();
    // Over 43,000 units lie on either side of the caret, so moving the gap to an end of the text
    // even once would exceed this limit by far.
    EXPECT_LT(f.buffer->storage().movedUnits() - moved, 1024);
    const qsizetype line = f.buffer->lines().line(f.view->selectedRange().location);
    EXPECT_EQ(line, 1002);
    // The new line begins with the four spaces of the line it was split from, followed by the rest
    // of its letters.
    EXPECT_EQ(f.text().mid(f.buffer->lines().starts.at(1001), 6), QStringLiteral("    ww"));
}

TEST(EditorInput, DroppedTextGoesInWhereItIsDroppedAsOneStep)
{
    EditorViewFixture f(QStringLiteral("alpha beta"));
    f.view->show();
    QMimeData data;
    data.setText(QStringLiteral("dropped "));
    const QPointF point = f.view->caretRect(6).center();
    ASSERT_TRUE(dropOn(*f.view, point, data));
    EXPECT_EQ(f.text(), QStringLiteral("alpha dropped beta"));
    // The eight dropped units went in at 6, so the caret stands behind them at 14 with nothing
    // selected.
    EXPECT_EQ(f.view->selectedRange(), (TextRange {14, 0}));
    f.view->undo();
    EXPECT_EQ(f.text(), QStringLiteral("alpha beta"));
    // Nothing is left to undo, so the drop was exactly one step.
    EXPECT_FALSE(f.undo().canUndo());

    f.view->setEditable(false);
    EXPECT_FALSE(dropOn(*f.view, point, data)) << "a read-only view takes nothing";
    EXPECT_EQ(f.text(), QStringLiteral("alpha beta"));
}

TEST(EditorInput, AClickDuringACompositionCommitsItThenMovesTheCaret)
{
    EditorViewFixture f(QStringLiteral("one two"));
    f.view->show();
    f.carets({3});
    f.view->setMarkedText(QStringLiteral("\u304b"), 1);
    // The click is aimed at offset 0, before the composed character, so the composition at 3 does
    // not shift the point.
    clickAt(f.view->viewport(), f.view->caretRect(0).center());
    EXPECT_FALSE(f.view->hasMarkedText());
    // The composed character must stay where it was composed and not move along to the clicked
    // place.
    EXPECT_EQ(f.text(), QStringLiteral("one\u304b two"));
    EXPECT_EQ(f.view->selectedRange(), (TextRange {0, 0}));
    f.view->undo();
    EXPECT_EQ(f.text(), QStringLiteral("one two")) << "the composition is one step";
}

TEST(EditorInput, TheTextIsInsetTwelvePointsOnEachSide)
{
    EditorViewFixture f(QStringLiteral("text"));
    f.view->show();
    const QRectF caret = f.view->caretRect(0);
    EXPECT_DOUBLE_EQ(caret.left(), 12);
    EXPECT_DOUBLE_EQ(caret.top(), 12);
    // One point right of and two below the inset corner, so the hit test has to allow for the same
    // inset as the caret.
    EXPECT_EQ(f.view->offsetAt(QPointF(13, 14)), 0);
}

TEST(EditorInput, TokenColoursFollowThePalette)
{
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::PlaceholderText, QColor(0x98, 0x98, 0x98));
    for (const QPalette &palette : {light, dark}) {
        // Comments take the palette's own placeholder colour, so they need no separate value for
        // light and dark.
        EXPECT_EQ(VantrelTextView::syntaxColor(EditorSyntaxToken::comment, palette),
            palette.color(QPalette::PlaceholderText));
    }
    const double hues[] = {0, 280, 210, 190}; // red, purple, blue, teal
    const EditorSyntaxToken::Kind kinds[] = {EditorSyntaxToken::string, EditorSyntaxToken::keyword,
        EditorSyntaxToken::number, EditorSyntaxToken::markup};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const QColor onLight = VantrelTextView::syntaxColor(kinds[k], light);
        const QColor onDark = VantrelTextView::syntaxColor(kinds[k], dark);
        EXPECT_NE(onLight, onDark) << "a value of its own for each";
        for (const QColor &colour : {onLight, onDark}) {
            const double distance = std::abs(colour.hueF() * 360 - hues[k]);
            // Hues run in a circle, so the shorter way round counts: 350 is 10 degrees from red at
            // 0, although the plain difference is 350.
            EXPECT_LT(std::min(distance, 360 - distance), 25) << colour.name().toStdString();
        }
        // The small allowance lets the dark value be as light as the light one or a trace below,
        // but not clearly darker.
        EXPECT_GT(onDark.lightnessF(), onLight.lightnessF() - 0.02) << "lighter on a dark ground";
    }
}

// Relative luminance contrast, as the accessibility guidelines define it.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        // Undoes the gamma curve of a colour channel, linear near black and a power above that,
        // because luminance adds up only in linear light.
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
            + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// A Markdown document drawn under a light and a dark palette: the markup is
// drawn in its palette's teal and every kind stands out from the ground.
// With VANTREL_SCREENSHOT_DIR set, the two pictures are kept there to look at.
TEST(EditorInput, AMarkdownDocumentIsReadableUnderALightAndADarkPalette)
{
    EditorViewFixture f(
        QStringLiteral("# Notes for the week\n\nSome *emphasis*, some **strong** text "
                       "and `code`.\n\n- [ ] a task\n- [x] done\n\n> A quote\n\n"
                       "[a link](https://example.org) and <!-- a comment -->\n"),
        EditorLanguage::markdown);
    ASSERT_TRUE(waitForSyntax(*f.buffer));
    // Without tokens the contrast loop below would pass without checking a single colour.
    ASSERT_FALSE(f.buffer->tokens().isEmpty());
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::PlaceholderText, QColor(0x70, 0x70, 0x70));
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    f.view->resize(620, 300);
    f.view->show();
    for (const auto &[name, palette] : {std::pair {"light", light}, std::pair {"dark", dark}}) {
        SCOPED_TRACE(name);
        f.view->setPalette(palette);
        const QImage shot = f.view->grab().toImage();
        const QColor ground = palette.color(QPalette::Base);
        for (const EditorSyntaxToken &token : f.buffer->tokens())
            EXPECT_GT(contrast(VantrelTextView::syntaxColor(token.kind, palette), ground), 2.0);
        const QColor markup = VantrelTextView::syntaxColor(EditorSyntaxToken::markup, palette);
        qsizetype drawn = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // The three differences are added before the comparison, and a pixel under the
                // bound counts as one. Seven off in each channel gives 21 and counts, eight gives
                // 24 and does not, so most blended letter edges are left out.
                drawn += std::abs(pixel.red() - markup.red())
                        + std::abs(pixel.green() - markup.green())
                        + std::abs(pixel.blue() - markup.blue())
                    < 24;
            }
        }
        EXPECT_GT(drawn, 20) << "the markup is drawn in the palette's teal";
        // An unset variable reads as empty, so an ordinary run writes no pictures.
        if (const QString folder = qEnvironmentVariable("VANTREL_SCREENSHOT_DIR");
            !folder.isEmpty())
            shot.save(folder + QStringLiteral("/markdown-%1.png").arg(QLatin1String(name)));
    }
}

TEST(EditorInput, TypedTextIsNeverTakenByAShortcut)
{
    // An accepted override keeps the key from the window's shortcuts.
    EditorViewFixture f(QStringLiteral("text"));
    // Having text is not enough to be kept: the two refused keys with Control and Alt carry text
    // as well. Undo carries none and is still kept, because the view handles it itself.
    const struct
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool viewKeeps;
    } cases[] = {
        {"a letter", Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true},
        {"a capital", Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), true},
        {"a space", Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true},
        {"a command key", Qt::Key_B, Qt::ControlModifier, QStringLiteral("\x02"), false},
        {"a menu mnemonic", Qt::Key_F, Qt::AltModifier, QStringLiteral("f"), false},
        {"a function key", Qt::Key_F5, Qt::NoModifier, QString(), false},
        {"the undo shortcut", Qt::Key_Z, Qt::ControlModifier, QString(), true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QKeyEvent override(
            QEvent::ShortcutOverride, testCase.key, testCase.modifiers, testCase.text);
        // Starting out ignored, the event comes back accepted only if it was accepted on its way,
        // so the check does not see a leftover default.
        override.ignore();
        QApplication::sendEvent(f.view.get(), &override);
        EXPECT_EQ(override.isAccepted(), testCase.viewKeeps);
    }
}

} // namespace
} // namespace vantrel::test
