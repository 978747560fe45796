#include "EditorViewFixture.h"

#include <QApplication>
#include <QMimeData>
#include <QPalette>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Dragging over the view and dropping, as the window system delivers it.
bool dropOn(VantrelTextView &view, QPointF point, QMimeData &data)
{
    QWidget *target = view.viewport();
    QDragEnterEvent enter(
        point.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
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

TEST(EditorInput, DroppedTextGoesInWhereItIsDroppedAsOneStep)
{
    EditorViewFixture f(QStringLiteral("alpha beta"));
    f.view->show();
    QMimeData data;
    data.setText(QStringLiteral("dropped "));
    const QPointF point = f.view->caretRect(6).center();
    ASSERT_TRUE(dropOn(*f.view, point, data));
    EXPECT_EQ(f.text(), QStringLiteral("alpha dropped beta"));
    EXPECT_EQ(f.view->selectedRange(), (TextRange {14, 0}));
    f.view->undo();
    EXPECT_EQ(f.text(), QStringLiteral("alpha beta"));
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
    clickAt(f.view->viewport(), f.view->caretRect(0).center());
    EXPECT_FALSE(f.view->hasMarkedText());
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
            EXPECT_LT(std::min(distance, 360 - distance), 25) << colour.name().toStdString();
        }
        EXPECT_GT(onDark.lightnessF(), onLight.lightnessF() - 0.02) << "lighter on a dark ground";
    }
}

} // namespace
} // namespace vantrel::test
