/*
 * Drives a whole document window against a real registry and store: the tab strip, the editor
 * area, the empty window, the library split, the error line and the invitation. Most tests change
 * the registry's records or headers, or click a control, and then compare what the view shows with
 * the live record and, for some commands, with the store. Changes to records show in the tabs as
 * soon as the call returns, while loads, guarded commands and some layout need the event loop, so
 * these are waited for. A guarded command marks the registry as transitioning and disables the
 * content until it ends. Two helpers describe faults in the strip as text, so that a failed wait
 * can say what was wrong.
 */
#include "WindowViewFixture.h"

#include "window/EmptyWindowView.h"
#include "window/GuardedRegistryCommand.h"
#include "window/GettingStartedInvitation.h"
#include "window/LibrarySplitPane.h"
#include "window/RecoveryTabItem.h"
#include "window/SessionReturnNoteBar.h"
#include "window/SplitDivider.h"
#include "registry/TaskCompletion.h"
#include "support/NoIconTheme.h"
#include "support/ShownToolTip.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace vantrel::test {
namespace {

// Reads the selection from the store and not from the registry's memory. Nullopt stands both for a
// window that is not stored and for one stored without a selection.
std::optional<QUuid> storedSelection(OpenRegistry &open, const QUuid &windowID)
{
    // Held until the function returns, so the list cannot change under the loop.
    const auto lock = open.store().lock();
    for (const RecoveryWindow &stored : open.store().windows()) {
        if (stored.id == windowID)
            return stored.selected;
    }
    return std::nullopt;
}

int selectedCount(const QList<RecoveryTabItem *> &tabs)
{
    return int(std::count_if(tabs.begin(), tabs.end(), [](auto *t) { return t->isSelected(); }));
}

// What is wrong with the strip's row as shown: the tabs side by side from
// the left in this order, each at the width it asks for and the row's
// height, no other tab showing, and the row as wide as its tabs. Empty when
// nothing is.
QString stripFault(const QWidget *row, const QList<RecoveryTabItem *> &tabs)
{
    // The last pixel used so far. Starting at -1 lets the first tab begin at 0 or 1.
    int right = -1;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const RecoveryTabItem *tab = tabs.at(i);
        const QRect shown = tab->geometry();
        const QString at
            = QStringLiteral("tab %1 at %2+%3: ").arg(i).arg(shown.x()).arg(shown.width());
        if (tab->parentWidget() != row || !tab->isVisibleTo(row))
            return at + "not shown in the row";
        // QRect::right() is the last pixel inside. After a tab that covers 0 to 99 the next may
        // begin at 100, touching it, or at 101, leaving one pixel between them. At 99 it would
        // overlap.
        if (shown.x() <= right || shown.x() > right + 2)
            return at + QStringLiteral("not right after the tab before it (%1)").arg(right);
        if (shown.width() != tab->sizeHint().width() || shown.height() != row->height())
            return at + QStringLiteral("not its own size %1").arg(tab->sizeHint().width());
        right = shown.right();
    }
    // Looks at the row's own children, so a tab that was dropped from the list but is still
    // showing is found as well.
    const auto inRow = row->findChildren<RecoveryTabItem *>(Qt::FindDirectChildrenOnly);
    const auto showing = std::count_if(
        inRow.begin(), inRow.end(), [&](auto *tab) { return tab->isVisibleTo(row); });
    if (showing != tabs.size())
        return QStringLiteral("%1 tabs showing in the row").arg(showing);
    // The size the row asks for has to match the end of the last tab exactly. The row itself may
    // be wider, as a scroll area can stretch its content to fill the view.
    if (row->sizeHint().width() != right + 1 || row->width() < right + 1)
        return QStringLiteral("row %1 wide, asks for %2, tabs end at %3")
            .arg(row->width())
            .arg(row->sizeHint().width())
            .arg(right + 1);
    return {};
}

TEST(WindowView, ShowsOneTabPerVisibleDocumentAndExactlyOneSelected)
{
    WindowFixture f(3);
    ASSERT_EQ(f.tabs().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.tabs().at(i)->documentID(), f.record.documents.at(i)) << "record order";
    EXPECT_EQ(selectedCount(f.tabs()), 1);
    EXPECT_TRUE(f.tabs().last()->isSelected());
    EXPECT_GT(f.tabs().last()->sizeHint().width(), 0);
    EXPECT_LE(f.tabs().last()->sizeHint().width(), RecoveryTabItem::maximumSelectedWidth);
    EXPECT_EQ(f.countShown(), "3");
    EXPECT_TRUE(f.find<QToolButton>("document.actions")->isVisibleTo(f.view.get()));

    // A closed workspace holding the middle tab hides it here and in the count.
    VantrelWorkspace closed;
    // Tabs belong to a workspace by their tab identity, not by their document, so the middle
    // document is looked up in the window's identities first.
    closed.isOpen = false;
    closed.tabIDs.insert(f.live()->tabIDs->value(f.record.documents.at(1)));
    runFallible(f.registry.commitLibraryChange({}, [&](DocumentRegistry &r) {
        r.modifyLibrary([&](SessionLibrary &l) { l.workspaces.append(closed); });
    }));
    ASSERT_EQ(f.tabs().size(), 2);
    // The record kept by the fixture still lists all three documents as they were at the start, so
    // indexes 0 and 2 are the tabs left and right of the hidden one.
    EXPECT_EQ(f.tabs().at(0)->documentID(), f.record.documents.at(0));
    EXPECT_EQ(f.tabs().at(1)->documentID(), f.record.documents.at(2));
    EXPECT_EQ(f.countShown(), "2");
    EXPECT_EQ(selectedCount(f.tabs()), 1);

    // A window without a selection: no tab selected, no actions menu.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &w : windows)
            w.selected.reset();
    });
    // The documents stay in the record, so the tabs remain and only the selection and the menu
    // that depends on it go.
    EXPECT_EQ(selectedCount(f.tabs()), 0);
    EXPECT_FALSE(f.find<QToolButton>("document.actions")->isVisibleTo(f.view.get()));

    // A window the registry does not list: no tabs and a count of 0.
    f.makeView(QUuid::createUuid(), {});
    EXPECT_TRUE(f.tabs().isEmpty());
    EXPECT_EQ(f.countShown(), "0");
    EXPECT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::empty);
}

TEST(WindowView, TheStripFollowsEveryChangeOfTheTabListAndKeepsTheTabsItHas)
{
    WindowFixture f(6);
    const QList<QUuid> d = f.record.documents;
    // The registry has no header for these two documents. The strip still has to show a tab for
    // each.
    const QUuid n1 = QUuid::createUuid();
    const QUuid n2 = QUuid::createUuid();
    struct Case
    {
        const char *change;
        QList<QUuid> documents;
    };
    // Each case starts from the one before it.
    const QList<Case> cases {
        {"two added at the end", {d[0], d[1], d[2], d[3], d[4], d[5], n1, n2}},
        {"one gone from the middle", {d[0], d[1], d[3], d[4], d[5], n1, n2}},
        {"the last moved to the front", {n2, d[0], d[1], d[3], d[4], d[5], n1}},
        {"the order reversed", {n1, d[5], d[4], d[3], d[1], d[0], n2}},
        {"one added at the front", {d[2], n1, d[5], d[4], d[3], d[1], d[0], n2}},
        {"only one left", {d[4]}},
        {"none", {}},
        {"one back", {d[0]}},
    };
    // The widget inside the scroll area that holds the tabs. It is taken once, so it has to stay
    // the same through the whole run of cases.
    const QWidget *row = f.find<QScrollArea>("tab.strip")->widget();
    for (const Case &each : cases) {
        // Remembers which widget stood for which document before the change, to tell a kept tab
        // from a rebuilt one.
        QHash<QUuid, RecoveryTabItem *> before;
        for (RecoveryTabItem *tab : f.tabs())
            before.insert(tab->documentID(), tab);
        f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
            for (RecoveryWindow &window : windows) {
                if (window.id == f.record.id) {
                    window.documents = each.documents;
                    // The selected document has to be in the new list, so the first one is taken,
                    // and none for an empty list.
                    window.selected = each.documents.isEmpty()
                        ? std::nullopt
                        : std::optional<QUuid>(each.documents.first());
                    // The case replaced the document list alone, so the tab identities are brought
                    // into line with it before the change is announced.
                    window.normalizeTabIDs();
                }
            }
        });
        const QList<RecoveryTabItem *> tabs = f.tabs();
        QList<QUuid> shown;
        for (RecoveryTabItem *tab : tabs)
            shown.append(tab->documentID());
        EXPECT_EQ(shown, each.documents) << each.change;
        // The strip shows the tabs in that order.
        EXPECT_EQ(stripFault(row, tabs), QString()) << each.change;
        for (qsizetype i = 0; i < tabs.size(); ++i) {
            const QUuid id = tabs.at(i)->documentID();
            // A document without a tab before passes in any case. After "none", the tab for d[0]
            // may be a new widget, while in the reversed order the seven widgets have to be the
            // old ones.
            EXPECT_TRUE(!before.contains(id) || before.value(id) == tabs.at(i))
                << each.change << ": a kept tab is the same widget";
        }
        EXPECT_EQ(selectedCount(tabs), tabs.isEmpty() ? 0 : 1) << each.change;
        EXPECT_EQ(f.countShown(), QString::number(tabs.size())) << each.change;
    }
}

// The view keeps no share of the window's tab identities: with one, each
// change of the tab list (each batch of files opening into the window) would
// copy all of them to add its own, thousands in a large window.
TEST(WindowView, AChangeOfTheTabListCopiesNoneOfTheWindowsTabIdentities)
{
    WindowFixture f(6);
    const QList<QUuid> d = f.record.documents;
    const QUuid n1 = QUuid::createUuid();
    struct Case
    {
        const char *change;
        // Changes documents and identities by hand and in place. Replacing the whole hash would
        // give it data of its own and hide a share that the view kept.
        std::function<void(RecoveryWindow &)> apply;
    };
    const Case cases[] = {
        {"one added at the end",
            [&](RecoveryWindow &w) {
                w.documents.append(n1);
                w.tabIDs->insert(n1, QUuid::createUuid());
            }},
        {"another selected", [&](RecoveryWindow &w) { w.selected = d[2]; }},
        {"one gone",
            [&](RecoveryWindow &w) {
                w.documents.removeOne(d[4]);
                w.tabIDs->remove(d[4]);
            }},
        {"one moved to the front", [&](RecoveryWindow &w) { w.documents.move(3, 0); }},
    };
    for (const Case &each : cases) {
        f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
            for (RecoveryWindow &window : windows) {
                if (window.id == f.record.id)
                    each.apply(window);
            }
        });
        QList<QUuid> shown;
        for (RecoveryTabItem *tab : f.tabs())
            shown.append(tab->documentID());
        EXPECT_EQ(shown, f.live()->documents) << each.change;
        ASSERT_TRUE(f.live()->tabIDs) << each.change;
        // Qt containers share their data until one of the holders writes. The hash is detached
        // only while nobody else holds a copy, so a copy kept by the view would make this false
        // and the next insert expensive.
        EXPECT_TRUE(f.live()->tabIDs->isDetached()) << each.change;
    }
}

// A tab whose width changes moves the tabs after it; so does a new font.
TEST(WindowView, TheTabsAfterOneThatChangesWidthMove)
{
    WindowFixture f(5);
    const QWidget *row = f.find<QScrollArea>("tab.strip")->widget();
    // Works on a copy of the header and hands it back through updateHeader(), so the strip hears
    // of the new title as it does in use.
    const auto rename = [&](qsizetype index, const QString &title) {
        RecoveryDocument header = *f.registry.header(f.record.documents.at(index));
        header.title = title;
        f.registry.updateHeader(header);
    };
    struct Case
    {
        const char *change;
        std::function<void()> apply;
    };
    // The cases build on each other: "short again" shortens the tab that the first one made long,
    // while the one at the front stays long.
    const Case cases[] = {
        {"a long title in the middle", [&] { rename(2, QString(60, QLatin1Char('w'))); }},
        {"a long title at the front", [&] { rename(0, QString(60, QLatin1Char('m'))); }},
        {"short again", [&] { rename(2, QStringLiteral("x")); }},
        {"the selection moved to the first",
            [&] {
                f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
                    for (RecoveryWindow &w : windows)
                        w.selected = f.record.documents.first();
                });
            }},
        {"a larger font",
            [&] {
                // Qt hands a parent's font down to its children, so setting it on the tab bar
                // reaches the tabs.
                QFont larger = f.view->tabBar()->font();
                larger.setPointSizeF(larger.pointSizeF() * 1.6);
                f.view->tabBar()->setFont(larger);
            }},
    };
    for (const Case &each : cases) {
        // Measured before the change is applied, by a lambda called on the spot.
        const QList<int> before = [&] {
            QList<int> widths;
            for (RecoveryTabItem *tab : f.tabs())
                widths.append(tab->width());
            return widths;
        }();
        each.apply();
        // The tabs may be laid out on a later turn of the event loop, so the fault is checked
        // again until it is gone. The message computes it once more to name what is left.
        EXPECT_TRUE(waitUntil([&] { return stripFault(row, f.tabs()).isEmpty(); }))
            << each.change << ": " << stripFault(row, f.tabs()).toStdString();
        QList<int> after;
        for (RecoveryTabItem *tab : f.tabs())
            after.append(tab->width());
        // Guards the test itself: if no width changed, no tab had to move and the check above
        // would pass without proving anything.
        EXPECT_NE(after, before) << each.change << ": some tab changed its width";
    }
}

// While files open into the window, the strip follows the batches at most
// once an interval, and shows every opened file as soon as the import ends;
// an import into another window changes nothing here.
TEST(WindowView, WhileFilesOpenTheStripFollowsOnceAnIntervalAndWhollyAtTheEnd)
{
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        // The number is padded to two digits, as in note-07.txt, so the names sort in the order
        // they were written.
        paths.append(folder.filePath(QStringLiteral("note-%1.txt").arg(i, 2, 10, QChar('0'))));
        QFile file(paths.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("note " + QByteArray::number(i) + '\n');
    }
    struct Case
    {
        const char *name;
        std::chrono::milliseconds interval;
        bool intoThisWindow;
        // The tab counts the strip shows after each change of the window
        // records while the files open.
        bool followsEachBatch;
    };
    // With no interval the strip may follow at once. An hour is far longer than the import takes,
    // so in that case an update before the end would be a mistake and not a matter of timing.
    const Case cases[] = {
        {"no interval", 0ms, true, true},
        {"an hour's interval", 1h, true, false},
        {"an hour's interval, files opening into another window", 1h, false, true},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        WindowFixture f(2);
        // Has to be set before the import starts.
        f.view->tabBar()->importRefreshInterval = each.interval;
        // The other window belongs to the same registry, so its changes raise the same signal that
        // this window listens to.
        const QUuid target = each.intoThisWindow ? f.record.id : windowWithDocuments(f.open, 1).id;
        QList<qsizetype> seen;
        // Connected after the view: it sees what the view made of each change.
        QObject::connect(&f.registry, &DocumentRegistry::windowsChanged, f.view.get(),
            [&] { seen.append(f.tabs().size()); });
        runFallible(TaskCompletion::wait(f.registry.importFiles(paths, target)));
        ASSERT_EQ(f.registry.fileImport()->opened, paths.size());
        // An empty list would let the comparisons below pass without a single change having been
        // seen.
        ASSERT_FALSE(seen.isEmpty());
        if (!each.intoThisWindow) {
            // As many twos as there were signals: the count did not move during the import.
            EXPECT_EQ(seen, QList<qsizetype>(seen.size(), 2));
            EXPECT_EQ(f.tabs().size(), 2);
            continue;
        }
        // Batches of 16 files: 18 and 34 tabs before the last batch.
        EXPECT_EQ(seen.contains(18) && seen.contains(34), each.followsEachBatch);
        if (!each.followsEachBatch) {
            // Even the last change of the records finds 2 tabs here, so the complete strip checked
            // below has to come from the end of the import and not from that signal.
            EXPECT_EQ(seen, QList<qsizetype>(seen.size(), 2));
        }
        // The end of the import shows every tab, in the record's order.
        const QList<RecoveryTabItem *> tabs = f.tabs();
        ASSERT_EQ(tabs.size(), 2 + paths.size());
        for (qsizetype i = 0; i < tabs.size(); ++i)
            EXPECT_EQ(tabs.at(i)->documentID(), f.live()->documents.at(i)) << i;
        EXPECT_EQ(f.countShown(), QString::number(tabs.size()));
        EXPECT_EQ(selectedCount(tabs), 1);
    }
}

TEST(WindowView, TheStripScrollsToANewlySelectedTab)
{
    WindowFixture f(14);
    // A tab is at least 80 wide, so 14 of them need 1120 or more and cannot fit 560.
    f.view->resize(560, 400);
    QScrollBar *scroll = f.find<QScrollArea>("tab.strip")->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0; })) << "more tabs than room";
    // Selects through the window's record and not by a click, so no guarded command runs and the
    // scroll position can be read right after the call.
    const auto select = [&](const QUuid &id) {
        f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
            for (RecoveryWindow &w : windows)
                w.selected = id;
        });
    };
    select(f.record.documents.first());
    EXPECT_EQ(scroll->value(), 0);
    select(f.record.documents.last());
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST(WindowView, TheStripScrollsWithTheWheelAndKeepsTheSelectedTabInViewOnResize)
{
    WindowFixture f(14);
    f.view->resize(560, 400);
    QScrollArea *strip = f.find<QScrollArea>("tab.strip");
    QScrollBar *scroll = strip->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0; }));
    // The last tab is selected at the start, so the strip may already stand at its end, where the
    // wheel could not move it further.
    scroll->setValue(0);
    // An ordinary (vertical) wheel over the tabs moves the strip sideways
    // (the window system hands a wheel over a tab on to the strip).
    QWidget *tabs = strip->viewport();
    const QPointF at = QRectF(tabs->rect()).center();
    // Qt counts 120 for one notch of a wheel, so -240 is two notches towards the user. The
    // horizontal part is 0, which leaves the strip to turn the vertical movement into a sideways
    // one.
    QWheelEvent wheel(at, tabs->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tabs, &wheel);
    EXPECT_GT(scroll->value(), 0);

    // The last tab is selected; the window narrows: it stays in view.
    RecoveryTabItem *last = f.tabs().last();
    ASSERT_TRUE(last->isSelected());
    // Scrolls the selected tab out of view, so that the resize alone can bring it back.
    scroll->setValue(0);
    f.view->resize(480, 400);
    ASSERT_TRUE(waitUntil([&] {
        // Compared in the viewport's coordinates, since the tab's own position is relative to the
        // row, which moves under the viewport as it scrolls.
        const QRect shown(last->mapTo(strip->viewport(), QPoint()), last->size());
        return strip->viewport()->rect().contains(shown);
    }));
}

// What is wrong with the tabs the strip's row holds: a run of the window's
// tabs in order, each right after the one before it, reaching over the
// strip's visible part, with `wanted` among them; the row as wide as all of
// the tabs. Empty when nothing is.
QString nearTabsFault(const QScrollArea *strip, const QList<RecoveryTabItem *> &tabs,
    qsizetype wanted, qsizetype &held)
{
    const QWidget *row = strip->widget();
    // Indexes into the window's tabs and not into the row's children, so gaps and order can be
    // checked against the whole list.
    QList<qsizetype> inRow;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i)->parentWidget() == row && tabs.at(i)->isVisibleTo(row))
            inRow.append(i);
    }
    // Counts the tabs left visible wherever they are, so one showing outside the row makes the two
    // numbers differ.
    const auto showing = std::count_if(tabs.begin(), tabs.end(),
        [&](const RecoveryTabItem *tab) { return tab->isVisibleTo(strip->viewport()); });
    // Set before the first return, so the caller has the count even when a fault is found.
    held = inRow.size();
    if (inRow.isEmpty() || showing != inRow.size())
        return QStringLiteral("%1 tabs in the row, %2 showing").arg(inRow.size()).arg(showing);
    // The indexes have to follow one another and leave one pixel between tabs: after a tab at 0
    // with a width of 80 the next stands at 81.
    for (qsizetype i = 1; i < inRow.size(); ++i) {
        const QRect before = tabs.at(inRow.at(i - 1))->geometry();
        if (inRow.at(i) != inRow.at(i - 1) + 1
            || tabs.at(inRow.at(i))->x() != before.x() + before.width() + 1)
            return QStringLiteral("tab %1 not right after tab %2")
                .arg(inRow.at(i))
                .arg(inRow.at(i - 1));
    }
    if (!inRow.contains(wanted))
        return QStringLiteral("tab %1 not in the row (%2 to %3)")
            .arg(wanted)
            .arg(inRow.first())
            .arg(inRow.last());
    const int shownFrom = strip->horizontalScrollBar()->value();
    const int left = tabs.at(inRow.first())->x();
    const int right = tabs.at(inRow.last())->geometry().right();
    // The run may stop short of the view's edge only where the window has no more tabs. With a
    // view from 1000 to 1500, a run from tab 5 has to start at or before 1000, while a run from
    // tab 0 may start anywhere.
    if ((inRow.first() > 0 && left > shownFrom)
        || (inRow.last() + 1 < tabs.size() && right < shownFrom + strip->viewport()->width()))
        return QStringLiteral("the row's tabs %1 to %2 leave part of the view empty")
            .arg(left)
            .arg(right);
    // The last tab is often not in the row. It still has to have its place worked out, because the
    // row's width and the range of the scroll bar depend on it.
    const int wholeWidth = tabs.last()->geometry().right() + 1;
    if (row->sizeHint().width() != wholeWidth)
        return QStringLiteral("row asks for %1, the tabs end at %2")
            .arg(row->sizeHint().width())
            .arg(wholeWidth);
    return {};
}

// A window may hold thousands of tabs, and Qt weighs each widget it shows,
// moves or repaints against all of its siblings: the strip's row holds the
// tabs near its visible part, as many for four times the tabs, wherever the
// selection or the scrolling takes it.
TEST(WindowView, TheStripsRowHoldsTheTabsNearItsViewHoweverManyTheWindowHas)
{
    // The second count is four times the first, so a row that grew with the window would show
    // clearly.
    const int counts[] = {120, 480};
    QList<qsizetype> mostHeld;
    for (const int count : counts) {
        SCOPED_TRACE(count);
        WindowFixture f(count);
        auto *strip = f.find<QScrollArea>("tab.strip");
        QScrollBar *scroll = strip->horizontalScrollBar();
        ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0; }));
        const auto select = [&](qsizetype index) {
            f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
                for (RecoveryWindow &w : windows)
                    w.selected = f.record.documents.at(index);
            });
        };
        struct Step
        {
            const char *change;
            std::function<void()> apply;
            // The tab that must be in the row afterwards.
            std::function<qsizetype()> wanted;
        };
        // Finds the tab under the middle of the view by binary search: the first whose right edge
        // is not left of x. This needs places in rising order for the whole list, also for tabs
        // outside the row.
        const auto atMiddleOfView = [&] {
            const int x = scroll->value() + strip->viewport()->width() / 2;
            const QList<RecoveryTabItem *> tabs = f.tabs();
            return qsizetype(
                std::partition_point(tabs.begin(), tabs.end(),
                    [&](const RecoveryTabItem *tab) { return tab->geometry().right() < x; })
                - tabs.begin());
        };
        // The steps run in this order on one window. The first changes nothing, as the last tab is
        // selected from the start.
        const Step steps[] = {
            {"the last tab selected", [] {}, [&] { return qsizetype(count - 1); }},
            {"the first selected", [&] { select(0); }, [] { return qsizetype(0); }},
            {"one in the middle selected", [&] { select(count / 2); },
                [&] { return qsizetype(count / 2); }},
            {"scrolled to a third", [&] { scroll->setValue(scroll->maximum() / 3); },
                atMiddleOfView},
            {"scrolled to the end", [&] { scroll->setValue(scroll->maximum()); },
                [&] { return qsizetype(count - 1); }},
            {"the window narrowed", [&] { f.view->resize(600, 600); }, atMiddleOfView},
        };
        qsizetype most = 0;
        for (const Step &step : steps) {
            step.apply();
            qsizetype held = 0;
            EXPECT_TRUE(waitUntil([&] {
                return nearTabsFault(strip, f.tabs(), step.wanted(), held).isEmpty();
            })) << step.change
                << ": " << nearTabsFault(strip, f.tabs(), step.wanted(), held).toStdString();
            // The largest number held at the end of a step, which is what the two window sizes are
            // compared by.
            most = std::max(most, held);
        }
        // The selected tab is wholly in view.
        select(count / 3);
        // Being in the row is not enough for a selected tab, as the row reaches past the visible
        // part. Its whole rectangle has to lie inside the viewport.
        RecoveryTabItem *selected = f.tabs().at(count / 3);
        EXPECT_TRUE(waitUntil([&] {
            const QRect shown(selected->mapTo(strip->viewport(), QPoint()), selected->size());
            return selected->parentWidget() == strip->widget()
                && strip->viewport()->rect().contains(shown);
        }));
        mostHeld.append(most);
    }
    EXPECT_LT(mostHeld.first(), counts[0]) << "the row holds fewer than all of the tabs";
    // A row that grew with the window would hold about four times as many, far beyond the slack of
    // two.
    EXPECT_LE(mostHeld.last(), mostHeld.first() + 2) << "and as many for four times the tabs";
}

TEST(WindowView, ATabShowsItsTitlePlaceKindAndFallsBackWithoutAHeader)
{
    WindowFixture f(1);
    RecoveryDocument markdown = *f.registry.header(f.record.documents.first());
    // The header is copied from the registry, changed and handed back. The copy is used again
    // below as the known good state.
    markdown.languageName = QStringLiteral("Markdown");
    f.registry.updateHeader(markdown);
    RecoveryTabItem *tab = f.tabs().first();
    EXPECT_EQ(tab->iconName(), "text.alignleft");
    EXPECT_EQ(shownToolTip(tab->toolTip()), markdown.title + "\nStored in Vantrel · Markdown");
    EXPECT_EQ(tab->accessibleName(), "Tab: " + markdown.title);

    EXPECT_EQ(shownToolTip(f.find<QToolButton>("document.actions")->toolTip()),
        "Document actions for " + markdown.title + ": display title, history and checkpoints");

    // Widths: at least 80; a long title stops at 280 selected, 170 otherwise.
    struct Width
    {
        QString title;
        bool selected;
        int width;
    };
    // 300 letters are wider than either limit, so the same title gives the larger limit when
    // selected and the smaller one when not.
    const Width widths[] = {
        {QStringLiteral("a"), true, RecoveryTabItem::minimumTabWidth},
        {QString(300, QLatin1Char('w')), true, RecoveryTabItem::maximumSelectedWidth},
        {QString(300, QLatin1Char('w')), false, RecoveryTabItem::maximumWidth},
    };
    for (const Width &w : widths) {
        RecoveryDocument titled = markdown;
        titled.title = w.title;
        f.registry.updateHeader(titled);
        f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
            // Selected or not is set for each row, because the width a tab asks for depends on it
            // as well as on the title.
            for (RecoveryWindow &r : windows)
                r.selected = w.selected ? std::optional<QUuid>(titled.id) : std::nullopt;
        });
        EXPECT_EQ(tab->sizeHint().width(), w.width) << w.title.size() << " " << w.selected;
    }
    // The loop changed copies, so this header still has the first title, and the checks below can
    // build on it.
    f.registry.updateHeader(markdown);

    // An unknown stored language: the icon follows the path, the tooltip keeps the name.
    markdown.languageName = QStringLiteral("Klingon");
    // The name matches no known language, so the icon is chosen by ".md" and comes out the same as
    // for Markdown. The path also takes the place of "Stored in Vantrel" in the tooltip.
    markdown.externalPath = QStringLiteral("/notes/plan.md");
    f.registry.updateHeader(markdown);
    EXPECT_EQ(tab->iconName(), "text.alignleft");
    EXPECT_EQ(shownToolTip(tab->toolTip()), markdown.title + "\n/notes/plan.md · Klingon");

    // A tab whose document has no header.
    const QUuid unknown = QUuid::createUuid();
    // The tab then has nothing to read its title, place and language from, and each falls back on
    // its own: "Untitled", stored in the app, plain text.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &w : windows) {
            if (w.id == f.record.id)
                w.documents.append(unknown);
        }
    });
    ASSERT_EQ(f.tabs().size(), 2);
    EXPECT_EQ(f.tabs().last()->title(), "Untitled");
    EXPECT_EQ(shownToolTip(f.tabs().last()->toolTip()), "Untitled\nStored in Vantrel · Plain Text");
    EXPECT_EQ(f.tabs().last()->iconName(), "doc.text");
}

TEST(WindowView, ClickingATabSelectsItUnlessTheRegistryIsBusy)
{
    WindowFixture f(3);
    RecoveryTabItem *first = f.tabs().first();

    // Makes the registry busy for the length of the click alone. The flag is cleared before the
    // wait, so a click that had been queued would get its chance to run.
    f.registry.setTransitioning(true);
    click(first);
    f.registry.setTransitioning(false);
    // There is nothing to wait for when a click is ignored, so a fixed time is given for a wrong
    // selection to turn up.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(f.live()->selected, f.record.documents.last()) << "ignored, not queued";
    EXPECT_EQ(f.application.committedEditors, 0);

    click(first);
    // The click starts the command before it returns, so this can be checked without a wait.
    EXPECT_TRUE(f.registry.transitioning()) << "the selection runs as a guarded command";
    EXPECT_FALSE(f.view->librarySplit()->isEnabled()) << "the content waits meanwhile";
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_TRUE(f.view->librarySplit()->isEnabled());
    // The guarded command has the application commit its editors, once for one click. The ignored
    // click above left this count at 0.
    EXPECT_EQ(f.application.committedEditors, 1);
    EXPECT_EQ(f.live()->selected, f.record.documents.first());
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(selectedCount(f.tabs()), 1);
    EXPECT_FALSE(f.registry.error().has_value());
    // The registry's memory was checked above. This shows that the selection also reached the
    // store by the time the window is idle.
    EXPECT_EQ(storedSelection(f.open, f.record.id), f.record.documents.first());
}

TEST(WindowView, GuardedCommandsRunOnlyOnAReadyIdleRegistry)
{
    WindowFixture f(2);
    // Past the disabled content: the command itself refuses a busy registry.
    f.registry.setTransitioning(true);
    // Called directly on the tab bar, since a click would already stop at the disabled content and
    // not reach the command's own check.
    f.view->tabBar()->selectTab(f.record.documents.first());
    f.registry.setTransitioning(false);
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(f.live()->selected, f.record.documents.last());
    EXPECT_EQ(f.application.committedEditors, 0);

    // This registry was never opened, which is the other half of the rule. The command has to come
    // back without an error, without running its body and without leaving the registry marked as
    // busy.
    DocumentRegistry unopened;
    bool ran = false;
    runFallible(
        runGuardedRegistryCommand(unopened, f.application, nullptr, [&ran]() -> QCoro::Task<void> {
            ran = true;
            co_return;
        }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(unopened.transitioning());
    EXPECT_EQ(f.application.committedEditors, 0);
}

TEST(WindowView, AFailedSelectionReportsTheErrorAndLeavesTheWindowUsable)
{
    WindowFixture f(2);
    // Makes the store's commits fail while it is set, so the same click can be tried with and
    // without the failure.
    CommitFailure failure(f.open.store());
    failure.set(true);
    click(f.tabs().first());
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    ASSERT_EQ(f.application.actionErrors.size(), 1);
    // The cause from the store has to come through in the message, not just the fact that
    // something failed.
    EXPECT_TRUE(f.application.actionErrors.first().contains("disk full"));
    QLabel *errorLine = f.find<QLabel>("window.error");
    EXPECT_TRUE(errorLine->isVisibleTo(f.view.get()));
    EXPECT_EQ(errorLine->text(), f.application.actionErrors.first());
    // The content was disabled for the command, and a failure has to enable it again just as a
    // success does.
    EXPECT_TRUE(f.view->librarySplit()->isEnabled());

    failure.set(false);
    click(f.tabs().first());
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_FALSE(errorLine->isVisibleTo(f.view.get())) << "success clears the error";
}

TEST(WindowView, FastSwitchingKeepsOnlyTheLastSelection)
{
    WindowFixture f(3);
    const QList<QUuid> &documents = f.record.documents;
    // Waits for the window's first load, so that it cannot arrive among the selections below and
    // confuse the result.
    ASSERT_TRUE(waitUntil([&] {
        return f.view->lastLoadedBuffer() && f.view->lastLoadedBuffer()->id() == documents.last();
    }));

    // Three selections in a row, none awaited: the last one wins on screen
    // and in the store, whatever order the loads finish in.
    std::vector<QCoro::Task<void>> selections;
    // QCoro tasks start running when they are created, so each selection is under way before the
    // first is awaited. The list ends with the document it began with: its first load must not be
    // taken for the end, nor may a later load of another document replace it.
    for (const QUuid &id : {documents.at(0), documents.at(1), documents.at(2), documents.at(0)})
        selections.push_back(f.registry.selectDocument(id, f.record.id));
    // Awaited after the last one was started. A task can only be moved, hence the reference and
    // the move.
    for (QCoro::Task<void> &selection : selections)
        runFallible(std::move(selection));
    ASSERT_TRUE(waitUntil([&] {
        return f.view->lastLoadedBuffer() && f.view->lastLoadedBuffer()->id() == documents.at(0);
    }));
    // Leaves time for a slow load of the two documents passed over, which would replace the text
    // if it were not dropped.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(f.view->lastLoadedBuffer()->id(), documents.at(0)) << "late loads are dropped";
    EXPECT_EQ(f.view->buffer()->id(), documents.at(0));
    EXPECT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::editor);
    EXPECT_TRUE(f.view->editorView()->isEnabled());
    EXPECT_EQ(f.shownText(), "text 0");

    EXPECT_EQ(storedSelection(f.open, f.record.id), documents.at(0));
}

TEST(WindowView, TheEditorAreaFollowsTheBufferAndItsModifiedState)
{
    WindowFixture f(2);
    const QUuid selected = f.record.documents.last();
    ASSERT_TRUE(
        waitUntil([&] { return f.view->mainArea() == RecoveryWindowView::MainArea::editor; }));
    std::shared_ptr<RecoveryBuffer> buffer = f.registry.loadedBuffer(selected);
    ASSERT_TRUE(buffer);
    RecoveryTabItem *tab = f.tabs().last();
    EXPECT_FALSE(tab->isModified());
    // The key changes when an icon is made anew, so comparing it later shows whether the tab built
    // its icon again.
    const qint64 icon = tab->icon().cacheKey();
    ASSERT_FALSE(tab->icon().isNull());
    // Each header change the autosave makes leaves the document its header.
    int headerChanges = 0;
    int headerless = 0;
    // The receiver of the connection below. When it goes at the end of the test, the connection
    // goes with it, and the counters are not touched after that.
    QObject watcher;
    QObject::connect(&f.registry, &DocumentRegistry::headersChanged, &watcher, [&] {
        ++headerChanges;
        // Looks the header up while the signal is being handled, which would catch a header that
        // is taken out and put back during a change.
        headerless += f.registry.header(selected) ? 0 : 1;
    });

    // Typed into the buffer and not into the editor, so the text has to travel from the buffer to
    // the screen.
    typeAtEnd(*buffer, QStringLiteral(" more"));
    EXPECT_EQ(f.shownText(), "text 1 more") << "the editor follows the buffer";
    EXPECT_TRUE(f.view->editorView()->editorPane()->editor()->isEditable());
    // The two waits go in this order because autosave clears the mark by itself. Waiting only for
    // an unmodified tab would succeed before the mark had ever been set.
    ASSERT_TRUE(waitUntil([&] { return tab->isModified(); }));
    ASSERT_TRUE(waitUntil([&] { return !tab->isModified(); })) << "stored by autosave";
    EXPECT_EQ(f.open.storedHeadText(selected), "text 1 more");
    EXPECT_EQ(tab->icon().cacheKey(), icon) << "the modified state alone keeps the icon";
    EXPECT_GT(headerChanges, 0);
    EXPECT_EQ(headerless, 0);

    // Selecting a document that is not loaded yet keeps the previous one
    // on screen, disabled, until the new one is in.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &w : windows) {
            if (w.id == f.record.id)
                w.selected = f.record.documents.first();
        }
    });
    // The document may be loaded by now, and then there is no moment in between to look at. The
    // checks run only if it is still missing.
    if (!f.registry.loadedBuffer(f.record.documents.first())) {
        EXPECT_EQ(f.view->buffer(), buffer);
        EXPECT_FALSE(f.view->editorView()->isEnabled());
        EXPECT_FALSE(f.view->editorView()->editorPane()->editor()->isEditable());
    }
    ASSERT_TRUE(waitUntil([&] { return f.shownText() == "text 0"; }));
    EXPECT_TRUE(f.view->editorView()->isEnabled());
}

// With many windows, each text that loads or is renamed concerns its own
// window: the tabs still follow every header of their documents, selected or
// not, and the shown text its buffer; another window's documents change
// nothing here.
TEST(WindowView, TabsAndTextFollowTheirOwnDocumentsWhateverElseChanges)
{
    WindowFixture f(3);
    ASSERT_TRUE(waitUntil([&] { return f.shownText() == "text 2"; }));
    // A second window on the same registry, so its headers and buffers raise the signals that this
    // view hears too.
    const RecoveryWindow other = windowWithDocuments(f.open, 2);
    const QList<QUuid> mine = f.record.documents;
    const auto titles = [&] {
        QStringList shown;
        for (RecoveryTabItem *tab : f.tabs())
            shown.append(tab->title());
        return shown;
    };
    const QStringList before = titles();
    struct Case
    {
        const char *change;
        QUuid document;
        QString title;
        QStringList expected;
    };
    // The expected titles add up: once the selected document is called "Shown" it stays so in the
    // rows after it. A row about the other window repeats what stood before.
    const Case cases[] = {
        {"another window's document", other.documents.first(), "Elsewhere", before},
        {"the selected document", mine.at(2), "Shown", {before.at(0), before.at(1), "Shown"}},
        {"a tab not selected", mine.at(0), "Behind", {"Behind", before.at(1), "Shown"}},
        {"another window's selected document", other.documents.last(), "Away",
            {"Behind", before.at(1), "Shown"}},
    };
    for (const Case &each : cases) {
        RecoveryDocument header = *f.registry.header(each.document);
        // Both titles are set, so the result is the same whichever of them is shown.
        header.displayTitle = each.title;
        header.title = each.title;
        f.registry.updateHeader(header);
        EXPECT_EQ(titles(), each.expected) << each.change;
        EXPECT_EQ(f.shownText(), "text 2") << each.change;
    }

    // Another window's text loading leaves this one's shown; this window's
    // own selection of a text that loads later shows it once it is in.
    const std::shared_ptr<RecoveryBuffer> away
        = runFallible(f.registry.buffer(other.documents.last()));
    ASSERT_TRUE(away);
    EXPECT_EQ(f.shownText(), "text 2");
    // Only this window's own selection may change the text. The buffer loaded for the other window
    // just before had to leave it alone.
    runFallible(f.registry.selectDocument(mine.at(1), f.record.id));
    EXPECT_TRUE(waitUntil([&] { return f.shownText() == "text 1"; }));
    EXPECT_EQ(f.view->buffer()->id(), mine.at(1));
}

// The strip reads again only the tabs whose headers changed, unless the
// registry cannot say which did: a whole new list of headers, or more changes
// than it remembers, and every tab is read.
TEST(WindowView, TabsFollowTheirHeadersHoweverTheRegistryChangesThem)
{
    WindowFixture f(3);
    const QList<QUuid> mine = f.record.documents;
    const RecoveryWindow other = windowWithDocuments(f.open, 1);
    const auto titles = [&] {
        QStringList shown;
        for (RecoveryTabItem *tab : f.tabs())
            shown.append(tab->title());
        return shown;
    };
    // Returns a changed copy and stores nothing, so the cases can choose how the registry gets it.
    const auto retitled = [&](const QUuid &id, const QString &title) {
        RecoveryDocument header = *f.registry.header(id);
        header.displayTitle = title;
        header.title = title;
        return header;
    };
    const QStringList before = titles();
    const struct
    {
        const char *change;
        std::function<void()> make;
        QStringList expected;
    } cases[] = {
        {"one header", [&] { f.registry.updateHeader(retitled(mine.at(1), "One")); },
            {before.at(0), "One", before.at(2)}},
        {"a new list",
            [&] {
                // Hands the registry a whole list in which one header differs. It then cannot name
                // the changed ones, and the strip has to read each tab.
                QList<RecoveryDocument> headers = f.registry.headers();
                for (RecoveryDocument &header : headers) {
                    if (header.id == mine.at(0))
                        header = retitled(header.id, "Listed");
                }
                f.registry.setHeaders(headers);
            },
            {"Listed", "One", before.at(2)}},
        {"more changes than remembered, the strip not following them",
            [&] {
                // The strip hears nothing while this lives. The change that matters comes first
                // and 5000 others follow, so it is the first to be forgotten, and a strip that
                // relied on the remembered changes would miss "Last".
                const QSignalBlocker quiet(f.registry);
                f.registry.updateHeader(retitled(mine.at(2), "Last"));
                for (int i = 0; i < 5000; ++i)
                    f.registry.updateHeader(retitled(other.documents.first(), QString::number(i)));
            },
            {"Listed", "One", "Last"}},
    };
    for (const auto &each : cases) {
        each.make();
        // Needed for the last case, where no signal reached the strip. For the others it must
        // change nothing that is already right.
        f.view->tabBar()->refresh();
        EXPECT_EQ(titles(), each.expected) << each.change;
        EXPECT_EQ(selectedCount(f.tabs()), 1) << each.change;
    }
}

TEST(WindowView, TheMainAreaChoosesEditorBackgroundOpeningOrEmpty)
{
    WindowFixture f(1);
    ASSERT_TRUE(
        waitUntil([&] { return f.view->mainArea() == RecoveryWindowView::MainArea::editor; }));

    f.model->setEditorVisible(false);
    EXPECT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::background);
    EXPECT_EQ(f.view->buffer(), nullptr);
    // Hiding the editor also has to let go of the loaded buffer, not just stop showing it. That
    // may take a moment, unlike the change of the area.
    ASSERT_TRUE(waitUntil([&] { return !f.view->lastLoadedBuffer(); })) << "holds no buffer";

    f.model->setEditorVisible(true);
    ASSERT_TRUE(
        waitUntil([&] { return f.view->mainArea() == RecoveryWindowView::MainArea::editor; }));

    // Nothing selected: the empty window; hidden editor: still the background.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &w : windows) {
            w.documents.clear();
            w.selected.reset();
        }
    });
    EXPECT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::empty);
    f.model->setEditorVisible(false);
    // The hidden editor outranks the empty window: nothing is selected here, and still the
    // background shows.
    EXPECT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::background);
    f.model->setEditorVisible(true);

    // A document the library cannot load: "Opening document…" and the error line.
    const QUuid missing = QUuid::createUuid();
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &w : windows) {
            w.documents = {missing};
            w.selected = missing;
        }
    });
    EXPECT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::opening);
    ASSERT_TRUE(waitUntil([&] { return f.registry.error().has_value(); }));
    QLabel *errorLine = f.find<QLabel>("window.error");
    EXPECT_TRUE(errorLine->isVisibleTo(f.view.get()));
    EXPECT_EQ(errorLine->text(), *f.registry.error());
    // Checked again after the failure: the window keeps to the opening state and does not fall
    // back to the empty one, as the document is still selected.
    EXPECT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::opening);
}

TEST(WindowView, EmptyWindowButtonsAskForADocumentOrShowTheLibrary)
{
    WindowFixture f(0);
    f.application.currentRecord = f.record.id;
    ASSERT_EQ(f.view->mainArea(), RecoveryWindowView::MainArea::empty);
    EXPECT_FALSE(f.view->librarySplit()->showsLibrary());

    click(f.find<QPushButton>("window.empty.newDocument"));
    ASSERT_EQ(f.application.newWindowRequests.size(), 1);
    // The request names the window whose button was clicked.
    EXPECT_EQ(f.application.newWindowRequests.first(), f.record.id);

    click(f.find<QPushButton>("window.empty.openLibrary"));
    EXPECT_TRUE(f.view->librarySplit()->showsLibrary());
    // The click has to reach the window's stored presentation, not just the split on screen.
    ASSERT_TRUE(f.live()->presentation.has_value());
    EXPECT_EQ(f.live()->presentation->libraryVisible, true) << "stored with the window";
}

// Without an icon theme (a plain desktop) every control of a document window,
// its return-note bar included, shows a symbol or its word: none is a blank gap.
TEST(WindowView, EveryControlShowsASymbolOrAWordWithoutAnIconTheme)
{
    const NoIconTheme noTheme;
    // Makes sure that the theme is really out of the way, as otherwise an icon from it could fill
    // a gap that the test should find.
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("view-more-symbolic")).isNull());
    WindowPresentation p;
    // The library is shown and a return note linked, so that the controls of both are among those
    // looked at.
    p.libraryVisible = true;
    WindowFixture f(2, p);
    f.linkReturnNote(f.open.listedDocument(QStringLiteral("Call Ada")).id);
    ASSERT_TRUE(waitUntil([&] {
        const QWidget *bar = f.view->returnNoteBar();
        return bar && bar->isVisibleTo(f.view.get());
    }));
    const auto shows = [&](const QLabel *label) {
        return !label->text().isEmpty() || !label->pixmap().isNull();
    };
    QStringList blank;
    for (const QLabel *label : f.view->findChildren<QLabel *>()) {
        if (label->isVisibleTo(f.view.get()) && !shows(label))
            blank.append(label->objectName());
    }
    // A button shows a symbol, a word, an arrow, or labels of its own.
    for (const QAbstractButton *button : f.view->findChildren<QAbstractButton *>()) {
        // Only tool buttons can draw an arrow. For other buttons the cast gives null and the arrow
        // is left out of the question.
        const auto *tool = qobject_cast<const QToolButton *>(button);
        const QList<QLabel *> inside = button->findChildren<QLabel *>();
        // A button counts as blank only if it is visible and has no icon, no text beyond spaces,
        // no arrow and no label inside that shows something.
        if (button->isVisibleTo(f.view.get()) && button->icon().isNull()
            && button->text().trimmed().isEmpty() && !(tool && tool->arrowType() != Qt::NoArrow)
            && std::none_of(inside.begin(), inside.end(), shows))
            blank.append(button->objectName());
    }
    EXPECT_TRUE(blank.isEmpty()) << blank.join(u", ").toStdString();
}

TEST(WindowView, LibraryToggleEndsAnExpandedPreviewBeforeHiding)
{
    WindowPresentation p;
    p.libraryVisible = true;
    p.markdownPreviewVisible = true;
    p.markdownPreviewExpanded = true;
    WindowFixture f(1, p);
    EXPECT_FALSE(f.view->librarySplit()->showsLibrary()) << "an expanded preview hides it";
    QToolButton *toggle = f.find<QToolButton>("library.toggle");
    EXPECT_EQ(toggle->accessibleName(), "Library");

    // The library was marked visible but hidden by the preview, so the first click ends the
    // expansion and keeps the mark. Simply flipping it would have left the library hidden.
    click(toggle);
    EXPECT_EQ(f.model->presentation().libraryVisible, true);
    EXPECT_EQ(f.model->presentation().markdownPreviewExpanded, false);
    EXPECT_TRUE(f.view->librarySplit()->showsLibrary());

    // With the preview no longer expanded, the same button now hides the library.
    click(toggle);
    EXPECT_EQ(f.model->presentation().libraryVisible, false);
    EXPECT_FALSE(f.view->librarySplit()->showsLibrary());

    // The switcher waits for Quick Open: disabled, a click changes nothing.
    EXPECT_FALSE(f.find<QToolButton>("document.switcher")->isEnabled());
    click(f.find<QToolButton>("document.switcher"));
    EXPECT_FALSE(f.model->showQuickOpen());
}

TEST(WindowView, DraggingTheLibraryDividerStoresTheWidthOnce)
{
    WindowPresentation p;
    p.libraryVisible = true;
    WindowFixture f(3, p);
    LibrarySplitPane *split = f.view->librarySplit();
    ASSERT_TRUE(split->showsLibrary());
    EXPECT_EQ(split->libraryHost()->width(), 240);
    // Drops what was reported while the window was set up, so the drag is counted from zero.
    f.reported.clear();

    SplitDivider *divider = split->divider();
    const auto send = [&](QEvent::Type type, int x) {
        // Mapped from the split's coordinates on each call, since the divider moves during the
        // drag.
        const QPointF at = divider->mapFromParent(QPointF(x, 20));
        QMouseEvent event(type, at, divider->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(divider, &event);
    };
    send(QEvent::MouseButtonPress, 240);
    for (int x : {260, 280, 300, 320})
        send(QEvent::MouseMove, x);
    // The moves change the layout alone. If each were reported, a drag would store the window over
    // and over.
    EXPECT_TRUE(f.reported.isEmpty());
    send(QEvent::MouseButtonRelease, 320);
    ASSERT_EQ(f.reported.size(), 1);
    EXPECT_EQ(f.reported.first().libraryWidth, 320.0);
    // The same width in three places: the report, the window's live record and the library on
    // screen.
    EXPECT_EQ(f.live()->presentation->libraryWidth, 320.0);
    EXPECT_EQ(split->libraryHost()->width(), 320);

    // Screenshot of three tabs and the library split, for review only.
    const QString screenshot = qEnvironmentVariable("VANTREL_WINDOW_SCREENSHOT");
    // Runs only when the variable names a file. The wait makes sure that the picture shows a
    // document and not one still opening.
    if (!screenshot.isEmpty()) {
        f.view->resize(1100, 520);
        ASSERT_TRUE(
            waitUntil([&] { return f.view->mainArea() == RecoveryWindowView::MainArea::editor; }));
        EXPECT_TRUE(f.view->grab().save(screenshot));
    }
}

TEST(WindowView, TheInvitationFitsItsWidthAndGoesWhenDismissed)
{
    WindowFixture f(1);
    GettingStartedInvitation *invitation
        = f.find<GettingStartedInvitation>("organization.invitation");
    ASSERT_TRUE(f.registry.offersOrganizationTour());
    ASSERT_TRUE(invitation->isVisibleTo(f.view.get()));
    EXPECT_TRUE(invitation->isOneLine());
    f.view->resize(420, 600);
    // The new width reaches the invitation through the layout, which needs a turn of the event
    // loop.
    QApplication::processEvents();
    EXPECT_FALSE(invitation->isOneLine()) << "narrow: the message above the buttons";
    f.view->resize(1000, 600);
    QApplication::processEvents();
    EXPECT_TRUE(invitation->isOneLine());

    // Both buttons reach their windows.
    EXPECT_TRUE(f.find<QPushButton>("organization.startSession")->isEnabled());
    EXPECT_TRUE(f.find<QPushButton>("organization.tour")->isEnabled());
    click(f.find<QPushButton>("organization.startSession"));
    click(f.find<QPushButton>("organization.tour"));
    EXPECT_EQ(f.application.sessionStarterRequests, 1);
    EXPECT_EQ(f.application.tourRequests, 1);

    // A failed dismissal keeps the invitation and reports the failure.
    CommitFailure failure(f.open.store());
    // Fails the commit of the dismissal. The tour has to stay on offer, or the screen would
    // disagree with what is stored.
    failure.set(true);
    click(invitation->dismissButton());
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_TRUE(f.registry.offersOrganizationTour());
    EXPECT_TRUE(invitation->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.application.actionErrors.size(), 1);

    failure.set(false);
    click(invitation->dismissButton());
    // Idle alone is not enough here, as it was already true after the failed attempt.
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.registry.offersOrganizationTour(); }));
    EXPECT_FALSE(invitation->isVisibleTo(f.view.get()));
    // Declared after the fixture, so the lock is released before the store is taken down.
    const auto lock = f.open.store().lock();
    EXPECT_EQ(f.open.store().metadataValue<bool>("organizationTourDismissed"), true);
}

} // namespace
} // namespace vantrel::test
