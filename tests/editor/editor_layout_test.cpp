#include "EditorViewFixture.h"
#include "editor/EditorLineSegments.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

namespace vantrel::test {
namespace {

// Lines of many lengths, so that a change of width re-wraps them unevenly.
QString unevenLines(int count)
{
    QString text;
    for (int line = 0; line < count; ++line) {
        text += QStringLiteral("%1 ").arg(line);
        text += QString(20 + (line * 37) % 230, QChar(u'a' + line % 26)).replace(7, 1, u' ');
        text += u'\n';
    }
    return text;
}

// The line at the top edge of the view and how far into it the view begins.
std::pair<qsizetype, double> topLine(const VantrelTextView &view)
{
    const double y = -view.contentOrigin().y();
    const std::optional<EditorLineFragment> top = view.fragmentAt(y);
    return top ? std::pair {top->line, y - top->frame.top()} : std::pair {qsizetype(-1), 0.0};
}

void scrollToLine(VantrelTextView &view, qsizetype line, double below)
{
    view.enumerateFragments(view.lineIndex().starts.at(line), [&](const EditorLineFragment &f) {
        // The text's inset lies between the scroll position and the text.
        const double inset = view.scrollPosition().y() + view.contentOrigin().y();
        view.setScrollPosition(QPointF(0, f.frame.top() + below + inset));
        return false;
    });
}

TEST(EditorLayout, ReWrappingKeepsTheFirstVisibleLineAndItsOffset)
{
    EditorViewFixture f(unevenLines(20000));
    f.view->show();
    QApplication::processEvents();
    const std::vector<std::pair<const char *, std::function<void()>>> changes {
        {"narrower", [&] { f.view->resize(330, 400); }},
        {"wider", [&] { f.view->resize(900, 400); }},
        {"wrapping off", [&] { f.view->setWraps(false); }},
        {"wrapping on", [&] { f.view->setWraps(true); }},
        {"another indent width", [&] { f.view->setOptions(EditorEditingOptions {8}); }},
        {"fold layout redone", [&] { f.view->invalidateFoldLayout(); }},
    };
    scrollToLine(*f.view, 15000, 5);
    const std::pair<qsizetype, double> expected {15000, 5};
    ASSERT_EQ(topLine(*f.view), expected);
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        QApplication::processEvents();
        f.view->repaint();
        EXPECT_EQ(topLine(*f.view), expected);
    }
}

// A minified-looking line: short tokens, a space now and then, no line break.
QString longLine(qsizetype units)
{
    QString text;
    text.reserve(units + 64);
    for (int k = 0; text.size() < units; ++k)
        text += QStringLiteral("{\"key%1\":[%1,\"value %1\"]},").arg(k);
    text.truncate(units);
    return text;
}

double documentTop(const VantrelTextView &view, qsizetype offset)
{
    return view.caretRect(offset).top() + view.scrollPosition().y();
}

TEST(EditorLayout, ALongLineIsLaidOutOnlyWhereItIsSeen)
{
    EditorViewFixture f(longLine(2'000'000));
    f.view->show();
    f.view->repaint();
    EXPECT_LT(f.view->laidOutUnits(), 64 * 1024) << "not the whole line";

    const qsizetype middle = 1'000'000;
    f.view->setSelections({TextRange {middle, 0}});
    f.view->scrollSelectionToVisible();
    f.view->repaint();
    const double before = documentTop(*f.view, middle);
    // The first key opens the storage's gap there; the next ones, and the
    // paint, move nothing of the megabyte after it.
    f.type(QStringLiteral("a"));
    const qsizetype moved = f.buffer->storage().movedUnits();
    f.type(QStringLiteral("bcx"));
    // Backspace and the arrows read the characters beside the caret in place.
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Right);
    f.view->repaint();
    EXPECT_LT(f.buffer->storage().movedUnits() - moved, 1024);
    EXPECT_EQ(f.text().mid(middle, 4), QStringLiteral("abc") + f.text().at(middle + 3));
    EXPECT_NE(f.text().at(middle + 3), u'x');
    EXPECT_EQ(f.view->selectedRange(), (TextRange {middle + 3, 0}));
    EXPECT_LT(f.view->laidOutUnits(), 64 * 1024);
    EXPECT_NEAR(documentTop(*f.view, middle), before, 0.5) << "nothing above the edit moved";
}

TEST(EditorLayout, CaretsMoveAndHitAcrossThePiecesOfALongLine)
{
    EditorViewFixture f(longLine(20'000) + QStringLiteral("\nshort\n"));
    f.view->show();
    for (qsizetype offset : {0, 1, 4095, 4096, 4097, 8191, 8192, 12'000, 19'999, 20'000}) {
        SCOPED_TRACE(offset);
        f.view->scrollRangeToVisible(TextRange {offset, 0});
        const QRectF caret = f.view->caretRect(offset);
        EXPECT_EQ(f.view->offsetAt(caret.center()), offset);
    }

    // Down from the start visits each row once, through every piece, and
    // then the next line.
    f.view->setSelections({TextRange {0, 0}});
    double top = documentTop(*f.view, 0);
    int rows = 0;
    while (f.view->selectedRange().location <= 20'000 && rows < 10'000) {
        f.key(Qt::Key_Down);
        const qsizetype caret = f.view->selectedRange().location;
        const double next = documentTop(*f.view, caret);
        if (caret <= 20'000) {
            ASSERT_NEAR(next - top, f.view->lineSpacing(), 0.5) << "at " << caret;
        }
        top = next;
        ++rows;
    }
    EXPECT_EQ(f.view->lineIndex().line(f.view->selectedRange().location), 1) << "the short line";
    EXPECT_GT(rows, 20'000 / 100) << "row by row";
}

// Edits move the pieces of a long line, merge them (a deletion across
// several) and split them (a long paste): every position still has its place.
TEST(EditorLayout, PiecesFollowEditsOfTheirLine)
{
    EditorViewFixture f(longLine(60'000) + QStringLiteral("\nend"));
    f.view->show();
    f.view->repaint();
    QRandomGenerator random(7);
    for (int round = 0; round < 60; ++round) {
        const qsizetype length = f.view->lineIndex().starts.at(1) - 1;
        const qsizetype location = random.bounded(int(length));
        const int kind = random.bounded(4);
        const qsizetype removed = kind == 0 ? qMin<qsizetype>(9'000, length - location - 1)
                                            : qMin<qsizetype>(random.bounded(3), length - location);
        const QString inserted = kind == 1 ? longLine(10'000) : QStringLiteral("xy ");
        f.view->replaceText(
            TextRange {location, removed}, inserted, std::nullopt, QStringLiteral("Typing"));
        f.view->repaint();
        ASSERT_LT(f.view->laidOutUnits(), 128 * 1024);
        for (qsizetype offset : {location, location + inserted.size(), location + 4096,
                 qsizetype(random.bounded(int(f.view->lineIndex().starts.at(1))))}) {
            offset = qMin(offset, f.view->lineIndex().starts.at(1) - 1);
            f.view->scrollRangeToVisible(TextRange {offset, 0});
            ASSERT_EQ(f.view->offsetAt(f.view->caretRect(offset).center()), offset)
                << "round " << round;
        }
    }
}

// The starts of the visual rows of the first line, as the view shows them.
QList<qsizetype> rowStarts(const VantrelTextView &view)
{
    const qsizetype lineEnd = view.lineIndex().starts.at(1) - 1;
    QList<qsizetype> starts;
    for (double y = view.lineSpacing() / 2;; y += view.lineSpacing()) {
        const qsizetype at = view.offsetAt(view.contentOrigin() + QPointF(0, y));
        if (at >= lineEnd)
            return starts;
        starts.append(at);
    }
}

// Typing in a long line of words lays out a few of its rows at a time; its
// rows stay those of its whole wrap, however far an edit moves them: each
// row ends where wrapping the text from the row's start ends it, except at
// the starts of the line's pieces (the line's own ones, moved by the edits).
TEST(EditorLayout, TypingInALongLineKeepsTheRowsOfItsWrap)
{
    QString line;
    for (int k = 0; line.size() < 3 * EditorLineSegments::pieceUnits; ++k)
        line += QString(1 + (k * 7) % 11, QChar(u'a' + k % 26)) + u' ';
    EditorViewFixture f(line + QStringLiteral("\nend"));
    f.view->show();
    const QList<qsizetype> pieces = EditorLineSegments::split(line, 0, line.size());
    ASSERT_GE(pieces.size(), 3);
    // A row in the middle of the second piece, counted from its start.
    auto row = [&](int index) {
        const QList<qsizetype> starts = rowStarts(*f.view);
        const auto first = std::lower_bound(starts.cbegin(), starts.cend(), pieces.at(1) + 400);
        return std::pair {*(first + index), *(first + index + 1)};
    };
    auto select = [&](qsizetype from, qsizetype to) {
        f.view->setSelections({TextRange {from, to - from}});
    };
    const struct
    {
        const char *name;
        std::function<void()> edit;
    } steps[] = {
        {"a letter in a row",
            [&] {
                f.carets({row(2).first + 3});
                f.type("x");
            }},
        {"letters at a row's end push words on",
            [&] {
                f.carets({row(3).second - 2});
                f.type("wwwwwwwwwwww");
            }},
        {"deleting pulls words back",
            [&] {
                f.carets({row(3).second - 1});
                for (int k = 0; k < 14; ++k)
                    f.key(Qt::Key_Backspace);
            }},
        {"a word longer than a row",
            [&] {
                f.carets({row(1).first + 2});
                f.type(QString(260, u'm'));
            }},
        {"the long word deleted",
            [&] {
                const qsizetype at = f.text().indexOf(QString(260, u'm'));
                select(at, at + 260);
                f.key(Qt::Key_Backspace);
            }},
        {"a closing bracket at a row's start",
            [&] {
                f.carets({row(4).first});
                f.type(")");
            }},
        {"a space at a row's start deleted",
            [&] {
                f.carets({row(5).first});
                f.key(Qt::Key_Backspace);
            }},
        {"spaces typed after the first letter of rows pull it back",
            [&] {
                for (int index = 6; index < 18; ++index) {
                    f.carets({row(index).first + 1});
                    f.type(" ");
                }
            }},
        {"keys at random places of the second piece",
            [&] {
                QRandomGenerator random(11);
                for (int key = 0; key < 120; ++key) {
                    const qsizetype from = pieces.at(1) + 200;
                    f.carets({from + random.bounded(1200)});
                    const int kind = random.bounded(4);
                    if (kind == 0)
                        f.key(Qt::Key_Backspace);
                    else
                        f.type(kind == 1 ? QStringLiteral(" ") : QStringLiteral("ab"));
                    rowStarts(*f.view);
                }
            }},
        {"a space typed into a word",
            [&] {
                f.carets({row(2).second - 3});
                f.type(" ");
            }},
    };
    rowStarts(*f.view);
    const qsizetype width = qsizetype(f.view->fragmentAt(0)->frame.width());
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype before = f.text().size();
        step.edit();
        ASSERT_NE(f.text().size(), before);
        const qsizetype moved = f.text().size() - line.size() - 4;
        QList<qsizetype> own {0, pieces.at(1)};
        for (qsizetype piece = 2; piece < pieces.size(); ++piece)
            own.append(pieces.at(piece) + moved);
        const QList<qsizetype> starts = rowStarts(*f.view);
        const qsizetype lineEnd = f.view->lineIndex().starts.at(1) - 1;
        for (qsizetype k = 0; k + 1 < starts.size(); ++k) {
            if (own.contains(starts.at(k + 1)))
                continue;
            QTextLayout wrap(
                f.text().mid(starts.at(k), qMin(lineEnd, starts.at(k + 1) + 200) - starts.at(k)),
                f.view->textFont());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            wrap.setTextOption(option);
            wrap.beginLayout();
            QTextLine first = wrap.createLine();
            first.setLineWidth(width);
            wrap.endLayout();
            ASSERT_EQ(starts.at(k) + first.textLength(), starts.at(k + 1)) << "row " << k;
        }
    }
}

TEST(EditorLayout, EndStopsAtTheLineTerminatorOnly)
{
    for (QChar kept : {QChar(u'\f'), QChar(u'\v'), QChar(u'\u0085')}) {
        SCOPED_TRACE(int(kept.unicode()));
        EditorViewFixture f(QStringLiteral("ab") + kept + QStringLiteral("\nnext"));
        f.key(Qt::Key_End);
        EXPECT_EQ(f.view->selectedRange(), (TextRange {3, 0}));
    }
}

// A text opened whole (scanned by its buffer, or prepared where it was
// loaded) is measured as the same text put in by one edit: the lines below
// the view are estimated alike, whichever way they came, from empty lines to
// lines just over one row and lines long enough to be pieced.
TEST(EditorLayout, AnOpenedTextIsMeasuredAsTheSameTextEditedIn)
{
    const auto lines = [](const QList<int> &lengths, const QStringList &breaks) {
        QString text;
        for (qsizetype i = 0; i < lengths.size(); ++i) {
            text += QString(lengths.at(i), QChar(char16_t(u'a' + i % 26)));
            text += breaks.at(i % breaks.size());
        }
        return text;
    };
    QList<int> aroundOneRow;
    for (int length = 0; length <= 240; ++length)
        aroundOneRow.append(length);
    const QList<int> long_ {1, 2047, 2048, 2049, 2050, 4100, 20000, 20001, 3};
    struct Case
    {
        const char *name;
        bool wraps;
        QString text;
    };
    const QList<Case> cases {
        {"wrapped, lines around one row", true, lines(aroundOneRow, {"\n"})},
        {"unwrapped, lines around one row", false, lines(aroundOneRow, {"\n"})},
        {"every kind of break", true, lines(aroundOneRow, {"\r\n", "\r", "\u2028", "\u2029"})},
        {"wrapped, pieced and over-long lines", true, lines(long_, {"\n"})},
        {"unwrapped, pieced and over-long lines", false, lines(long_, {"\r\n"})},
        {"no break at the end", true, lines(aroundOneRow, {"\n"}).chopped(1)},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EditorViewFixture opened(QStringLiteral("x"));
        opened.view->setWraps(each.wraps);
        const std::unique_ptr<RecoveryBuffer> loaded = makeBuffer(each.text);
        opened.view->setDocument(loaded.get());

        EditorViewFixture edited {QString()};
        edited.view->setWraps(each.wraps);
        editElsewhere(*edited.buffer, TextRange {0, 0}, each.text);

        EditorViewFixture prepared(QStringLiteral("x"));
        prepared.view->setWraps(each.wraps);
        RecoveryBuffer preparedBuffer(RecoveryDocument {}, RecoveryBuffer::prepareText(each.text));
        prepared.view->setDocument(&preparedBuffer);

        ASSERT_EQ(edited.text(), each.text);
        EXPECT_GT(opened.view->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(opened.view->verticalScrollBar()->maximum(),
            edited.view->verticalScrollBar()->maximum());
        EXPECT_EQ(prepared.view->verticalScrollBar()->maximum(),
            edited.view->verticalScrollBar()->maximum());
        EXPECT_EQ(prepared.view->lineIndex(), edited.view->lineIndex());
        opened.view->setDocument(nullptr);
        prepared.view->setDocument(nullptr);
    }
}

// Each line's place as the view shows it: its top, height and whether folded.
QList<std::tuple<double, double, bool>> linePlaces(const VantrelTextView &view)
{
    QList<std::tuple<double, double, bool>> places;
    view.enumerateFragments(0, [&](const EditorLineFragment &fragment) {
        places.append({fragment.frame.top(), fragment.frame.height(), fragment.hidden});
        return true;
    });
    return places;
}

// A text edited in place — lines added and removed across many lines, folds
// made, moved by edits and dropped — is measured line by line as the same
// text opened anew with the same folds, wrapped and unwrapped. The edits lie
// below the view, so that lines are estimated alike in both.
TEST(EditorLayout, AnEditedTextIsMeasuredAsTheSameTextOpenedAnew)
{
    const auto text = [](int count, int severalRowsEvery, int piecedEvery) {
        QString made;
        for (int line = 0; line < count; ++line) {
            if (line > 0 && piecedEvery && line % piecedEvery == 0)
                made += QString(VantrelTextView::longLineLimit + 100, QChar(u'p'));
            else if (line > 0 && severalRowsEvery && line % severalRowsEvery == 0)
                made += QStringLiteral("word ").repeated(40 + line % 90);
            else
                made += QString(line % 50, QChar(char16_t(u'a' + line % 26)));
            made += u'\n';
        }
        return made;
    };
    const auto lineStart = [](const VantrelTextView &view, qsizetype line) {
        return view.lineIndex().starts.at(line);
    };
    // Each step edits the view's text (or its folds) by line numbers.
    using Step = std::function<void(EditorViewFixture &)>;
    const auto insertLines = [&](qsizetype line, QString lines) -> Step {
        return [=](EditorViewFixture &f) {
            editElsewhere(*f.buffer, TextRange {lineStart(*f.view, line), 0}, lines);
        };
    };
    const auto removeLines = [&](qsizetype first, qsizetype end) -> Step {
        return [=](EditorViewFixture &f) {
            const qsizetype from = lineStart(*f.view, first);
            editElsewhere(*f.buffer, TextRange {from, lineStart(*f.view, end) - from}, QString());
        };
    };
    // From the middle of `first` to the middle of `last`, by `lines`.
    const auto replaceAcross = [&](qsizetype first, qsizetype last, QString lines) -> Step {
        return [=](EditorViewFixture &f) {
            const qsizetype from = lineStart(*f.view, first) + 2;
            editElsewhere(*f.buffer, TextRange {from, lineStart(*f.view, last) + 2 - from}, lines);
        };
    };
    const auto fold = [&](qsizetype first, qsizetype end) -> Step {
        return [=](EditorViewFixture &f) {
            const qsizetype from = lineStart(*f.view, first);
            f.view->folding().setFoldedRanges(
                {TextRange {from, lineStart(*f.view, end) - from}}, false);
        };
    };
    const Step unfold = [](EditorViewFixture &f) { f.view->folding().setFoldedRanges({}, false); };
    const QList<Step> steps {
        insertLines(250, text(300, 4, 0)),
        removeLines(500, 900),
        replaceAcross(100, 130, QStringLiteral("x\ny\n\nz\nw")),
        fold(600, 640),
        insertLines(700, text(3, 2, 0)),
        removeLines(650, 652),
        replaceAcross(50, 51, QStringLiteral("joined")),
        insertLines(620, QStringLiteral("inside\nthe fold\n")),
        unfold,
        insertLines(1000, text(5, 0, 2)),
        removeLines(1, 1001),
    };
    struct Case
    {
        const char *name;
        bool wraps;
        QString text;
        bool severalRows;
    };
    const QList<Case> cases {
        {"unwrapped, one row each", false, text(1200, 0, 0), false},
        {"wrapped, lines of several rows", true, text(1200, 7, 0), true},
        {"unwrapped, over-long lines", false, text(1200, 7, 333), true},
        {"wrapped, over-long lines", true, text(1200, 7, 333), true},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EditorViewFixture edited(QStringLiteral("x"));
        edited.view->setWraps(each.wraps);
        editElsewhere(*edited.buffer, TextRange {0, 1}, each.text);
        // The text holds what the case is about.
        bool severalRows = false;
        for (const auto &[top, height, hidden] : linePlaces(*edited.view))
            severalRows = severalRows || height > edited.view->lineSpacing();
        EXPECT_EQ(severalRows, each.severalRows);
        for (qsizetype step = 0; step < steps.size(); ++step) {
            SCOPED_TRACE(step);
            steps.at(step)(edited);

            EditorViewFixture opened(QStringLiteral("x"));
            opened.view->setWraps(each.wraps);
            const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(edited.text());
            opened.view->setDocument(buffer.get());
            opened.view->folding().setFoldedRanges(edited.view->folding().foldedRanges(), false);
            ASSERT_EQ(opened.view->folding().foldedRanges(), edited.view->folding().foldedRanges());

            const auto places = linePlaces(*edited.view);
            ASSERT_EQ(places.size(), edited.view->lineIndex().count());
            const auto expected = linePlaces(*opened.view);
            ASSERT_EQ(places.size(), expected.size());
            for (qsizetype line = 0; line < places.size(); ++line)
                ASSERT_EQ(places.at(line), expected.at(line)) << "line " << line;
            EXPECT_EQ(edited.view->verticalScrollBar()->maximum(),
                opened.view->verticalScrollBar()->maximum());
            // The line found at a height is the one placed there.
            for (qsizetype line = 0; line < places.size(); line += 7) {
                const auto [top, height, hidden] = places.at(line);
                if (hidden)
                    continue;
                const std::optional<EditorLineFragment> found
                    = edited.view->fragmentAt(top + height / 2);
                ASSERT_TRUE(found.has_value());
                ASSERT_EQ(found->line, line);
            }
            opened.view->setDocument(nullptr);
        }
    }
}

// The lines whose text intersects the view.
std::pair<qsizetype, qsizetype> linesInView(const VantrelTextView &view)
{
    const TextRange shown = view.viewportRange();
    return {view.lineIndex().line(shown.location),
        view.lineIndex().line(qMax(shown.location, shown.end() - 1))};
}

// The heights of lines [first, last].
QList<double> lineHeights(const VantrelTextView &view, qsizetype first, qsizetype last)
{
    QList<double> heights;
    view.enumerateFragments(view.lineIndex().starts.at(first), [&](const EditorLineFragment &f) {
        heights.append(f.frame.height());
        return f.line < last;
    });
    return heights;
}

// A text too long to measure in one slice: lines of every kind, their breaks
// LF, CRLF and CR, some pieced, some over-long.
QString sliceText(qsizetype count, const QStringList &breaks, int piecedEvery)
{
    QString made;
    for (qsizetype line = 0; line < count; ++line) {
        if (piecedEvery && line % piecedEvery == piecedEvery - 1)
            made += longLine(line % 2 ? 2 * EditorLineSegments::pieceUnits + 7
                                      : VantrelTextView::longLineLimit + 3);
        else if (line % 5 == 0)
            made += QStringLiteral("word ").repeated(int(line % 70));
        else
            made += QString(int(line * 7 % 45), QChar(char16_t(u'a' + line % 26)));
        made += breaks.at(line % breaks.size());
    }
    return made;
}

// A large text measured in slices, with edits, folds, a resize and scrolling
// arriving before the slices are done, settles to the same heights, lines in
// view and scroll range as the same text measured in one pass with the same
// changes; the lines in view are measured the moment the text shows or the
// view reaches them.
TEST(EditorLayout, ATextMeasuredInSlicesSettlesAsInOnePass)
{
    // A view shown at the fixture's size and its text.
    struct Shown
    {
        std::unique_ptr<RecoveryBuffer> buffer;
        EditorViewFixture f {QStringLiteral("x")};
        VantrelTextView &view() { return *f.view; }
    };
    using Change = std::function<void(Shown &)>;
    const auto lineStart
        = [](Shown &shown, qsizetype line) { return shown.view().lineIndex().starts.at(line); };
    const auto edit = [&](qsizetype first, qsizetype last, QString text) -> Change {
        return [=](Shown &shown) {
            const qsizetype from = lineStart(shown, first) + 1;
            editElsewhere(*shown.buffer, TextRange {from, lineStart(shown, last) + 1 - from}, text);
        };
    };
    const auto fold = [&](qsizetype first, qsizetype end) -> Change {
        return [=](Shown &shown) {
            const qsizetype from = lineStart(shown, first);
            shown.view().folding().setFoldedRanges(
                {TextRange {from, lineStart(shown, end) - from}}, false);
        };
    };
    const Change none = [](Shown &) {};
    const Change narrower = [](Shown &shown) { shown.view().resize(330, 400); };
    const auto scrollTo = [](qsizetype line) -> Change {
        return [=](Shown &shown) { scrollToLine(shown.view(), line, 5); };
    };
    const auto caretTo = [&](qsizetype line) -> Change {
        return [=](Shown &shown) {
            shown.view().setSelections({TextRange {lineStart(shown, line) + 1, 0}});
            shown.view().scrollSelectionToVisible();
        };
    };
    const Change largerFont = [](Shown &shown) {
        QFont font = shown.view().textFont();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        shown.view().setTextFont(font);
    };
    const qsizetype step = VantrelTextView::heightSliceStep;
    const QString mixed = sliceText(3 * step + 100, {"\n", "\r\n", "\r"}, 0);
    struct Case
    {
        const char *name;
        bool wraps;
        QString text;
        QList<Change> changes;
    };
    const QList<Case> cases {
        {"short and wrapped lines, every break", true, mixed, {none}},
        {"unwrapped", false, mixed, {none}},
        {"pieced and over-long lines", true, sliceText(2 * step + 50, {"\n"}, 997), {none}},
        {"unwrapped over-long lines", false, sliceText(2 * step + 50, {"\r\n"}, 997), {none}},
        {"lines added and removed below the measured ones", true, mixed,
            {edit(2 * step, 2 * step + 3, QStringLiteral("x\ny\nz\nw\nv")),
                edit(step + 10, step + 400, QStringLiteral("joined"))}},
        {"lines removed across the measured ones' end", true, mixed,
            {edit(step - 20, step + 20, QStringLiteral("a\nb"))}},
        {"a line edited in place below", true, mixed,
            {edit(2 * step + 1, 2 * step + 1, QStringLiteral(" more words here"))}},
        {"a resize", true, mixed, {narrower}},
        {"another font", true, mixed, {largerFont}},
        {"the caret moved far down", true, mixed, {caretTo(2 * step + 7)}},
        {"folds", true, mixed, {fold(10, 40), fold(step + 5, 2 * step + 30)}},
        {"scrolled far down", true, mixed, {scrollTo(3 * step - 30)}},
        {"scrolled far down, then lines added above", true, mixed,
            {scrollTo(3 * step - 30), edit(2 * step, 2 * step + 3, QStringLiteral("x\ny"))}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // Measured in one pass, and in slices of the fewest lines.
        Shown whole;
        Shown sliced;
        whole.view().setHeightSliceBudget(std::chrono::hours(1));
        sliced.view().setHeightSliceBudget(std::chrono::nanoseconds(0));
        for (Shown *shown : {&whole, &sliced}) {
            shown->view().setWraps(each.wraps);
            shown->view().show();
            shown->buffer = makeBuffer(each.text);
            shown->view().setDocument(shown->buffer.get());
        }
        EXPECT_FALSE(whole.view().measuresHeights());
        EXPECT_TRUE(sliced.view().measuresHeights());
        // What shows is measured alike at once.
        const auto expectShownAlike = [&] {
            const auto [first, last] = linesInView(sliced.view());
            ASSERT_EQ(linesInView(whole.view()), std::pair(first, last));
            ASSERT_EQ(
                lineHeights(sliced.view(), first, last), lineHeights(whole.view(), first, last));
        };
        expectShownAlike();
        for (const Change &change : each.changes) {
            change(whole);
            change(sliced);
            expectShownAlike();
        }
        ASSERT_TRUE(waitUntil([&] { return !sliced.view().measuresHeights(); }));
        EXPECT_GT(sliced.view().heightSlices(), 0u);
        EXPECT_LE(sliced.view().largestHeightSlice(), 2 * step);
        QApplication::processEvents();
        EXPECT_EQ(topLine(sliced.view()), topLine(whole.view()));
        const auto places = linePlaces(sliced.view());
        const auto expected = linePlaces(whole.view());
        ASSERT_EQ(places.size(), expected.size());
        for (qsizetype line = 0; line < places.size(); ++line)
            ASSERT_EQ(places.at(line), expected.at(line)) << "line " << line;
        EXPECT_EQ(sliced.view().verticalScrollBar()->maximum(),
            whole.view().verticalScrollBar()->maximum());
        EXPECT_EQ(
            sliced.view().verticalScrollBar()->value(), whole.view().verticalScrollBar()->value());
        EXPECT_EQ(sliced.view().heightRebuilds(), whole.view().heightRebuilds());
        for (Shown *shown : {&whole, &sliced})
            shown->view().setDocument(nullptr);
    }
}

// However long the text, one slice measures what its time allows: the rest
// waits for later events, and typing elsewhere goes on meanwhile.
TEST(EditorLayout, ALongTextIsMeasuredInBoundedSlices)
{
    const qsizetype count = 400'000;
    QString text;
    text.reserve(count * 60);
    for (qsizetype line = 0; line < count; ++line) {
        text += QStringLiteral("row %1 ").arg(line);
        text += QString(20 + line * 13 % 40, QChar(char16_t(u'a' + line % 26)));
        text += u'\n';
    }
    EditorViewFixture f(QStringLiteral("x"));
    f.view->resize(330, 400);
    f.view->show();
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(text);
    f.view->setDocument(buffer.get());
    ASSERT_TRUE(f.view->measuresHeights());
    EXPECT_LT(f.view->largestHeightSlice(), count);
    ASSERT_TRUE(waitUntil([&] { return !f.view->measuresHeights(); }));
    EXPECT_GT(f.view->heightSlices(), 0u);
    EXPECT_LT(f.view->largestHeightSlice(), count);
    EXPECT_EQ(f.view->heightRebuilds(), 1u);
    // Lines of several rows are held as measured, not as the bulk estimate.
    bool severalRows = false;
    f.view->enumerateFragments(
        f.view->lineIndex().starts.at(count - 100), [&](const EditorLineFragment &fragment) {
            severalRows = severalRows || fragment.frame.height() > f.view->lineSpacing();
            return true;
        });
    EXPECT_TRUE(severalRows);

    // With no time to spare, each slice measures the fewest lines it may.
    f.view->setHeightSliceBudget(std::chrono::nanoseconds(0));
    f.view->invalidateFoldLayout();
    EXPECT_EQ(f.view->largestHeightSlice(), VantrelTextView::heightSliceStep);
    ASSERT_TRUE(waitUntil([&] { return !f.view->measuresHeights(); }));
    EXPECT_EQ(f.view->largestHeightSlice(), VantrelTextView::heightSliceStep);
    EXPECT_GE(f.view->heightSlices(), quint64(count / VantrelTextView::heightSliceStep - 1));
    f.view->setDocument(nullptr);
}

} // namespace
} // namespace vantrel::test
