/*
 * Checks the list of search results as a model and as a view, without a search or a window around
 * them. A few hand-made hits are grouped by source and set on the model, which serves groups as
 * top rows and hits as their children. The view tests then send keys and signals and watch what
 * the view reports. Ids tie the parts together: groups and hits are opened, selected and reported
 * by id and turned back into rows through the model.
 */
#include "searchwindow/SearchResultsModel.h"
#include "searchwindow/SearchResultsView.h"

#include "support/QtPrinting.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// `match` counts from 0 within the snippet and the column from 1, so {6, 4} gives column 7. The
// offset line * 100 is made up; it keeps hits on different lines of one file apart.
TextSearchHit fileHit(const QString &path, qint64 line, const QString &snippet, TextRange match,
    TextMatchMode quality = TextMatchMode::literal)
{
    TextSearchHit hit;
    hit.source.edit().kind = TextSearchSourceKind::file;
    hit.source.edit().path = path;
    hit.range = {line * 100, match.length};
    hit.line = line;
    hit.column = match.location + 1;
    hit.snippet = snippet;
    hit.snippetRange = match;
    hit.quality = quality;
    return hit;
}

// The two hits in a.md are separated by one in b.md, so grouping has to collect by source and not
// just join neighbours. The last range, {3, 40}, ends at 43 in a snippet of five characters.
QList<TextSearchGroup> sample()
{
    return TextSearchGroup::group({
        fileHit(QStringLiteral("/p/a.md"), 1, QStringLiteral("alpha beta"), {6, 4}),
        fileHit(QStringLiteral("/p/b.md"), 3, QStringLiteral("beat"), {0, 4}, TextMatchMode::typo),
        fileHit(QStringLiteral("/p/a.md"), 9, QStringLiteral("short"), {3, 40}),
    });
}

TEST(ResultsListTest, GroupsHoldTheirHitsAndOnlyHitsCanBeSelected)
{
    SearchResultsModel model;
    model.setResults(sample(), {});
    ASSERT_EQ(model.rowCount(), 2);
    // a.md comes first because its first hit does, and its count of 2 includes the hit that came
    // after b.md's.
    const QModelIndex a = model.index(0, 0);
    EXPECT_EQ(a.data().toString(), QStringLiteral("a.md"));
    EXPECT_EQ(a.data(SearchResultsModel::countRole).toInt(), 2);
    EXPECT_EQ(a.data(SearchResultsModel::summaryRole).toString(),
        QStringLiteral("Project file \u00B7 no session membership"));
    EXPECT_FALSE(model.flags(a).testFlag(Qt::ItemIsSelectable));
    ASSERT_EQ(model.rowCount(a), 2);

    const QModelIndex first = model.index(0, 0, a);
    EXPECT_TRUE(model.flags(first).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(model.parent(first), a);
    // Location is line and column counted from 1, while the mark counts from 0: "1:7" and 6 name
    // the same place.
    EXPECT_EQ(first.data(SearchResultsModel::locationRole).toString(), QStringLiteral("1:7"));
    EXPECT_EQ(first.data(SearchResultsModel::markLocationRole).toLongLong(), 6);
    // A literal match is the normal case and carries no badge; the typo match below gets one.
    EXPECT_EQ(first.data(SearchResultsModel::badgeRole).toString(), QString());
    // A range that does not fit its snippet is shown unmarked.
    EXPECT_EQ(model.index(1, 0, a).data(SearchResultsModel::markLocationRole).toLongLong(), -1);
    const QModelIndex typo = model.index(0, 0, model.index(1, 0));
    EXPECT_EQ(typo.data(SearchResultsModel::badgeRole).toString(), QStringLiteral("Typo tolerant"));

    const TextSearchHit *hit = model.hit(model.index(1, 0, a));
    ASSERT_NE(hit, nullptr);
    // Going from row to id and back must end at the same row, and an id that no hit has gives an
    // invalid index.
    EXPECT_EQ(model.indexOfHit(hit->id()), model.index(1, 0, a));
    EXPECT_FALSE(model.indexOfHit(QStringLiteral("file:/nowhere:text:0:1")).isValid());
    EXPECT_EQ(model.indexOfGroup(QStringLiteral("file:/p/b.md")), model.index(1, 0));
}

TEST(ResultsListTest, ReturnOpensOnlyWhenAHitIsSelectedAndDoubleClickOpensThatHit)
{
    SearchResultsView view;
    view.resultsModel().setResults(sample(), {});
    bool opens = false;
    int asked = 0;
    // The view asks this callback on Return, and its answer decides whether the key counts as
    // handled.
    view.activateSelection = [&] {
        ++asked;
        return opens;
    };
    QKeyEvent unhandled(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&view, &unhandled);
    // A key event starts out accepted, so false here shows that the view gave it back. That is
    // also why the second press uses a new event.
    EXPECT_FALSE(unhandled.isAccepted()); // the key goes on to the window
    opens = true;
    QKeyEvent handled(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&view, &handled);
    EXPECT_TRUE(handled.isAccepted());
    EXPECT_EQ(asked, 2);

    QSignalSpy activated(&view, &SearchResultsView::hitActivated);
    const QModelIndex hit = view.resultsModel().index(0, 0, view.resultsModel().index(1, 0));
    // The signal is emitted directly in place of a mouse double click, so no row has to be laid
    // out on screen.
    emit view.doubleClicked(hit);
    emit view.doubleClicked(view.resultsModel().index(0, 0)); // a group row opens nothing
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), view.resultsModel().hit(hit)->id());
}

// What the window sets must not come back as a user's action, or the two would keep answering each
// other.
TEST(ResultsListTest, SelectionAndOpenGroupsShownFromTheWindowAreNotReportedBack)
{
    SearchResultsView view;
    view.resultsModel().setResults(sample(), {});
    QSignalSpy selected(&view, &SearchResultsView::hitSelected);
    QSignalSpy toggled(&view, &SearchResultsView::groupToggled);
    // Only the groups named here end up open, so a.md is closed and b.md opened, both without a
    // signal.
    view.showExpanded({QStringLiteral("file:/p/b.md")});
    EXPECT_FALSE(view.isExpanded(view.resultsModel().index(0, 0)));
    EXPECT_TRUE(view.isExpanded(view.resultsModel().index(1, 0)));
    const QString id = view.resultsModel()
                           .hit(view.resultsModel().index(0, 0, view.resultsModel().index(1, 0)))
                           ->id();
    view.showSelectedHit(id);
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(toggled.isEmpty());

    // The user's own moves are reported.
    view.setExpanded(view.resultsModel().index(0, 0), true);
    // a.md is open by now, so the move changes the selection alone and the toggle count stays at
    // one.
    view.setCurrentIndex(view.resultsModel().index(1, 0, view.resultsModel().index(0, 0)));
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toString(), QStringLiteral("file:/p/a.md"));
    ASSERT_EQ(selected.size(), 1);
}

} // namespace
} // namespace vantrel
