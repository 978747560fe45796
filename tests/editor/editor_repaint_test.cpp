#include "EditorViewFixture.h"
#include "editor/EditorLineSegments.h"
#include "editor/ImmediatePresenter.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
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

// A shown view, with the line-number gutter beside it when asked, whose
// window content (what the repaints left on screen) is compared with a full
// fresh rendering after each change.
struct ShownView : EditorViewFixture
{
    explicit ShownView(const QString &text, bool withGutter = false,
        EditorLanguage language = EditorLanguage::plain)
        : EditorViewFixture(text, language)
    {
        QWidget *window = view.get();
        if (withGutter) {
            pane = std::make_unique<QWidget>();
            auto *row = new QHBoxLayout(pane.get());
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            gutter = new EditorGutter(pane.get());
            gutter->setEditor(view.get());
            row->addWidget(gutter);
            row->addWidget(view.get());
            pane->resize(view->width() + gutter->width(), view->height());
            window = pane.get();
        }
        window->show();
        window->activateWindow();
        view->setFocus();
        EXPECT_TRUE(waitUntil([&] { return view->isVisible() && window->windowHandle(); }));
        settle();
        view->viewport()->installEventFilter(&regions);
        // What a keystroke sends to the screen ahead of the repaint, drawn
        // as it would be sent.
        view->setPresenter([this](QWidget *widget, const QRect &rows) {
            QImage image(rows.size(), QImage::Format_ARGB32_Premultiplied);
            ImmediatePresenter::render(widget, rows, image);
            presented.append({widget, rows, image.convertToFormat(QImage::Format_RGB32)});
            return true;
        });
        view->setScroller([this](QWidget *, const QRect &area, int dy) {
            scrolls.append({area, dy});
            return true;
        });
    }
    ~ShownView()
    {
        // The view belongs to the fixture, not to the pane.
        if (pane)
            view->setParent(nullptr);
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
    // A key pressed on the last line whole in view, the view at its top, at
    // the line's start or, filled to its wrap, at its end: it scrolls the
    // view, whose shown rows move instead of being drawn again, unless the
    // screen lags behind an edit made just before.
    void keyOnLastRow(int pressed, bool filled = false, bool lagging = false)
    {
        view->setScrollPosition(QPointF(0, 0));
        const QList<qsizetype> &starts = buffer->lines().starts;
        qsizetype line = 0;
        while (view->caretRect(starts.at(line + 1)).bottom() < view->viewport()->height() - 4)
            ++line;
        carets({filled ? starts.at(line + 1) - 1 : starts.at(line)});
        if (filled) {
            fillRowAtCaret();
            view->setScrollPosition(QPointF(0, 0));
        }
        settle();
        if (lagging)
            editElsewhere(*buffer, TextRange {starts.at(1), 0}, "far ");
        beforeKey();
        if (filled)
            type(QStringLiteral("w"));
        else
            key(pressed);
        EXPECT_GT(view->scrollPosition().y(), 0);
        EXPECT_EQ(scrolls.size(), lagging ? 0 : 1);
        int drawn = 0;
        for (const Presented &each : std::as_const(presented))
            drawn += each.widget == view->viewport() ? each.rows.height() : 0;
        if (!lagging) {
            EXPECT_LT(drawn, view->viewport()->height() / 2);
        }
    }
    // Typed without keystrokes at `offset` until the next unit would start a
    // new row of its line.
    void fillRow(qsizetype offset)
    {
        caretInMiddle(offset);
        fillRowAtCaret();
    }
    void fillRowAtCaret()
    {
        const qsizetype offset = view->selectedRange().location;
        const double row = view->caretRect(offset).top();
        qsizetype at = offset;
        while (view->caretRect(at).top() == row && at - offset < 1000) {
            view->insertText(QStringLiteral("w"));
            ++at;
        }
        key(Qt::Key_Backspace);
        settle();
    }
    // Forgets what was painted and sent, and keeps what shows, before a key.
    void beforeKey()
    {
        regions.painted = QRegion();
        presented.clear();
        scrolls.clear();
        shownBefore = onScreen();
        if (gutter)
            gutterBefore = onScreen(gutter);
    }
    // What the screen shows of `widget` once the key's scrolls and rows sent
    // early went over what it showed before.
    QImage sentOver(const QWidget *widget, const QImage &before) const
    {
        QImage shown = before;
        QPainter painter(&shown);
        if (widget == view->viewport()) {
            for (const auto &[area, dy] : scrolls) {
                const QRect from = area.intersected(area.translated(0, -dy));
                painter.drawImage(from.topLeft() + QPoint(0, dy), shown.copy(from));
            }
        }
        for (const Presented &each : presented) {
            if (each.widget == widget)
                painter.drawImage(each.rows.topLeft(), each.image);
        }
        painter.end();
        return shown;
    }
    // What shows of the viewport, or of another widget of the window.
    QImage onScreen(const QWidget *widget = nullptr) const
    {
        if (!widget)
            widget = view->viewport();
        const QWidget *window = view->window();
        const QImage shown = view->screen()->grabWindow(window->winId()).toImage();
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        return shown.copy(area).convertToFormat(QImage::Format_RGB32);
    }
    QImage fresh() const
    {
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    PaintedRegions regions;
    struct Presented
    {
        QWidget *widget;
        QRect rows;
        QImage image;
    };
    QList<Presented> presented;
    QList<std::pair<QRect, int>> scrolls;
    std::unique_ptr<QWidget> pane;
    EditorGutter *gutter = nullptr;
    QImage shownBefore;
    QImage gutterBefore;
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
        // Whether the keystroke's rows go to the screen ahead of the repaint
        // (never for an edit that is not a keystroke).
        Presents presents = Presents::any;
        // In how many rectangles they go, when that matters.
        int parts = 0;
        // Whether the gutter's rows beside them go too: line numbers moved.
        bool gutter = false;
    } cases[] = {
        {"a typed character", [](ShownView &v) { v.type("x"); }, 2, Presents::yes},
        {"a typed space with the whitespace markers shown",
            [](ShownView &v) {
                v.view->setShowsWhitespace(true);
                v.settle();
                v.beforeKey();
                v.type(" ");
            },
            2, Presents::yes},
        {"a deleted character", [](ShownView &v) { v.key(Qt::Key_Backspace); }, 2, Presents::yes},
        {"the caret moved to the next line", [](ShownView &v) { v.key(Qt::Key_Down); }, 3,
            Presents::yes},
        // The rows below move: they go from the edited row down.
        {"a new line inside a line", [](ShownView &v) { v.key(Qt::Key_Return); }, 0, Presents::yes,
            0, true},
        {"a new line at a line's end",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(5) - 1});
                v.settle();
                v.beforeKey();
                v.key(Qt::Key_Return);
            },
            0, Presents::yes, 0, true},
        {"two lines joined",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(4)});
                v.key(Qt::Key_Backspace);
            },
            0, Presents::yes, 0, true},
        {"two lines joined by Delete at a line's end",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(4) - 1});
                v.key(Qt::Key_Delete);
            },
            0, Presents::yes, 0, true},
        {"a new line that continues the indentation",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(5)});
                v.type("    ");
                v.settle();
                v.beforeKey();
                v.key(Qt::Key_Return);
                EXPECT_EQ(v.buffer->text().mid(v.buffer->lines().starts.at(6), 4), u"    ");
            },
            0, Presents::yes, 0, true},
        {"Tab with spaces",
            [](ShownView &v) {
                EditorEditingOptions options = v.view->options();
                options.useTabs = false;
                options.indentWidth = 4;
                v.view->setOptions(options);
                v.settle();
                v.beforeKey();
                v.key(Qt::Key_Tab);
            },
            2, Presents::yes},
        {"a pasted line",
            [](ShownView &v) {
                QApplication::clipboard()->setText(QStringLiteral("a pasted line\n"));
                v.carets({v.buffer->lines().starts.at(6)});
                v.settle();
                v.beforeKey();
                v.key(Qt::Key_V, Qt::ControlModifier);
            },
            0, Presents::yes, 0, true},
        {"a pasted word",
            [](ShownView &v) {
                QApplication::clipboard()->setText(QStringLiteral("pasted"));
                v.key(Qt::Key_V, Qt::ControlModifier);
            },
            2, Presents::yes},
        {"a key that wraps its line to a new row",
            [](ShownView &v) {
                v.fillRow(v.buffer->lines().starts.at(21) - 1);
                v.beforeKey();
                v.type("w");
            },
            0, Presents::yes, 0, true},
        {"a new line on the last row in view, which scrolls it",
            [](ShownView &v) { v.keyOnLastRow(Qt::Key_Return); }, 0, Presents::yes, 0, true},
        {"a key that wraps the last line in view to a new row, which scrolls it",
            [](ShownView &v) { v.keyOnLastRow(0, true); }, 0, Presents::yes, 0, true},
        {"a new line on the last row in view just after an edit elsewhere",
            [](ShownView &v) { v.keyOnLastRow(Qt::Key_Return, false, true); }, 0, Presents::yes, 0,
            true},
        {"the caret moved down from the last row in view",
            [](ShownView &v) { v.keyOnLastRow(Qt::Key_Down); }, 0, Presents::yes, 0, true},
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
                v.beforeKey();
                v.carets({v.buffer->lines().starts.at(8) + 5});
            },
            4},
        {"typed beside a bracket whose partner starts a line below",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(8) + 5});
                v.settle();
                ASSERT_EQ(v.view->matchingBrackets().size(), 2);
                v.beforeKey();
                v.type("x");
                EXPECT_TRUE(v.view->matchingBrackets().isEmpty());
            },
            0},
        {"the caret moved beside a bracket whose partner is two lines below",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(8) + 6});
                v.settle();
                v.beforeKey();
                v.key(Qt::Key_Left);
                EXPECT_EQ(v.view->matchingBrackets().size(), 2);
            },
            0, Presents::yes, 2},
        {"the caret moved away from a bracket",
            [](ShownView &v) {
                v.carets({v.buffer->lines().starts.at(8) + 5});
                v.settle();
                v.beforeKey();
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
                v.beforeKey();
                v.type("z");
            },
            0},
        // Row breaks after the edit stay where they were: its row alone.
        {"typed in a row of the long line of words",
            [wordyLine](ShownView &v) {
                const qsizetype at = wordyLine + EditorLineSegments::pieceUnits + 300;
                v.caretInMiddle(v.buffer->text().indexOf(u"value", at) + 2);
                v.beforeKey();
                v.type("z");
            },
            1, Presents::yes},
        {"deleted at a piece's start, ending the piece before",
            [wordyLine](ShownView &v) {
                const QString line
                    = v.buffer->text().mid(wordyLine, 3 * EditorLineSegments::pieceUnits);
                v.caretInMiddle(wordyLine + EditorLineSegments::split(line, 0, line.size()).at(1));
                v.beforeKey();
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
                v.beforeKey();
                v.key(Qt::Key_Backspace);
            },
            1, Presents::yes},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ShownView v(text, true);
        v.carets({v.buffer->lines().starts.at(3) + 4});
        v.settle();
        v.beforeKey();
        testCase.change(v);
        v.settle();
        EXPECT_FALSE(v.regions.painted.isEmpty());
        if (testCase.presents == Presents::yes) {
            if (v.presented.isEmpty()) {
                ADD_FAILURE() << "nothing was sent early";
                continue;
            }
            if (testCase.parts > 0) {
                EXPECT_EQ(v.presented.size(), testCase.parts);
            }
            // Sent early, the rows hold what the repaint then shows, in the
            // viewport and in the gutter beside it.
            for (const auto &[widget, rows, image] : std::as_const(v.presented)) {
                if (widget == v.view->viewport()) {
                    EXPECT_TRUE(v.regions.painted.contains(rows));
                }
                EXPECT_TRUE(image == v.onScreen(widget).copy(rows))
                    << "the presented rows differ in " << qPrintable(widget->objectName());
            }
            // And with what the screen showed before, they make the new screen.
            EXPECT_TRUE(v.sentOver(v.view->viewport(), v.shownBefore) == v.onScreen())
                << "the viewport differs from what was sent early";
            EXPECT_TRUE(v.sentOver(v.gutter, v.gutterBefore) == v.onScreen(v.gutter))
                << "the gutter differs from what was sent early";
        } else if (testCase.presents == Presents::no) {
            EXPECT_TRUE(v.presented.isEmpty());
        }
        if (testCase.gutter) {
            EXPECT_TRUE(std::any_of(v.presented.cbegin(), v.presented.cend(),
                [&v](const ShownView::Presented &each) { return each.widget == v.gutter; }));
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

TEST(EditorRepaint, RowsSentEarlyAsTheScrollBarAppearsMatchTheNarrowerView)
{
    ShownView v(QStringLiteral("one"));
    v.carets({3});
    v.settle();
    // New lines until the text outgrows the view and the scroll bar shows.
    for (int line = 0; line < 100 && !v.view->verticalScrollBar()->isVisible(); ++line) {
        v.presented.clear();
        v.key(Qt::Key_Return);
        v.settle();
    }
    ASSERT_TRUE(v.view->verticalScrollBar()->isVisible());
    for (const auto &[widget, rows, image] : std::as_const(v.presented))
        EXPECT_TRUE(image == v.onScreen(widget).copy(rows)) << "the presented rows differ";
    EXPECT_TRUE(v.onScreen() == v.fresh());
}

TEST(EditorRepaint, AKeystrokesRowsAreSentBeforeTheRegistryHearsOfTheEdit)
{
    // A language, so that each edit refreshes the colours.
    ShownView v(QStringLiteral("one\ntwo\n// three\n"), false, EditorLanguage::c);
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

TEST(EditorRepaint, TheFirstEditsChangedMarkFollowsItsRows)
{
    // The title's edited mark, the tab, the safety button and the options
    // refresh when the file stops matching its saved version.
    ShownView v(QStringLiteral("one\ntwo\n"));
    v.buffer->setFileMatchesSavedVersion(true);
    int notices = 0;
    QObject::connect(v.buffer.get(), &RecoveryBuffer::willChange, [&notices] { ++notices; });
    QObject::connect(
        v.buffer.get(), &RecoveryBuffer::fileMatchesSavedVersionChanged, [&notices] { ++notices; });
    std::optional<int> noticesWhenSent;
    std::optional<bool> changedWhenSent;
    v.view->setPresenter([&](QWidget *, const QRect &) {
        noticesWhenSent = notices;
        changedWhenSent = !v.buffer->fileMatchesSavedVersion();
        return true;
    });
    v.carets({3});
    v.type("x");
    EXPECT_EQ(noticesWhenSent, 0) << "the observers ran before the rows were sent";
    EXPECT_EQ(changedWhenSent, true) << "the value itself changes at once";
    EXPECT_EQ(notices, 2) << "the observers hear of it before the key's handling ends";
    // An edit outside a keystroke tells them at once.
    v.buffer->setFileMatchesSavedVersion(true);
    notices = 0;
    v.view->insertText(QStringLiteral("y"));
    EXPECT_FALSE(v.buffer->fileMatchesSavedVersion());
    EXPECT_EQ(notices, 2);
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

// Undo and Redo move several carets and selections at once: the rows they
// leave are drawn again, so what shows is what a full paint shows. The lines
// are there from the start, or typed, so that Undo takes the typing back too.
TEST(EditorRepaint, UndoAndRedoAtSeveralCaretsLeaveNoOldSelectionOnScreen)
{
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed lines" : "stored lines");
        ShownView v(typed ? QString() : QStringLiteral("aaa\nbbb\naaa\nccc"));
        if (typed) {
            for (const char *line : {"aaa", "bbb", "aaa"}) {
                v.type(QString::fromLatin1(line));
                v.key(Qt::Key_Return);
            }
            v.type("ccc");
        }
        v.carets({1});
        v.settle();
        v.view->selectNextOccurrence();
        v.view->selectNextOccurrence();
        ASSERT_EQ(v.view->selections().size(), 2);
        v.type("x");
        ASSERT_EQ(v.text(), QStringLiteral("x\nbbb\nx\nccc"));
        v.settle();
        const struct
        {
            const char *name;
            bool undo;
        } steps[] = {{"first undo", true}, {"second undo", true}, {"first redo", false},
            {"second redo", false}};
        for (const auto &step : steps) {
            SCOPED_TRACE(step.name);
            if (step.undo)
                v.view->undo();
            else
                v.view->redo();
            EXPECT_TRUE(waitUntil([&] { return v.onScreen() == v.fresh(); }))
                << "what shows differs from a full paint";
        }
        EXPECT_EQ(v.text(), QStringLiteral("x\nbbb\nx\nccc"));
    }
}

} // namespace
} // namespace vantrel::test
