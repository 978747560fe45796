#include "EditorViewFixture.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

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

// The line at the top of the view and how far into it the view begins.
std::pair<qsizetype, double> topLine(const VantrelTextView &view)
{
    const double y = view.scrollPosition().y();
    const std::optional<EditorLineFragment> top = view.fragmentAt(y);
    return top ? std::pair {top->line, y - top->frame.top()} : std::pair {qsizetype(-1), 0.0};
}

void scrollToLine(VantrelTextView &view, qsizetype line, double below)
{
    view.enumerateFragments(view.lineIndex().starts.at(line), [&](const EditorLineFragment &f) {
        view.setScrollPosition(QPointF(0, f.frame.top() + below));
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

} // namespace
} // namespace vantrel::test
