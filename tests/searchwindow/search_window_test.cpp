#include "searchwindow/TextSearchWindow.h"

#include "searchwindow/SearchDestinationPicker.h"
#include "searchwindow/SearchQueryForm.h"
#include "searchwindow/SearchResultsModel.h"
#include "searchwindow/SearchResultsView.h"
#include "searchwindow/SearchWindowApplication.h"

#include "registry/RegistryTestSupport.h"

#include "platform/Async.h"
#include "platform/Sha256.h"
#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"

#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProxyStyle>
#include <QKeyEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::waitUntil;

// Opens nothing: records where each hit was asked to open, and fails when told.
class RecordingApplication : public SearchWindowApplication
{
public:
    // Each hit is kept with the destination it was sent to, which is empty when the caller named
    // none.
    QList<std::pair<TextSearchHit, std::optional<SearchOpenDestination>>> opened;
    QList<RecoveryDocument> restored;
    // When set, openSearchHit passes it to the report callback after recording the hit, so a
    // failed opening still counts in the list.
    std::optional<QString> failure;

    QCoro::Task<void> openSearchHit(TextSearchHit hit,
        std::optional<SearchOpenDestination> destination,
        std::function<void(QString)> report) override
    {
        opened.append({hit, destination});
        if (failure)
            report(*failure);
        co_return;
    }
    QCoro::Task<void> restoreRevisionAsNewDocument(RecoveryDocument record) override
    {
        restored.append(record);
        co_return;
    }
    QList<QUuid> viewWindows;
    QCoro::Task<void> openSearchViewWindow(QUuid viewID) override
    {
        viewWindows.append(viewID);
        co_return;
    }
};

TextSearchHit fileHit(const QString &path, qint64 line, const QString &lineText, qsizetype at,
    qsizetype length, const QByteArray &bytes = {})
{
    TextSearchHit hit;
    hit.source.edit().kind = TextSearchSourceKind::file;
    hit.source.edit().path = path;
    hit.source.edit().fingerprint = sha256Hex(QByteArrayView(bytes));
    hit.range = {line * 1000 + at, length};
    hit.line = line;
    hit.column = at + 1;
    hit.snippet = lineText;
    hit.snippetRange = {at, length};
    return hit;
}

// One hit in each of `groups` files.
QList<TextSearchHit> hitsInFiles(int groups, const QString &prefix = QStringLiteral("/p/f"))
{
    QList<TextSearchHit> hits;
    // Three groups give /p/f0.md, /p/f1.md and /p/f2.md. The range {2, 5} covers "match" in "a
    // match".
    for (int i = 0; i < groups; ++i)
        hits.append(fileHit(prefix + QString::number(i) + QStringLiteral(".md"), 1,
            QStringLiteral("a match"), 2, 5));
    return hits;
}

// The lambda in the service reads the lock, the answer and the flags, so they are declared before
// it. The window comes last because it refers to the controller, the registry and the application,
// and so it is destroyed before them.
class SearchWindowTest : public ::testing::Test
{
protected:
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    QTemporaryDir folder;
    // What the next run finds, and the queries the runs were asked for.
    QMutex lock;
    // Both lists are guarded by the lock, since runs read one and append to the other. A stopped
    // run still leaves the hold loop and records its query, so the list counts runs that were
    // started, not only those that were completed.
    QList<TextSearchHit> answer;
    QStringList queries;
    // While set, a run waits (or is stopped) before it answers.
    std::atomic<bool> hold {false};
    // No test releases this semaphore. Trying to acquire it is a pause of 10 ms, after which the
    // run looks again at the flag and at its cancellation.
    QSemaphore never;
    // Whether a run publishes a report with its first hit before the last.
    std::atomic<bool> partialFirst {false};
    std::shared_ptr<TextSearchService> service = std::make_shared<TextSearchService>(
        [this](const TextSearchRequest &request, TextSearchCancellation &cancellation,
            const TextSearchProgress &progress) {
            while (hold.load() && !cancellation.isStopped()) {
                never.tryAcquire(1, 10);
            }
            // Taken only after the hold loop, so a test can still change the answer while a run is
            // waiting. The partial report is published with the lock held, so nothing called from
            // there may take it.
            QMutexLocker locked(&lock);
            if (partialFirst && !answer.isEmpty()) {
                // As the engine does: the first hit is published at once.
                TextSearchReport partial;
                partial.hits = {answer.first()};
                progress(partial);
            }
            queries.append(request.rule.query);
            TextSearchReport report;
            // The last report carries the full answer, including the hit that a partial report has
            // already shown.
            report.hits = answer;
            report.finished = true;
            return report;
        });
    TextSearchController controller {registry, service, TextSearchRule {}};
    RecordingApplication application;
    TextSearchWindow window {controller, registry, &application, true};

    SearchWindowTest()
    {
        window.resize(1040, 720);
        controller.setVisible(true);
    }

    // Gives null for a name the window does not have. Callers use the result unchecked, so
    // renaming a widget's object name means changing it here as well.
    template <typename W> W *find(const QString &name) { return window.findChild<W *>(name); }
    QString status() { return find<QLabel>(QStringLiteral("search.status"))->text(); }
    SearchResultsModel &results() { return window.resultsView()->resultsModel(); }
    // Groups are the top-level rows of the model and their hits are the child rows.
    bool groupOpen(int row) { return window.resultsView()->isExpanded(results().index(row, 0)); }

    void setAnswer(QList<TextSearchHit> hits)
    {
        QMutexLocker locked(&lock);
        answer = std::move(hits);
    }
    // Searches `query` at once and waits until the window shows the results.
    void search(const QString &query, QList<TextSearchHit> hits)
    {
        setAnswer(hits);
        QLineEdit *field = find<QLineEdit>(QStringLiteral("search.query"));
        field->setText(query);
        // Setting the text from code does not emit textEdited, so the signal is sent by hand.
        // Return then starts the run at once instead of after the typing delay.
        emit field->textEdited(query);
        emit field->returnPressed();
        // A controller that is not running may simply not have started yet, so that alone proves
        // nothing. The wait also asks for the expected hits, one row per group and a status that
        // says the run is complete, because the window catches up after the controller.
        ASSERT_TRUE(waitUntil([&] {
            return !controller.running() && controller.report().hits == hits
                && results().rowCount() == controller.groups().size()
                && status().contains(QStringLiteral("Complete"));
        }));
    }
    QString fileWith(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        // EXPECT is used because ASSERT cannot return from a function that has a result. The file
        // is closed when the function ends, so the bytes are on disk before the caller uses the
        // path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(SearchWindowTest, TypingAQueryShowsGroupedResultsWithTheirCounts)
{
    EXPECT_EQ(status(), QStringLiteral("Choose a scope and enter a query."));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("search.refresh"))->isEnabled());
    // The two hits in a.md are split by one in b.md, so they have to be gathered by file: two
    // groups, the first with two rows.
    setAnswer({fileHit(QStringLiteral("/p/a.md"), 1, QStringLiteral("alpha beta"), 6, 4),
        fileHit(QStringLiteral("/p/b.md"), 2, QStringLiteral("beta"), 0, 4),
        fileHit(QStringLiteral("/p/a.md"), 7, QStringLiteral("beta again"), 0, 4)});
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("search.query")), QStringLiteral("beta"));
    ASSERT_TRUE(waitUntil([&] {
        return status()
            == QStringLiteral("3 matches in 2 documents \u00B7 Complete for local content");
    }));
    // Keystrokes 100 ms apart at most make one run.
    EXPECT_EQ(queries, QStringList {QStringLiteral("beta")});
    ASSERT_EQ(results().rowCount(), 2);
    EXPECT_EQ(results().rowCount(results().index(0, 0)), 2);
    EXPECT_TRUE(groupOpen(0));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("search.refresh"))->isEnabled());
}

TEST_F(SearchWindowTest, TwelveGroupsOpenEightAndGroupsTheUserOpenedStayOpen)
{
    const QList<TextSearchHit> twelve = hitsInFiles(12);
    search(QStringLiteral("match"), twelve);
    // Rows 0 to 7 start open and rows 8 to 11 start closed.
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(groupOpen(row), row < 8) << row;

    // The user opens the tenth group and closes the first.
    window.resultsView()->expand(results().index(9, 0));
    window.resultsView()->collapse(results().index(0, 0));
    // The new set holds one new file, then the old tenth group, then the old first, so they land
    // in rows 0, 1 and 2.
    QList<TextSearchHit> next = hitsInFiles(1, QStringLiteral("/p/new"));
    next.append(twelve.at(9));
    next.append(twelve.at(0));
    search(QStringLiteral("matc"), next);
    EXPECT_TRUE(window.expanded().contains(twelve.at(9).source->key()));
    EXPECT_TRUE(groupOpen(1)); // the tenth group, now second
    EXPECT_TRUE(groupOpen(2)); // among the first eight of the new set

    // A scope whose target cannot be resolved shows no results and closes
    // every group.
    controller.setScope(TextScopeKind::currentFile);
    // The status is read after the rows are gone, as it has to describe the emptied list.
    ASSERT_TRUE(waitUntil([&] { return results().rowCount() == 0; }));
    EXPECT_TRUE(window.expanded().isEmpty());
    EXPECT_TRUE(status().startsWith(QStringLiteral("0 matches in 0 documents")));
}

TEST_F(SearchWindowTest, NextAndPreviousWrapAroundAndOpenTheGroupOfTheHit)
{
    const QList<TextSearchHit> twelve = hitsInFiles(12);
    search(QStringLiteral("match"), twelve);
    QPushButton *next = find<QPushButton>(QStringLiteral("search.next"));
    QPushButton *previous = find<QPushButton>(QStringLiteral("search.previous"));
    // The last hit lies in row 11, past the eight groups that open by themselves, so selecting it
    // has to open its group.
    test::click(previous); // nothing selected: the last hit
    EXPECT_EQ(controller.selected(), twelve.last().id());
    ASSERT_TRUE(waitUntil([&] { return groupOpen(11); }));
    test::click(next); // wraps to the first
    EXPECT_EQ(controller.selected(), twelve.first().id());
    test::click(previous);
    EXPECT_EQ(controller.selected(), twelve.last().id());
}

// Previous from no selection goes to the last hit, far below the rows in
// view: its row is scrolled into view.
TEST_F(SearchWindowTest, TheHitPreviousSelectsIsScrolledIntoView)
{
    // The window is small and really shown, since scrolling and row rectangles need a laid out
    // view. Sixty groups do not fit in it.
    window.resize(900, 420);
    window.show();
    const QList<TextSearchHit> many = hitsInFiles(60);
    search(QStringLiteral("match"), many);
    SearchResultsView *view = window.resultsView();
    // A hit counts as in view only when its whole row lies inside the viewport. A row in a closed
    // group has a null rectangle, which is never contained, so it counts as out of view.
    const auto inView = [&](const QString &id) {
        const QModelIndex index = results().indexOfHit(id);
        return index.isValid() && view->viewport()->rect().contains(view->visualRect(index));
    };
    // Makes sure that the hit starts out of view; otherwise the check after Previous would not
    // show that anything scrolled.
    ASSERT_FALSE(inView(many.last().id()));
    test::click(find<QPushButton>(QStringLiteral("search.previous")));
    EXPECT_EQ(controller.selected(), many.last().id());
    EXPECT_TRUE(waitUntil([&] { return inView(many.last().id()); }));
    test::click(find<QPushButton>(QStringLiteral("search.next")));
    EXPECT_EQ(controller.selected(), many.first().id());
    EXPECT_TRUE(waitUntil([&] { return inView(many.first().id()); }));
}

// A run that finds the selected hit again keeps it, and Next goes on from it.
TEST_F(SearchWindowTest, RefreshKeepsTheSelectedHitAndNextGoesOnFromIt)
{
    // Each run now first publishes a report with the first file's hit alone. The selected second
    // hit is missing from it for a moment, and the selection has to live through that.
    partialFirst = true;
    const QList<TextSearchHit> three = hitsInFiles(3);
    search(QStringLiteral("match"), three);
    QPushButton *next = find<QPushButton>(QStringLiteral("search.next"));
    // With nothing selected the first click takes the first hit and the second click takes the
    // second.
    test::click(next);
    test::click(next);
    ASSERT_EQ(controller.selected(), three.at(1).id());
    const qsizetype runs = queries.size();
    test::click(find<QPushButton>(QStringLiteral("search.refresh")));
    // The count of queries shows that the refresh really ran; not running could also mean that it
    // had not begun. The lock is needed because a run appends to the list.
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker locked(&lock);
        return queries.size() == runs + 1 && !controller.running();
    }));
    EXPECT_EQ(controller.selected(), three.at(1).id());
    // The controller keeps the hit by its id, while the view has to find its row again in the
    // rebuilt model.
    EXPECT_TRUE(waitUntil([&] {
        return window.resultsView()->currentIndex() == results().indexOfHit(three.at(1).id());
    }));
    test::click(next);
    EXPECT_EQ(controller.selected(), three.at(2).id());
}

// Stop appears beside Refresh without moving it, in the same place each
// time: a double click on Refresh never reaches Stop.
TEST_F(SearchWindowTest, RefreshAndStopKeepTheirPlacesWhileASearchRuns)
{
    window.show();
    search(QStringLiteral("match"), hitsInFiles(2));
    QPushButton *refresh = find<QPushButton>(QStringLiteral("search.refresh"));
    QPushButton *stop = find<QPushButton>(QStringLiteral("search.stop"));
    // Layout changes are posted as events, so pending ones are delivered before measuring.
    // Positions are taken relative to the window, which makes widgets with different parents
    // comparable.
    const auto place = [&](QWidget *widget) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    ASSERT_FALSE(stop->isVisible());
    const QRect idle = place(refresh);
    std::optional<QRect> stopPlace;
    for (int run = 0; run < 2; ++run) {
        // Set before the click, so the run cannot finish before Stop has been seen and measured.
        // Clearing it below lets the run answer.
        hold = true;
        test::click(refresh);
        ASSERT_TRUE(waitUntil([&] { return stop->isVisible(); })) << run;
        EXPECT_EQ(place(refresh), idle) << run;
        EXPECT_FALSE(place(stop).intersects(idle)) << run;
        // The first round has nothing to compare with and only stores the place; the second must
        // find Stop in the same one.
        if (stopPlace) {
            EXPECT_EQ(place(stop), *stopPlace) << run;
        }
        stopPlace = place(stop);
        hold = false;
        ASSERT_TRUE(waitUntil([&] { return !stop->isVisible() && !controller.running(); })) << run;
        EXPECT_EQ(place(refresh), idle) << run;
    }
}

// The ways to open a hit appear under Previous and Next when one is
// selected without moving them: a second click on Next is Next again.
TEST_F(SearchWindowTest, PreviousAndNextKeepTheirPlacesWhenAHitIsSelected)
{
    window.show();
    const QList<TextSearchHit> three = hitsInFiles(3);
    search(QStringLiteral("match"), three);
    QPushButton *next = find<QPushButton>(QStringLiteral("search.next"));
    QPushButton *previous = find<QPushButton>(QStringLiteral("search.previous"));
    QPushButton *here = find<QPushButton>(QStringLiteral("search.openHere"));
    const auto place = [&](QWidget *widget) {
        // The open bar may have just appeared, so its layout is settled before a place is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    ASSERT_FALSE(here->isVisible());
    const QRect nextIdle = place(next);
    const QRect previousIdle = place(previous);
    test::click(next);
    ASSERT_EQ(controller.selected(), three.first().id());
    ASSERT_TRUE(waitUntil([&] { return here->isVisible(); }));
    EXPECT_EQ(place(next), nextIdle);
    EXPECT_EQ(place(previous), previousIdle);
    EXPECT_FALSE(place(here).intersects(nextIdle));
    // The open bar stays whole inside the window.
    EXPECT_TRUE(window.rect().contains(place(find<QWidget>(QStringLiteral("search.openBar")))));
    // The pointer has not moved in the user's terms: the same button now selects the second hit,
    // and no opening was recorded.
    test::click(next);
    EXPECT_EQ(controller.selected(), three.at(1).id());
    EXPECT_TRUE(application.opened.isEmpty());
}

TEST_F(SearchWindowTest, ASelectedHitShowsItsPreviewWithTheMatchAndOpensHere)
{
    const QByteArray bytes = "zero\nfirst line\nthe needle here\nlast\n";
    const QString path = fileWith(QStringLiteral("notes.md"), bytes);
    TextSearchHit hit = fileHit(path, 3, QStringLiteral("the needle here"), 4, 6, bytes);
    // Replaces the made-up offset 3004 with the real one. "zero" and its line break take 5
    // characters and "first line" with its break takes 11, so the third line starts at 16, and
    // "needle" stands 4 further on, at 20.
    hit.range = {16 + 4, 6};
    search(QStringLiteral("needle"), {hit});
    EXPECT_EQ(find<QLabel>(QStringLiteral("search.openBar.hint"))->isVisibleTo(&window), true);

    // Selects the first hit of the first group through the view, so this also checks that the
    // controller follows the view's current row.
    window.resultsView()->setCurrentIndex(results().index(0, 0, results().index(0, 0)));
    EXPECT_EQ(controller.selected(), hit.id());
    ASSERT_TRUE(waitUntil([&] { return window.matchPreview().has_value(); }))
        << window.previewError().value_or(QString()).toStdString();
    QStringList shown;
    for (QLabel *line : window.findChildren<QLabel *>(QStringLiteral("search.preview.line")))
        shown << line->text();
    // The file's four lines all appear; the line break at the end adds no fifth. Index 2 is the
    // line with the match, where the needle is wrapped in a highlighting span.
    ASSERT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown.at(2).contains(QStringLiteral(">needle</span>")))
        << shown.at(2).toStdString();

    QPushButton *here = find<QPushButton>(QStringLiteral("search.openHere"));
    ASSERT_TRUE(here->isVisibleTo(&window));
    test::click(here);
    ASSERT_EQ(application.opened.size(), 1);
    // Opening here must use the same destination that the registry works out for this purpose, not
    // an empty one.
    EXPECT_EQ(application.opened.first().second, searchHereDestination(registry).here);

    // A failure to open is shown in the "Search" alert; OK clears it.
    application.failure = QStringLiteral("Choose where to open this result.");
    test::click(here);
    ASSERT_TRUE(waitUntil([&] { return window.alert() && window.alert()->isVisible(); }));
    EXPECT_EQ(window.alert()->windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(window.alert()->text(), *application.failure);
    // Closing the alert clears the controller's message as well, so the same alert does not come
    // back.
    test::click(window.alert()->button(QMessageBox::Ok));
    EXPECT_EQ(controller.message(), std::nullopt);
    EXPECT_EQ(controller.selected(), hit.id()); // the results stay as they were
}

TEST_F(SearchWindowTest, AStalePreviewNeverReplacesTheNewerSelection)
{
    // The first hit's preview is read from disk on a background thread, held
    // up here; the second's comes from an open editor at once.
    const QByteArray bytes = "old file text\n";
    const TextSearchHit slow = fileHit(fileWith(QStringLiteral("slow.md"), bytes), 1,
        QStringLiteral("old file text"), 0, 3, bytes);
    const QString text = QStringLiteral("fresh editor text");
    const RecoveryDocument record = open.storedDocument(text);
    // Opening the document in a window gives it a live buffer, which the test shares until it
    // ends. The hit below refers to that document by its record rather than by a path.
    const std::shared_ptr<RecoveryBuffer> buffer = open.openInWindow(record.id);
    TextSearchHit fast;
    fast.source.edit().record = record;
    // The fingerprint is taken from the UTF-8 bytes of the text in the editor, so the hit matches
    // what the buffer holds now.
    fast.source.edit().fingerprint = sha256Hex(QByteArrayView(text.toUtf8()));
    fast.range = {0, 5};
    fast.line = 1;
    fast.snippet = text;
    fast.snippetRange = {0, 5};
    search(QStringLiteral("e"), {slow, fast});

    QThreadPool *pool = userInitiatedPool();
    QSemaphore held;
    const int threads = pool->maxThreadCount();
    // Occupies every thread of the pool with a job that waits on the semaphore, so the file read
    // for the first hit can only queue behind them.
    for (int i = 0; i < threads; ++i)
        pool->start([&held] { held.acquire(); });
    controller.setSelected(slow.id());
    // The loading sign shows that the slow preview is pending before the selection moves on;
    // without this wait the two requests might not overlap.
    ASSERT_TRUE(waitUntil([&] {
        return window.findChild<QWidget *>(QStringLiteral("search.preview.loading"))
            ->isVisibleTo(&window);
    }));
    controller.setSelected(fast.id());
    ASSERT_TRUE(waitUntil([&] { return window.matchPreview().has_value(); }));
    // One permit for each blocked job frees the pool. The jobs hold a reference to the local
    // semaphore, so the pool must be empty before the test returns.
    held.release(threads);
    pool->waitForDone();
    // The late result may still have to travel through the event loop, so it gets time to arrive
    // before the test checks that it changed nothing.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(window.previewError(), std::nullopt);
    ASSERT_TRUE(window.matchPreview().has_value());
    ASSERT_EQ(window.matchPreview()->lines.size(), 1);
    EXPECT_EQ(window.matchPreview()->lines.first().text, text);
}

// Records the texts the style draws and the boxes they go in.
class TextRecordingStyle : public QProxyStyle
{
public:
    // Mutable because the drawing function is const in the base class. It is filled in drawing
    // order, so the last entry is the text drawn last.
    mutable QList<std::pair<QRect, QString>> drawn;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
        bool enabled, const QString &text, QPalette::ColorRole role) const override
    {
        drawn.append({rect, text});
        // Drawing goes on as usual, so recording does not change what the widget looks like.
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
};

// The Target menu shows a project's whole name, or ends a name too long for
// it in an ellipsis; the text drawn always fits its box.
TEST_F(SearchWindowTest, TheTargetMenuShowsItsChoiceWholeOrElided)
{
    window.show();
    const QString longName = QStringLiteral("a-project-whose-folder-name-goes-on-and-on-for-ever");
    QUuid shortID;
    QUuid longID;
    for (const QString &name : {QStringLiteral("linux-source-6.1"), longName}) {
        ASSERT_TRUE(QDir(folder.path()).mkpath(name));
        // The project is added from a real folder, and its id is then looked up by name in the
        // library, since the rule below names its target by id.
        test::runTask(registry.addProject(folder.filePath(name)));
        for (const VantrelProject &project : registry.library().projects) {
            if (project.name == name)
                (name == longName ? longID : shortID) = project.id;
        }
    }
    QComboBox *target = find<QComboBox>(QStringLiteral("search.target"));
    auto *recorder = new TextRecordingStyle;
    // A widget does not take ownership of a style set on it, so the combo box is made the parent
    // to have it deleted along with the box.
    recorder->setParent(target);
    target->setStyle(recorder);
    const struct
    {
        QUuid id;
        QString name;
        bool whole;
    } cases[] = {{shortID, QStringLiteral("linux-source-6.1"), true}, {longID, longName, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TextSearchRule rule = controller.rule();
        rule.scope = TextSearchScope {TextScopeKind::project, c.id};
        controller.setRule(rule);
        // The combo box follows the rule later, so its text is awaited before it is drawn.
        ASSERT_TRUE(
            waitUntil([&] { return target->isVisible() && target->currentText() == c.name; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Drops what was drawn while the box was changing. The grab then paints the widget at
        // once, so the list holds only the drawing of this case.
        recorder->drawn.clear();
        target->grab();
        ASSERT_FALSE(recorder->drawn.isEmpty());
        const auto &[box, text] = recorder->drawn.last();
        // Measured with the font of the box itself: the text must be no wider than the rectangle
        // it was drawn in, elided or not.
        EXPECT_LE(target->fontMetrics().horizontalAdvance(text), box.width()) << text.toStdString();
        if (c.whole) {
            EXPECT_EQ(text, c.name);
        } else {
            EXPECT_TRUE(text.endsWith(u'\u2026')) << text.toStdString();
            // Without its last character, the ellipsis, the text must be the start of the full
            // name. For example "a-project…" leaves "a-project", so an ellipsis in the middle
            // would fail.
            EXPECT_TRUE(c.name.startsWith(text.chopped(1))) << text.toStdString();
        }
    }
}

TEST_F(SearchWindowTest, HiddenAndIgnoredFilesSwitchOnlyInAProjectAndKeepTheirValues)
{
    TextSearchRule rule = controller.rule();
    // Set while the scope is not a project, so the box has to show the value even though it cannot
    // be switched there.
    rule.includeHidden = true;
    controller.setRule(rule);
    ASSERT_TRUE(waitUntil(
        [&] { return find<QCheckBox>(QStringLiteral("search.includeHidden"))->isChecked(); }));
    QCheckBox *hidden = find<QCheckBox>(QStringLiteral("search.includeHidden"));
    QCheckBox *ignored = find<QCheckBox>(QStringLiteral("search.includeIgnored"));
    EXPECT_FALSE(hidden->isEnabled());
    EXPECT_FALSE(ignored->isEnabled());
    controller.setScope(TextScopeKind::project);
    ASSERT_TRUE(waitUntil([&] { return hidden->isEnabled(); }));
    EXPECT_TRUE(ignored->isEnabled());
    EXPECT_TRUE(hidden->isChecked());
    // Leaving the project scope disables the boxes again but must not reset the rule, so the
    // choice is still there on the way back.
    controller.setScope(TextScopeKind::history);
    ASSERT_TRUE(waitUntil([&] { return !hidden->isEnabled(); }));
    EXPECT_TRUE(controller.rule().includeHidden);
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("search.largeFiles"))->isEnabled());
}

TEST_F(SearchWindowTest, TheRegexToggleSwitchesBetweenRegexAndLiteral)
{
    QToolButton *regex = find<QToolButton>(QStringLiteral("search.regex"));
    TextSearchRule rule = controller.rule();
    // Starts in a mode that is neither regex nor literal. The toggle is off there, the first click
    // gives regex, and the second gives literal rather than going back to normalized.
    rule.mode = TextMatchMode::normalized;
    controller.setRule(rule);
    ASSERT_TRUE(waitUntil([&] { return !regex->isChecked(); }));
    test::click(regex);
    EXPECT_EQ(controller.rule().mode, TextMatchMode::regex);
    test::click(regex);
    EXPECT_EQ(controller.rule().mode, TextMatchMode::literal);

    // Two double quotes search nothing outside regex mode; Return starts no run.
    QLineEdit *field = find<QLineEdit>(QStringLiteral("search.query"));
    QTest::keyClicks(field, QStringLiteral("\"\""));
    QTest::keyClick(field, Qt::Key_Return);
    // There is no event to wait for when nothing should happen, so a run started by mistake gets
    // some time to record its query.
    test::spinFor(std::chrono::milliseconds(150));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("search.refresh"))->isEnabled());
    EXPECT_TRUE(queries.isEmpty());
    // The text stays as typed; in regex mode the same two quotes are a query, so Refresh becomes
    // available.
    test::click(regex);
    ASSERT_TRUE(waitUntil(
        [&] { return find<QPushButton>(QStringLiteral("search.refresh"))->isEnabled(); }));
}

TEST_F(SearchWindowTest, ThePickerOpensAtTheChosenSessionOrHereAndCancelOpensNothing)
{
    const TextSearchHit hit = fileHit(QStringLiteral("/p/shared.md"), 1, QStringLiteral("x"), 0, 1);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const SearchOpenDestination here = SearchOpenDestination::newWindow(std::nullopt);
    // Sets a new choice with a fresh id each time and returns the picker the window made for it,
    // so the three rounds below do not depend on one another.
    const auto ask = [&] {
        window.setOpeningChoice(SearchOpeningChoice {QUuid::createUuid(), hit,
            {{first, QStringLiteral("One"), true, {}}, {second, QStringLiteral("Two"), false, {}}},
            here, QStringLiteral("Open in New Session"), QStringLiteral("Makes a new session.")});
        return window.destinationPicker();
    };
    SearchDestinationPicker *picker = ask();
    ASSERT_NE(picker, nullptr);
    emit picker->findChild<QLineEdit *>(QStringLiteral("search.destination.query"))
        ->textChanged(QStringLiteral("Two"));
    // Narrows the list to the second session, so that activating the selection picks that one and
    // not the first.
    picker->findChild<QLineEdit *>(QStringLiteral("search.destination.query"))
        ->setText(QStringLiteral("Two"));
    picker->activateSelection();
    // Taking a destination ends the choice, which is what lets the next round start with a new
    // one.
    EXPECT_EQ(window.openingChoice(), std::nullopt);
    test::click(ask()->findChild<QPushButton *>(QStringLiteral("search.destination.here")));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The third round is cancelled with Escape. It adds nothing to the record, so the two entries
    // checked below come from the first two rounds.
    QApplication::sendEvent(ask(), &escape);
    EXPECT_EQ(window.openingChoice(), std::nullopt);
    ASSERT_EQ(application.opened.size(), 2);
    EXPECT_EQ(application.opened.at(0).second, SearchOpenDestination::resume(second));
    EXPECT_EQ(application.opened.at(1).second, here);
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

TEST_F(SearchWindowTest, KeepThisTargetFreezesTheSessionTheScopeFollows)
{
    QPushButton *keep = find<QPushButton>(QStringLiteral("search.keepTarget"));
    // An empty context means that no session is active, whatever was set before.
    registry.setSearchContext(TextSearchContext {});
    controller.setScope(TextScopeKind::currentSession);
    // Without an active session the scope cannot be searched: nothing to keep.
    ASSERT_TRUE(waitUntil([&] {
        return find<QLabel>(QStringLiteral("search.scopeBehavior"))
            ->text()
            .endsWith(QStringLiteral("Follows the active session"));
    }));
    EXPECT_FALSE(keep->isVisibleTo(&window));

    const QUuid session = registry.ensureActiveSession();
    // Only the session is filled in, which is enough for the scope to have a target and for the
    // button to appear.
    registry.setSearchContext(TextSearchContext {std::nullopt, session, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return keep->isVisibleTo(&window); }));
    test::click(keep);
    // The scope changes its kind as well as its target: from the one that follows the active
    // session to the one that names this session by id.
    EXPECT_EQ(controller.rule().scope, (TextSearchScope {TextScopeKind::session, session}));
    ASSERT_TRUE(waitUntil([&] { return !keep->isVisibleTo(&window); }));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("search.scopeBehavior"))
                    ->text()
                    .endsWith(QStringLiteral("Fixed target \u00B7 stays with this search")));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("search.target"))->isVisibleTo(&window));
}

TEST(SearchWindowTitleTest, AViewInThePanelIsPrefixedAndMarkedWhileEdited)
{
    // Builds its own registry, controller and windows, because the fixture's controller has no
    // View and its window has only one of the two layouts tested here.
    test::OpenRegistry open;
    auto service = std::make_shared<TextSearchService>(
        [](const TextSearchRequest &, TextSearchCancellation &, const TextSearchProgress &) {
            return TextSearchReport {};
        });
    TextSearchRule rule;
    rule.query = QStringLiteral("plan");
    const LiveSearchView view = LiveSearchView::create(QStringLiteral("Plans"), rule, false);
    for (const bool showsLibrary : {true, false}) {
        TextSearchController controller {*open.registry, service, TextSearchRule {}, view};
        TextSearchWindow window {controller, *open.registry, nullptr, showsLibrary};
        const QString prefix = showsLibrary ? QStringLiteral("Search & Views \u2014 ") : QString();
        // The [*] is Qt's placeholder for the mark of a modified window. The title is returned
        // with the placeholder in it, whether the mark is shown or not.
        EXPECT_EQ(window.windowTitle(), prefix + QStringLiteral("View: Plans[*] \u2014 Vantrel"));
        EXPECT_FALSE(window.isWindowModified());
        EXPECT_EQ(window.minimumWidth(), showsLibrary ? 920 : 730);

        rule.query = QStringLiteral("plans");
        controller.setRule(rule);
        ASSERT_TRUE(waitUntil([&] { return window.isWindowModified(); }));
        EXPECT_EQ(window.windowTitle(),
            prefix + QStringLiteral("View: Plans \u2014 Modified[*] \u2014 Vantrel"));
        // Going back to the query of the View clears the mark, so being modified means differing
        // from the saved rule, not having been edited once. It also restores the shared rule for
        // the second round.
        rule.query = QStringLiteral("plan");
        controller.setRule(rule);
        ASSERT_TRUE(waitUntil([&] { return !window.isWindowModified(); }));
    }
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

TEST_F(SearchWindowTest, LibraryChangesKeepTheListWhereTheUserScrolledIt)
{
    window.show();
    QList<TextSearchHit> hits;
    // Eight groups of twenty hits give 160 rows below the groups. Eight is also how many groups
    // open by themselves, so the list is long enough to scroll.
    for (int group = 0; group < 8; ++group) {
        for (int line = 1; line <= 20; ++line)
            hits.append(fileHit(
                QStringLiteral("/p/g%1.md").arg(group), line, QStringLiteral("a match"), 2, 5));
    }
    search(QStringLiteral("match"), hits);
    QScrollBar *bar = window.resultsView()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    // The bottom is the place most easily lost: if the rows were rebuilt or a group closed, the
    // bar would end up at another value.
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();

    // Windows open and move: who holds which document may change, the rows
    // do not.
    open.openInWindow(open.storedDocument(QStringLiteral("elsewhere")).id);
    // Nothing is expected to change, so there is no condition to wait for; the window just gets
    // time to react to the library before the position is compared.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(results().rowCount(), 8);
}

} // namespace
} // namespace vantrel
