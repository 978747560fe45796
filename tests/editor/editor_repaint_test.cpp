#include "EditorViewFixture.h"
#include "editor/EditorLineSegments.h"
#include "editor/ImmediatePresenter.h"
#include "platform/NotificationCenter.h"

#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace vantrel::test {
namespace {

// Collects the regions the viewport paints.
struct PaintedRegions : QObject
{
    QRegion painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A shown view whose window content (what the repaints left on screen) is
// compared with a full fresh rendering after each change.
struct ShownView : EditorViewFixture
{
    explicit ShownView(const QString &text, EditorLanguage language = EditorLanguage::plain)
        : EditorViewFixture(text, language)
    {
        view->show();
        view->activateWindow();
        view->setFocus();
        EXPECT_TRUE(waitUntil([&] { return view->isVisible() && view->windowHandle(); }));
        settle();
        view->viewport()->installEventFilter(&regions);
        // What a keystroke sends to the screen ahead of the repaint, drawn
        // as it would be sent.
        view->setPresenter([this](QWidget *viewport, const QRect &rows) {
            QImage image(rows.size(), QImage::Format_ARGB32_Premultiplied);
            ImmediatePresenter::render(viewport, rows, image);
            presented.append({rows, image.convertToFormat(QImage::Format_RGB32)});
            return true;
        });
    }

    void settle()
    {
        // Two turns: a paint may mark more for the next frame.
        for (int turn = 0; turn < 2; ++turn)
            spinFor(std::chrono::milliseconds(20));
    }
    // A caret half way down the view, where typing scrolls nothing.
    void caretInMiddle(qsizetype offset)
    {
        carets({offset});
        view->scrollSelectionToVisible();
        settle();
        const double y = view->caretRect(offset).center().y();
        view->setScrollPosition(
            view->scrollPosition() + QPointF(0, std::round(y - view->viewport()->height() / 2.0)));
        settle();
    }
    QImage onScreen() const
    {
        const QImage window = view->screen()->grabWindow(view->winId()).toImage();
        const QRect area(
            view->viewport()->mapTo(view.get(), QPoint(0, 0)), view->viewport()->size());
        return window.copy(area).convertToFormat(QImage::Format_RGB32);
    }
    QImage fresh() const
    {
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    PaintedRegions regions;
    QList<std::pair<QRect, QImage>> presented;
};

enum class Presents { yes, no, any };

TEST(EditorRepaint, EditsRepaintTheirRowsAndLeaveTheScreenAsAFullPaintWould)
{
    QString text;
    for (int line = 0; line < 60; ++line) {
        // A bracket pair over two lines, for the outlines of matching brackets.
        if (line == 8)
            text += QStringLiteral("call(one,\n");
        else if (line == 9)
            text += QStringLiteral("two,\n");
        else if (line == 10)
            text += QStringLiteral(")\n");
        else
            text += QStringLiteral("line %1 with a few words on it\n").arg(line);
    }
    // A long line without spaces, laid out in pieces, after the short ones.
    text += QString(3 * EditorLineSegments::pieceUnits, u'q') + u'\n';
    const qsizetype longLine = text.lastIndexOf(u'\n', text.size() - 2) + 1;
    // A long line of words without brackets, wrapped at its spaces.
    const qsizetype wordyLine = text.size();
    while (text.size() - wordyLine < 3 * EditorLineSegments::pieceUnits)
        text += QStringLiteral("key: 1, a value; ");
    text += u'\n';

    const struct
    {
        const char *name;
        std::function<void(ShownView &)> change;
        // The painted height may be at most this many line spacings; 0: any.
        int rows;
        // Whether the keystroke's rows go to the screen ahead of the repaint:
        // not when anything else in view moved with them.
        Presents presents = Presents::any;
        // In how many rectangles they go, when that matters.
        int parts = 0;
    } cases[] = {
        {"a typed character", [](ShownView &v) { v.type("x"); }, 2, Presents::yes},
        {"a typed space with the whitespace markers shown",
            [](ShownView &v) {
                v.view->setShowsWhitespace(true);
                v.settle();
                v.regions.painted = QRegion();
                v.presented.clear();
                v.type(" ");
            },
            2, Presents::yes},
        {"a deleted character", [](ShownView &v) { v.key(Qt::Key_Backspace); }, 2, Presents::yes},
        {"the caret moved to the next line", [](ShownView &v) { v.key(Qt::Key_Down); }, 3,
            Presents::yes},
        {"a new line", [](ShownView &v) { v.key(Qt::Key_Return); }, 0, Presents::no},
        {"two lines joined",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(4)});
                v.key(Qt::Key_Backspace);
            },
            0, Presents::no},
        {"typed at three carets",
            [](ShownView &v) {
                const QList<qsizetype> &starts = v.buffer->lines().starts;
                v.carets({starts.at(1), starts.at(3), starts.at(5)});
                v.type("y");
            },
            6, Presents::yes},
        {"a line typed into a wrap",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(2)});
                v.type(QString(120, u'w'));
            },
            0},
        {"the caret moved beside a bracket",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(7)});
                v.settle();
                v.regions.painted = QRegion();
                v.carets({v.buffer->lines().starts.at(8) + 5});
            },
            4},
        {"typed beside a bracket whose partner starts a line below",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(8) + 5});
                v.settle();
                ASSERT_EQ(v.view->matchingBrackets().size(), 2);
                v.regions.painted = QRegion();
                v.type("x");
                EXPECT_TRUE(v.view->matchingBrackets().isEmpty());
            },
            0},
        {"the caret moved beside a bracket whose partner is two lines below",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(8) + 6});
                v.settle();
                v.regions.painted = QRegion();
                v.presented.clear();
                v.key(Qt::Key_Left);
                EXPECT_EQ(v.view->matchingBrackets().size(), 2);
            },
            0, Presents::yes, 2},
        {"the caret moved away from a bracket",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(8) + 5});
                v.settle();
                v.regions.painted = QRegion();
                v.carets({v.buffer->lines().starts.at(7)});
            },
            4},
        {"edited elsewhere",
            [](ShownView &v) {
                editElsewhere(*v.buffer, TextRange {v.buffer->lines().starts.at(6), 0}, "far ");
            },
            5, Presents::no},
        {"typed in a piece of the long line",
            [longLine](ShownView &v) {
                v.carets({longLine + EditorLineSegments::pieceUnits + 10});
                v.view->scrollSelectionToVisible();
                v.settle();
                v.regions.painted = QRegion();
                v.type("z");
            },
            0},
        // Row breaks after the edit stay where they were: its row alone.
        {"typed in a row of the long line of words",
            [wordyLine](ShownView &v) {
                const qsizetype at = wordyLine + EditorLineSegments::pieceUnits + 300;
                v.caretInMiddle(v.buffer->text().indexOf(u"value", at) + 2);
                v.regions.painted = QRegion();
                v.presented.clear();
                v.type("z");
            },
            1, Presents::yes},
        {"deleted at a piece's start, ending the piece before",
            [wordyLine](ShownView &v) {
                const QString line
                    = v.buffer->text().mid(wordyLine, 3 * EditorLineSegments::pieceUnits);
                v.caretInMiddle(wordyLine + EditorLineSegments::split(line, 0, line.size()).at(1));
                v.regions.painted = QRegion();
                v.presented.clear();
                // The space, then the letter before it.
                v.key(Qt::Key_Backspace);
                v.key(Qt::Key_Backspace);
            },
            0},
        {"deleted in a row of the long line of words",
            [wordyLine](ShownView &v) {
                const qsizetype at = wordyLine + EditorLineSegments::pieceUnits + 300;
                v.caretInMiddle(v.buffer->text().indexOf(u"value", at) + 3);
                // What is deleted was typed: the row keeps its break.
                v.type("zz");
                v.settle();
                v.regions.painted = QRegion();
                v.presented.clear();
                v.key(Qt::Key_Backspace);
            },
            1, Presents::yes},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ShownView v(text);
        v.carets({v.buffer->lines().starts.at(3) + 4});
        v.settle();
        v.regions.painted = QRegion();
        v.presented.clear();
        testCase.change(v);
        v.settle();
        EXPECT_FALSE(v.regions.painted.isEmpty());
        if (testCase.presents == Presents::yes) {
            ASSERT_FALSE(v.presented.isEmpty());
            if (testCase.parts > 0) {
                EXPECT_EQ(v.presented.size(), testCase.parts);
            }
            // Sent early, the rows hold what the repaint then shows.
            for (const auto &[rows, image] : std::as_const(v.presented)) {
                EXPECT_TRUE(v.regions.painted.contains(rows));
                EXPECT_TRUE(image == v.onScreen().copy(rows)) << "the presented rows differ";
            }
        } else if (testCase.presents == Presents::no) {
            EXPECT_TRUE(v.presented.isEmpty());
        }
        if (testCase.rows > 0) {
            EXPECT_LE(v.regions.painted.boundingRect().height(),
                testCase.rows * v.view->lineSpacing() + 16)
                << "painted " << v.regions.painted.boundingRect().height() << " of "
                << v.view->viewport()->height();
        }
        EXPECT_TRUE(v.onScreen() == v.fresh()) << "what shows differs from a full paint";
    }
}

TEST(EditorRepaint, AKeystrokesRowsAreSentBeforeTheRegistryHearsOfTheEdit)
{
    // A language, so that each edit refreshes the colours.
    ShownView v(QStringLiteral("one\ntwo\n// three\n"), EditorLanguage::c);
    ASSERT_TRUE(waitForSyntax(*v.buffer));
    ASSERT_FALSE(v.buffer->tokens().isEmpty());
    int edits = 0;
    int counts = 0;
    std::optional<int> editsWhenSent;
    std::optional<int> countsWhenSent;
    std::optional<bool> refreshWhenSent;
    v.buffer->onEdit = [&edits] { ++edits; };
    // The status line's word count.
    DocumentWritingStatistics &statistics = v.buffer->writingStatistics();
    statistics.attach(&v.buffer->storage());
    const quint64 observer = NotificationCenter::defaultCenter().addObserver(
        DocumentWritingStatistics::changedNotification(), [&](const Notification &) { ++counts; },
        &statistics);
    v.view->setPresenter([&](QWidget *, const QRect &) {
        editsWhenSent = edits;
        countsWhenSent = counts;
        refreshWhenSent = v.buffer->isSyntaxRefreshPending();
        return true;
    });
    v.carets({3});
    v.type("x");
    ASSERT_TRUE(editsWhenSent.has_value());
    EXPECT_EQ(*editsWhenSent, 0);
    EXPECT_EQ(edits, 1) << "the edit is reported before the key's handling ends";
    // The word count and the colours start over after the rows are sent,
    // and before the key's handling ends.
    EXPECT_EQ(countsWhenSent, 0);
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(refreshWhenSent, false);
    EXPECT_TRUE(v.buffer->isSyntaxRefreshPending());
    EXPECT_TRUE(v.buffer->tokens().isEmpty()) << "colours of the text before the edit";
    // An edit outside a keystroke is reported at once.
    v.view->insertText(QStringLiteral("y"));
    EXPECT_EQ(edits, 2);
    EXPECT_EQ(counts, 2);
    NotificationCenter::defaultCenter().removeObserver(observer);
    statistics.detach();
}

TEST(EditorRepaint, TypingInAPieceOfALongLineRepaintsThatPieceAlone)
{
    // Pieces of a few dozen rows each: typing repaints one, not the view.
    ShownView v(QString(6 * EditorLineSegments::pieceUnits, u'q'));
    v.view->resize(640, 1200);
    v.carets({EditorLineSegments::pieceUnits + 10});
    v.view->scrollSelectionToVisible();
    v.settle();
    v.regions.painted = QRegion();
    v.type("z");
    v.settle();
    EXPECT_LT(v.regions.painted.boundingRect().height(), v.view->viewport()->height());
    EXPECT_TRUE(v.onScreen() == v.fresh());
}

} // namespace
} // namespace vantrel::test
