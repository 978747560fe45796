/*
 * Opens the snippet picker and the headings picker as sheets on real windows, works them with keys
 * and clicks, and checks what reaches the text. A command sent to the view by name opens the
 * sheet, typing filters its rows, and Return or a double click closes it before the chosen action
 * runs on the view. Tests therefore call settle() before they look at the buffer, the selection or
 * the focus. The headings picker needs an outline that matches the current text: when that is
 * ready the sheet opens at once, otherwise it appears after a computation in a thread pool. The
 * tool store is shared by the whole process, so tests that fill it put the default tools back.
 */
#include "EditorTestBuffers.h"
#include "EditorTestEvents.h"
#include "editor/VantrelTextView.h"
#include "platform/Async.h"
#include "platform/Uuid.h"
#include "platform/widgets/AttachedSheets.h"
#include "support/EventLoopWait.h"
#include "support/WidgetDoubleClick.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorPickerView.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A text view on `buffer` in a shown window of its own.
struct PickerHostWindow
{
    // Adding the view to the window's layout makes the window its parent and owner, so the plain
    // pointer needs no delete. The window is activated so that the view can take the focus, which
    // later tests expect back once a picker has closed.
    explicit PickerHostWindow(RecoveryBuffer &buffer)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        view->setDocument(&buffer);
        view->setBeep([this] { ++beeps; });
        window.resize(640, 360);
        window.show();
        window.activateWindow();
        view->setFocus();
    }

    // The picker sheet showing on the window, if any.
    QDialog *picker() const
    {
        // A closed sheet can still be a child of the window until it is deleted, so finding one by
        // name is not enough; only a visible one counts.
        for (QDialog *dialog : window.findChildren<QDialog *>(QStringLiteral("editorPicker"))) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    EditorPickerView *pickerView() const
    {
        QDialog *sheet = picker();
        return sheet ? sheet->findChild<EditorPickerView *>() : nullptr;
    }
    QStringList shown(int role) const
    {
        QStringList texts;
        // Reads the rows left after filtering, in the order shown. There is no check for a missing
        // picker, so callers first assert that picker() is not null.
        const EditorPickerModel &model = pickerView()->model();
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.data(model.index(row), role).toString());
        return texts;
    }
    QLineEdit *query() const { return pickerView()->queryField(); }
    // Waits for the sheet to go and the chosen action's turn to pass.
    bool settle()
    {
        bool turned = false;
        // Both conditions are needed. The sheet can be gone before the chosen action has run, and
        // the timer, queued behind that action, turns the flag only after it has had its turn.
        QTimer::singleShot(0, [&] { turned = true; });
        return waitUntil([&] { return turned && !picker(); });
    }

    QWidget window;
    VantrelTextView *view = new VantrelTextView(EditorServices::current());
    int beeps = 0;
};

EditorTool pickerSnippet(
    const char *name, const char *language, const char *trigger, const char *body)
{
    // A new id for each call keeps snippets with the same name apart, as the two called Stamp
    // need.
    return EditorTool {newUuid(), EditorToolKind::snippet, QString::fromUtf8(name),
        QString::fromUtf8(language), QString::fromUtf8(trigger), QString::fromUtf8(body),
        EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
}

// The shared store holds `tools` for one test and its default tools after.
struct StoredTools
{
    // Saving in the destructor puts the defaults back even when an ASSERT leaves the test early.
    // They replace whatever the store holds at that point; the earlier contents are not
    // remembered.
    explicit StoredTools(const QList<EditorTool> &tools) { EditorToolStore::shared().save(tools); }
    ~StoredTools() { EditorToolStore::shared().save(defaultEditorTools()); }
};

} // namespace

TEST(EditorPickers, TheSnippetPickerOffersTheLanguagesSnippetsAndThoseForAll)
{
    const StoredTools stored({pickerSnippet("Link", "Markdown", "link", "[${1:text}]($0)"),
        pickerSnippet("Stamp", "All", "", "stamp"), pickerSnippet("Key", "YAML", "key", "k: $0"),
        pickerSnippet("Stamp", "All", "st", "second stamp")});
    // The order is that of the store, not alphabetical: Markdown drops Key and YAML drops Link,
    // and the rest stay in place. A snippet without a trigger shows only its language, one with a
    // trigger adds it with `+ Tab`.
    const struct
    {
        EditorLanguage language;
        QStringList titles;
        QStringList details;
    } cases[] = {
        {EditorLanguage::markdown, {"Link", "Stamp", "Stamp"},
            {"Markdown · link + Tab", "All", "All · st + Tab"}},
        {EditorLanguage::yaml, {"Stamp", "Key", "Stamp"},
            {"All", "YAML · key + Tab", "All · st + Tab"}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.language.rawValue().toStdString());
        const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QString(), each.language);
        PickerHostWindow host(*buffer);
        host.view->performCommand("chooseSnippet:", nullptr);
        ASSERT_NE(host.picker(), nullptr);
        EXPECT_EQ(host.picker()->windowTitle(), QStringLiteral("Insert Snippet"));
        EXPECT_EQ(host.query()->placeholderText(), QStringLiteral("Find a snippet"));
        EXPECT_EQ(host.shown(EditorPickerModel::titleRole), each.titles);
        EXPECT_EQ(host.shown(EditorPickerModel::detailRole), each.details);
        // Each pass has its own window, so the sheet is closed and its turn awaited before that
        // window and its buffer go.
        QTest::keyClick(host.query(), Qt::Key_Escape);
        ASSERT_TRUE(host.settle());
    }
}

TEST(EditorPickers, AChosenSnippetReplacesTheSelectionAsItsOwnUndoStep)
{
    const StoredTools stored({pickerSnippet("Bold", "All", "", "**${1:strong}**$0"),
        pickerSnippet("Meeting notes", "All", "meeting", "# ${1:Meeting}\n\n$0")});
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QString());
    PickerHostWindow host(*buffer);
    typeText(host.view, QStringLiteral("Notes: "));
    // Makes sure that there is an open typing step for the picker to close; otherwise the check
    // after the command would pass without showing anything.
    ASSERT_TRUE(host.view->typingGroupOpen());
    host.view->performCommand("chooseSnippet:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    // What was typed before the picker opened is its own undo step.
    EXPECT_FALSE(host.view->typingGroupOpen());
    QTest::keyClicks(host.query(), QStringLiteral("meet"));
    QTest::keyClick(host.query(), Qt::Key_Return);
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(buffer->text(), QStringLiteral("Notes: # Meeting\n\n"));
    // `Notes: ` takes 7 units and `# ` another 2, so the placeholder `Meeting` is selected at 9
    // with its 7 letters. The final stop `$0` leaves nothing in the text.
    EXPECT_EQ(host.view->selections(), QList<TextRange> {(TextRange {9, 7})});
    EXPECT_EQ(host.window.focusWidget(), host.view);
    // One undo removes the snippet alone. Had the typing step stayed open, `Notes: ` could have
    // gone with it.
    host.view->undo();
    EXPECT_EQ(buffer->text(), QStringLiteral("Notes: "));

    // A double click runs the clicked row, not the selected one; the
    // snippet replaces the selected text.
    host.view->setSelections({TextRange {0, 5}});
    host.view->performCommand("chooseSnippet:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    QListView *list = host.pickerView()->list();
    // Row 0 is the selected one and the click goes to row 1. The two snippets insert different
    // text, so the result tells which row was run.
    EXPECT_EQ(host.pickerView()->model().selected(), host.pickerView()->model().items()[0].id);
    const QPoint second = list->visualRect(host.pickerView()->model().index(1)).center();
    // From the event loop, as a person's click arrives.
    QTimer::singleShot(0, list, [list, second] { doubleClickAt(list->viewport(), second); });
    ASSERT_TRUE(waitUntil([&] { return host.picker() == nullptr; }));
    ASSERT_TRUE(host.settle());
    // The selection covered the five letters of `Notes`, so the snippet takes their place and the
    // `: ` after them stays.
    EXPECT_EQ(buffer->text(), QStringLiteral("# Meeting\n\n: "));
    EXPECT_EQ(host.beeps, 0);
}

TEST(EditorPickers, EscapeASheetAlreadyUpAndAViewMadeReadOnlyChangeNothing)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    PickerHostWindow host(*buffer);
    host.view->setSelections({TextRange {0, 4}});

    // Escape: the text is as it was and the keys go back to it.
    host.view->performCommand("chooseSnippet:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    QTest::keyClick(host.query(), Qt::Key_Escape);
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(buffer->text(), QStringLiteral("text"));
    EXPECT_EQ(host.window.focusWidget(), host.view);

    // A window that already shows a sheet gets no picker, and no beep.
    host.view->showNotice(QStringLiteral("A message"));
    // Confirms that the notice is really up as a sheet; without it the check for no picker below
    // would prove nothing about a window that is taken.
    auto *alert = host.window.findChild<QMessageBox *>(QStringLiteral("noticeAlert"));
    ASSERT_NE(alert, nullptr);
    host.view->performCommand("chooseSnippet:", nullptr);
    host.view->performCommand("goToSymbol:", nullptr);
    EXPECT_EQ(host.picker(), nullptr);
    EXPECT_EQ(host.beeps, 0);
    alert->accept();
    // The next command would be turned away for as long as the notice counts as attached, so its
    // end is awaited first.
    ASSERT_TRUE(waitUntil([&] { return !hasAttachedSheet(&host.window); }));

    // Made read-only while the picker is open: the insertion, after the
    // picker has closed, is refused with a beep.
    host.view->performCommand("chooseSnippet:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    // The command was accepted while the view could still be edited. Choosing a row must look at
    // the state again, because the insertion comes only after the sheet has closed.
    host.view->setEditable(false);
    QTest::keyClick(host.query(), Qt::Key_Return);
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(buffer->text(), QStringLiteral("text"));
}

namespace {

// Headings on lines 1, 7 and 12 of a Markdown text.
QString threeHeadings()
{
    return QStringLiteral(
        "# Intro\n\nfirst\n\nsecond\n\n## Usage\n\nthird\n\nfourth\n## End\nlast\n");
}

} // namespace

TEST(EditorPickers, ChoosingAHeadingUnfoldsSelectsAndScrollsToIt)
{
    QString text = threeHeadings();
    // Enough lines before the end for the last heading to start out of view.
    for (int line = 0; line < 200; ++line)
        text.append(QStringLiteral("more\n"));
    text.append(QStringLiteral("### Far\n"));
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(text, EditorLanguage::markdown);
    // With the syntax ready the outline matches the text and the sheet opens within the command
    // itself, which is why the picker is checked without waiting.
    ASSERT_TRUE(waitForSyntax(*buffer));
    PickerHostWindow host(*buffer);
    host.view->performCommand("goToSymbol:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    EXPECT_EQ(host.picker()->windowTitle(), QStringLiteral("Headings & Symbols"));
    EXPECT_EQ(host.query()->placeholderText(), QStringLiteral("Find a heading or symbol"));
    EXPECT_EQ(
        host.shown(EditorPickerModel::titleRole), (QStringList {"Intro", "Usage", "End", "Far"}));
    const QStringList details = host.shown(EditorPickerModel::detailRole);
    ASSERT_EQ(details.size(), 4);
    EXPECT_TRUE(details[0].endsWith(QStringLiteral(" · Line 1"))) << details[0].toStdString();
    EXPECT_TRUE(details[1].endsWith(QStringLiteral(" · Line 7"))) << details[1].toStdString();
    EXPECT_TRUE(details[2].endsWith(QStringLiteral(" · Line 12"))) << details[2].toStdString();
    const EditorSymbol usage = buffer->structure().symbols.at(1);
    // A row's id is the location of its heading as a decimal number, so headings with the same
    // title would still differ.
    EXPECT_EQ(host.shown(EditorPickerModel::idRole).at(1), QString::number(usage.range.location));
    // The first row is selected when the sheet opens, so one step down reaches Usage.
    QTest::keyClick(host.query(), Qt::Key_Down);
    QTest::keyClick(host.query(), Qt::Key_Return);
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(host.view->selections(), QList<TextRange> {usage.range});
    EXPECT_EQ(host.window.focusWidget(), host.view);

    // A heading inside a fold is unfolded; two carets become one selection;
    // the view scrolls to the heading.
    const EditorSymbol far = buffer->structure().symbols.at(3);
    // The fold runs from the end of the Usage heading to the end of Far. It hides the target but
    // keeps the line it hangs on visible.
    const TextRange body {usage.range.end(), far.range.end() - usage.range.end()};
    host.view->setSelections({TextRange {0, 0}, TextRange {2, 0}});
    host.view->folding().setFoldedRanges({body}, false);
    ASSERT_TRUE(host.view->folding().isFolded(far.range.location));
    host.view->performCommand("goToSymbol:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    QTest::keyClicks(host.query(), QStringLiteral("far"));
    QTest::keyClick(host.query(), Qt::Key_Return);
    ASSERT_TRUE(host.settle());
    EXPECT_FALSE(host.view->folding().isFolded(far.range.location));
    EXPECT_EQ(host.view->selections(), QList<TextRange> {far.range});
    // Checks that the heading's first unit lies in the visible part of the text. The end is
    // exclusive, so a heading that starts right at the end would not count as visible.
    const TextRange visible = host.view->viewportRange();
    EXPECT_TRUE(visible.location <= far.range.location && far.range.location < visible.end())
        << visible.location << "+" << visible.length;
}

TEST(EditorPickers, AChangeAfterThePickerOpenedGivesTheNoticeAndMovesNothing)
{
    const std::unique_ptr<RecoveryBuffer> buffer
        = makeBuffer(threeHeadings(), EditorLanguage::markdown);
    ASSERT_TRUE(waitForSyntax(*buffer));
    PickerHostWindow host(*buffer);
    // The same document in a second window.
    PickerHostWindow other(*buffer);
    host.view->setSelections({TextRange {3, 0}});
    // Making the second window activated it, so the first is brought back to the front before its
    // picker opens.
    host.window.activateWindow();
    host.view->performCommand("goToSymbol:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    // The edit goes in behind all the headings, so their locations would still be right. The
    // choice is refused all the same: the picker goes by whether the document changed, not by
    // where.
    other.view->setSelections({TextRange {buffer->text().size(), 0}});
    other.view->insertText(QStringLiteral("typed elsewhere"));
    QSignalSpy notices(host.view, &VantrelTextView::noticeShown);
    QTest::keyClick(host.query(), Qt::Key_Down);
    QTest::keyClick(host.query(), Qt::Key_Return);
    ASSERT_TRUE(host.settle());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(),
        QStringLiteral("The document changed. Reopen Headings & Symbols for the updated outline."));
    // The caret is still where it was before the picker opened, so the refused choice left no
    // trace in the view.
    EXPECT_EQ(host.view->selections(), QList<TextRange> {(TextRange {3, 0})});
    EXPECT_TRUE(buffer->text().endsWith(QStringLiteral("typed elsewhere")));
}

TEST(EditorPickers, TheEmptyOutlineSaysWhy)
{
    const QString marker = QStringLiteral("# Heading\n");
    const qsizetype limit = EditorStructure::maximumTextLength;
    // The first two cases put the text exactly at the limit and one unit above it; the heading's
    // 10 units are taken off the filling so that the totals come out right. The plain text case
    // holds the same heading line, which counts for nothing outside Markdown.
    const struct
    {
        const char *name;
        QString text;
        EditorLanguage language;
        qsizetype rows;
        QString empty;
    } cases[] = {
        {"at the limit", marker + QString(limit - marker.size(), u'x'), EditorLanguage::markdown, 1,
            QString()},
        {"one unit more", marker + QString(limit - marker.size() + 1, u'x'),
            EditorLanguage::markdown, 0,
            QStringLiteral("Outline limit reached. Automatic outlines cover documents up to 2 Mi "
                           "UTF-16 units.")},
        {"plain text", marker, EditorLanguage::plain, 0,
            QStringLiteral("No supported declarations or Markdown headings in this document.")},
        {"no headings", QStringLiteral("just text\n"), EditorLanguage::markdown, 0,
            QStringLiteral("No supported declarations or Markdown headings in this document.")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(each.text, each.language);
        PickerHostWindow host(*buffer);
        // The structure is not yet current: it is made for the picker.
        host.view->performCommand("goToSymbol:", nullptr);
        // No syntax was awaited here, so the sheet comes only after the outline has been computed,
        // and the test has to wait for it.
        ASSERT_TRUE(waitUntil([&] { return host.picker() != nullptr; }));
        EXPECT_EQ(host.pickerView()->model().rowCount(), each.rows);
        if (each.rows == 0) {
            EXPECT_EQ(host.pickerView()->emptyLabel()->text(), each.empty);
            EXPECT_TRUE(host.pickerView()->emptyLabel()->isVisible());
        }
        QTest::keyClick(host.query(), Qt::Key_Escape);
        ASSERT_TRUE(host.settle());
    }
}

TEST(EditorPickers, TheLineQueryMatchesDigitsOfEveryLineNumber)
{
    QStringList lines;
    // Five lines become headings, at 3, 5, 13, 20 and 30. Their titles end in a letter, for
    // example 3 gives D and 30 gives E, so a digit in the query can match only the line number.
    for (int line = 1; line <= 31; ++line)
        lines.append(QList<int> {3, 5, 13, 20, 30}.contains(line)
                ? QStringLiteral("# Part %1").arg(QChar(u'A' + line % 26))
                : QStringLiteral("text"));
    const std::unique_ptr<RecoveryBuffer> buffer
        = makeBuffer(lines.join(u'\n'), EditorLanguage::markdown);
    ASSERT_TRUE(waitForSyntax(*buffer));
    PickerHostWindow host(*buffer);
    host.view->performCommand("goToSymbol:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    ASSERT_EQ(host.pickerView()->model().rowCount(), 5);
    QTest::keyClicks(host.query(), QStringLiteral("Line 3"));
    QStringList kept;
    for (const QString &detail : host.shown(EditorPickerModel::detailRole))
        kept.append(detail.section(QStringLiteral(" · Line "), 1));
    EXPECT_EQ(kept, (QStringList {"3", "13", "30"}));
    QTest::keyClick(host.query(), Qt::Key_Escape);
    ASSERT_TRUE(host.settle());
}

namespace {

// Holds every thread of a pool busy until released, so that work handed to
// it waits: what a computation still running looks like.
struct BusyPool
{
    explicit BusyPool(QThreadPool *pool)
        : pool(pool)
        , threads(pool->maxThreadCount())
    {
        // One task for each thread the pool may have; each reports that it runs and then blocks
        // until released.
        for (int thread = 0; thread < threads; ++thread) {
            pool->start([this] {
                started.release();
                go.acquire();
            });
        }
        // Waits until all the tasks are really running. Without it a thread could still be free
        // and would pick up the work that is meant to wait.
        started.acquire(threads);
    }
    ~BusyPool() { release(); }
    void release()
    {
        go.release(threads);
        // With the count at 0 a later call releases nothing, so calling release() by hand and then
        // destroying the object is fine.
        threads = 0;
    }

    QThreadPool *pool;
    int threads;
    QSemaphore started;
    QSemaphore go;
};

} // namespace

TEST(EditorPickers, AComputedOutlineShowsOncePerSheetAndNotAfterAnEdit)
{
    const std::unique_ptr<RecoveryBuffer> buffer
        = makeBuffer(threeHeadings(), EditorLanguage::markdown);
    PickerHostWindow host(*buffer);
    // The outline must be out of date at the start, or the command would open the sheet at once
    // and nothing would be left pending.
    ASSERT_NE(buffer->structureGeneration(), buffer->generation());

    // Two invocations while the outline is computed: no picker meanwhile,
    // then one.
    auto busy = std::make_unique<BusyPool>(userInitiatedPool());
    host.view->performCommand("goToSymbol:", nullptr);
    host.view->performCommand("goToSymbol:", nullptr);
    // Both requests are accepted and wait for the blocked pool, which is why the next check finds
    // no picker yet.
    EXPECT_EQ(host.view->folding().pendingStructureCount(), 2);
    EXPECT_EQ(host.picker(), nullptr);
    busy.reset();
    ASSERT_TRUE(waitUntil([&] { return host.view->folding().pendingStructureCount() == 0; }));
    ASSERT_NE(host.picker(), nullptr);
    // Hidden ones are counted too, so this shows that the second request made no view of its own
    // on top of the first.
    EXPECT_EQ(host.window.findChildren<EditorPickerView *>().size(), 1);
    EXPECT_EQ(host.pickerView()->model().rowCount(), 3);
    QTest::keyClick(host.query(), Qt::Key_Escape);
    ASSERT_TRUE(host.settle());

    // An edit while it is computed: no picker.
    host.view->setSelections({TextRange {buffer->text().size(), 0}});
    host.view->insertText(QStringLiteral("x"));
    ASSERT_NE(buffer->structureGeneration(), buffer->generation());
    busy = std::make_unique<BusyPool>(userInitiatedPool());
    host.view->performCommand("goToSymbol:", nullptr);
    // Changes the text between the request and its answer. The outline that then arrives belongs
    // to an older text, and opening a picker on it would offer locations that may no longer fit.
    host.view->insertText(QStringLiteral("y"));
    busy.reset();
    ASSERT_TRUE(waitUntil([&] { return host.view->folding().pendingStructureCount() == 0; }));
    EXPECT_EQ(host.picker(), nullptr);
    // Looks for any picker view at all, since picker() would miss one that was made but is not
    // visible.
    EXPECT_TRUE(host.window.findChildren<EditorPickerView *>().isEmpty());
}

// Last in its process: the shared store is left on a library of its own.
TEST(EditorPickers, TheSnippetPickerShowsTheStoresLoadError)
{
    // Both commands are offered only while the view may edit.
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    PickerHostWindow host(*buffer);
    // A read-only view still knows both commands but does not offer them, so the check is made
    // with editing on, off and on again.
    for (const char *selector : {"chooseSnippet:", "goToSymbol:"}) {
        EXPECT_TRUE(host.view->respondsToCommand(selector));
        EXPECT_TRUE(host.view->validateCommand(selector, nullptr));
        host.view->setEditable(false);
        EXPECT_FALSE(host.view->validateCommand(selector, nullptr));
        host.view->setEditable(true);
    }

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QFile broken(root.filePath(QStringLiteral("editor-tools.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Text that is not valid JSON makes the load fail, so the store has an error to show when it
    // is pointed at this folder.
    broken.write("{ not json");
    broken.close();
    EditorToolStore &store = EditorToolStore::shared();
    store.useLibrary(root.path());
    ASSERT_TRUE(store.error());

    host.view->performCommand("chooseSnippet:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    // The store's own message takes the place of the usual advice, so a library that could not be
    // read is not mistaken for an empty one.
    EXPECT_EQ(host.pickerView()->emptyLabel()->text(), *store.error());
    EXPECT_TRUE(host.pickerView()->emptyLabel()->isVisible());
    QTest::keyClick(host.query(), Qt::Key_Escape);
    ASSERT_TRUE(host.settle());

    // Loaded again, without a file: the advice to add one.
    QTemporaryDir fresh;
    store.useLibrary(fresh.path());
    // Declared after `fresh`, so its destructor saves the default tools before that temporary
    // folder is removed.
    StoredTools none({});
    host.view->performCommand("chooseSnippet:", nullptr);
    ASSERT_NE(host.picker(), nullptr);
    EXPECT_EQ(host.pickerView()->emptyLabel()->text(),
        QStringLiteral("No snippets for this language. Add one in Edit → Snippets & Commands…."));
    QTest::keyClick(host.query(), Qt::Key_Escape);
    ASSERT_TRUE(host.settle());
}
