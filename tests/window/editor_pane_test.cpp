/*
 * Drives the editor pane inside a shown document window: typing and autosave, the status row, the
 * notice about errors and changed files, and the hand-over of drops and drafts to the application.
 * The fixture waits for an editable editor before a test body runs, and tests then act through the
 * widgets or set the buffer's state directly. Results are read from three places: the child
 * widgets found by object name, the registry with its store, and the requests recorded by the fake
 * application. Since storing, counting and layout finish later in the event loop, checks that
 * depend on them wait for a condition first.
 */
#include "WindowViewFixture.h"

#include "editor/EditorTestEvents.h"
#include "history/DocumentSafetyPopover.h"
#include "history/DocumentSafetyView.h"

#include "registry/RecoveryBuffer.h"
#include "window/LibrarySplitPane.h"
#include "window/StatusRowLayout.h"
#include "support/ShownToolTip.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QAbstractButton>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

namespace vantrel::test {
namespace {

// The notices for a changed and for an unavailable file both end in this text, so an expected
// message is its opening words plus this.
const QString kReviewOriginal
    = QStringLiteral(". Your text remains in Vantrel; review the original before saving.");

// The editor pane of a fixture's window, once it shows the selected document
// restored and editable.
RecoveryEditorView *editorOf(WindowFixture &f)
{
    // The editor is looked up afresh on each round, as the view may have none yet. If the wait
    // runs out, the failure is recorded without ending the test and the result is null, so callers
    // assert on it before going on.
    const bool ready = waitUntil([&] {
        RecoveryEditorView *editor = f.view->editorView();
        return editor && editor->isEnabled() && editor->editorPane()->isRestored()
            && editor->editorPane()->editor()->isEditable();
    });
    EXPECT_TRUE(ready) << "no editable editor in the window";
    return ready ? f.view->editorView() : nullptr;
}

// Finds a descendant by object name and type. A missing one is recorded as a failure and returned
// as null, but labelText and shown use the result at once, so the names given to them must exist.
template <typename T> T *part(RecoveryEditorView *editor, const char *name)
{
    T *found = editor->findChild<T *>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

QString labelText(RecoveryEditorView *editor, const char *name)
{
    return part<QLabel>(editor, name)->text();
}

// Asks whether the part would be visible if the editor were, so the answer concerns the part's own
// hiding and that of its parents below the editor, not the state of the window.
bool shown(RecoveryEditorView *editor, const char *name)
{
    return part<QWidget>(editor, name)->isVisibleTo(editor);
}

// A path in a folder of the user's, outside the library.
QString userFile(const OpenRegistry &open, const QString &name)
{
    const QString folder = open.root.containerPath() + QStringLiteral("/user");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

// Replaces whatever the file held. The bytes are flushed when the QFile goes out of scope at the
// return, so the caller can have the file read straight away.
QString writeFile(const OpenRegistry &open, const QString &name, const QByteArray &bytes)
{
    const QString path = userFile(open, name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// A window with one document whose editor is ready.
struct EditorFixture : WindowFixture
{
    // Members are set up after the WindowFixture base and in this order: the editor needs the
    // window to exist, and the buffer is taken from the editor. Swapping the two would read the
    // editor before it is set.
    RecoveryEditorView *editor = editorOf(*this);
    // Null when no editor became ready, which is why tests assert on the editor before they touch
    // the buffer.
    std::shared_ptr<RecoveryBuffer> buffer = editor ? editor->buffer() : nullptr;

    // With a file name, the document is saved to that new file first.
    explicit EditorFixture(const QString &file = {})
        : WindowFixture(1)
    {
        if (buffer && !file.isEmpty())
            saveToFile(file);
    }

    // Saves the document to a new file in the user's folder.
    QString saveToFile(const QString &name)
    {
        const QString path = userFile(open, name);
        runFallible(registry.save(buffer->id(), path));
        return path;
    }
};

TEST(EditorPane, TypingInTheWindowIsAutosavedAndTheStatusRowShowsWhatTheEditorReports)
{
    EditorFixture f;
    ASSERT_TRUE(f.editor);
    RecoveryEditorView *editor = f.editor;
    const std::shared_ptr<RecoveryBuffer> &buffer = f.buffer;
    NativeEditorPane *pane = editor->editorPane();
    ASSERT_TRUE(waitUntil([&] { return !pane->lastPosition().isEmpty(); }));
    // The document starts as "text 0", which is two words; the typing below adds " typed here" and
    // makes four.
    ASSERT_TRUE(waitUntil([&] { return editor->writingStatistics() == "2 words"; }));
    EXPECT_EQ(labelText(editor, "editor.wordCount"), "2 words");
    EXPECT_EQ(labelText(editor, "editor.statusPosition"), pane->lastPosition());
    EXPECT_FALSE(pane->status()->isVisibleTo(pane)) << "the window's row replaces its own line";
    const QString positionBefore = editor->position();

    // An empty selection at the end of the text is a caret there, so the typed words are appended.
    pane->editor()->setSelections({TextRange {buffer->storage().length(), 0}});
    typeText(pane->editor(), QStringLiteral(" typed here"));
    EXPECT_EQ(buffer->text(), "text 0 typed here");
    // Both parts are needed: the buffer must have nothing left to store, and the text read back
    // from the store must be the one on screen.
    ASSERT_TRUE(waitUntil([&] {
        return !buffer->needsStoring() && f.open.storedHeadText(buffer->id()) == buffer->text();
    })) << "autosaved";
    ASSERT_TRUE(waitUntil([&] { return editor->writingStatistics() == "4 words"; }));
    EXPECT_EQ(labelText(editor, "editor.wordCount"), "4 words");
    ASSERT_TRUE(waitUntil([&] { return editor->position() == pane->lastPosition(); }));
    EXPECT_NE(editor->position(), positionBefore);
    EXPECT_EQ(labelText(editor, "editor.statusPosition"), editor->position());
    // Both sit at the trailing end of the row, the word count first.
    QWidget *row = part<QWidget>(editor, "editor.statusRow");
    QLabel *words = part<QLabel>(editor, "editor.wordCount");
    QLabel *place = part<QLabel>(editor, "editor.statusPosition");
    EXPECT_EQ(row->height(), RecoveryEditorView::statusRowHeight);
    EXPECT_GT(words->geometry().left(), row->width() / 2);
    EXPECT_LT(words->geometry().right(), place->geometry().left());
    // The row keeps 10 pixels free at its end, and right() is the last pixel inside a rectangle.
    // In a row 800 wide the pixels 790 to 799 are free, so the label ends at 789, which is 800 -
    // 11.
    EXPECT_EQ(place->geometry().right(), row->width() - 11);

    // The position's tooltip names the file once the document has one.
    QLabel *position = part<QLabel>(editor, "editor.statusPosition");
    EXPECT_EQ(shownToolTip(position->toolTip()), "Not saved to a file");
    const QString path = f.saveToFile("typed.txt");
    ASSERT_TRUE(waitUntil([&] { return shownToolTip(position->toolTip()) == path; }));

    // A pane made anew starts from its initial texts; one handed another
    // document keeps them until the editor reports.
    RecoveryEditorView fresh(buffer, f.registry, f.application, f.record.id, *f.model);
    EXPECT_EQ(fresh.position(), "");
    EXPECT_EQ(fresh.writingStatistics(), "Counting words…");
    EXPECT_EQ(labelText(&fresh, "editor.wordCount"), "Counting words…");
    fresh.resize(800, 400);
    fresh.show();
    ASSERT_TRUE(waitUntil([&] { return fresh.writingStatistics() == "4 words"; }));
}

// Counts the layout requests and paint events of the widgets it watches.
class LayoutAndPaintCounter : public QObject
{
public:
    // Counts and lets the event through: returning true would keep it from the widget, which would
    // then neither lay out nor paint. A widget seen for the first time starts at 0 in the hash.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layouts[watched];
        else if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
    QHash<QObject *, int> layouts;
    QHash<QObject *, int> paints;
};

// At every keystroke the caret's position changes. A position as wide as the
// last repaints its text alone: the row is neither laid out again nor painted
// beneath it. A wider one lays the row out, and the text gets its room. The
// safety button's storing and stored repaint alone too.
TEST(EditorPane, StatusTextsThatKeepTheirWidthRepaintAloneAndAWiderOneLaysOutTheRow)
{
    EditorFixture f;
    ASSERT_TRUE(f.editor);
    RecoveryEditorView *editor = f.editor;
    VantrelTextView *view = editor->editorPane()->editor();
    QWidget *row = part<QWidget>(editor, "editor.statusRow");
    QLabel *place = part<QLabel>(editor, "editor.statusPosition");
    view->setSelections({TextRange {f.buffer->storage().length(), 0}});
    typeText(view, QStringLiteral(" typed"));
    ASSERT_TRUE(waitUntil([&] { return editor->writingStatistics() == "3 words"; }));
    // Stored: the safety button beside it keeps its text from here on.
    ASSERT_TRUE(waitUntil([&] {
        return !f.buffer->needsStoring() && f.buffer->retention() == DocumentRetention::stored;
    }));
    // Lets layout and paint work left over from the typing run out before counting starts, or it
    // would be charged to the first step.
    spinFor(std::chrono::milliseconds(50));

    struct Step
    {
        qsizetype caret;
        const char *column;
        bool laidOut;
    };
    // The text is now "text 0 typed", 12 characters, with the caret at its end in column 13. A
    // caret at offset 2 is column 3, so the text loses a digit and the row is laid out. Offset 5
    // gives column 6, as wide as before; offset 9 gives column 10, a digit more; offset 11 gives
    // column 12, the same width again.
    const Step steps[]
        = {{2, "Col 3", true}, {5, "Col 6", false}, {9, "Col 10", true}, {11, "Col 12", false}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.column);
        const int widthBefore = place->width();
        // A new counter for each step starts from zero, and its destruction at the end of the step
        // removes it from both widgets.
        LayoutAndPaintCounter counter;
        row->installEventFilter(&counter);
        place->installEventFilter(&counter);
        view->setSelections({TextRange {step.caret, 0}});
        // The space after the number keeps a column from matching a longer one that begins with
        // the same digits, as "Col 1" would match "Col 12".
        ASSERT_TRUE(waitUntil(
            [&] { return place->text().contains(QLatin1String(step.column) + QLatin1Char(' ')); }));
        // The steps that expect no layout need this time to pass, because a late request would
        // otherwise arrive after the check.
        spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(place->text(), editor->position());
        EXPECT_GT(counter.paints.value(place), 0) << "the new position is painted";
        if (step.laidOut) {
            EXPECT_GT(counter.layouts.value(row), 0);
        } else {
            EXPECT_EQ(counter.layouts.value(row), 0) << "laid out again";
            EXPECT_EQ(counter.paints.value(row), 0) << "painted beneath the text";
            EXPECT_EQ(place->width(), widthBefore);
        }
        EXPECT_GE(place->width(), place->sizeHint().width()) << "the text has its room";
        EXPECT_EQ(place->geometry().right(), row->width() - 11);
    }

    // Each autosave shows storing and then stored beside them: the safety
    // button repaints alone, in the room it had.
    auto *safety = part<QWidget>(editor, "document.safety");
    // Kept to show that neither change of state moves or resizes the button.
    const QRect room = safety->geometry();
    LayoutAndPaintCounter counter;
    row->installEventFilter(&counter);
    safety->installEventFilter(&counter);
    // Time passes after each state so that its paint is delivered separately; set back to back,
    // the two could merge into one paint and the count of at least 2 would fail.
    for (const DocumentRetention retention :
        {DocumentRetention::pending, DocumentRetention::stored}) {
        f.buffer->setRetention(retention);
        spinFor(std::chrono::milliseconds(50));
    }
    EXPECT_GE(counter.paints.value(safety), 2);
    EXPECT_EQ(counter.paints.value(row), 0) << "painted beneath the button";
    EXPECT_EQ(counter.layouts.value(row), 0) << "laid out again";
    EXPECT_EQ(safety->geometry(), room);
}

TEST(EditorPane, SwitchingDocumentsKeepsThePaneAndEditsTheNewBuffer)
{
    WindowFixture f(2);
    RecoveryEditorView *editor = editorOf(f);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return editor->writingStatistics() == "2 words"; }));
    // The first document may not be in memory yet. A loaded buffer is used as it is, otherwise the
    // registry loads it, so the edit below goes into the very buffer the pane is later expected to
    // show.
    const std::shared_ptr<RecoveryBuffer> first = f.registry.loadedBuffer(f.record.documents.at(0))
        ? f.registry.loadedBuffer(f.record.documents.at(0))
        : runFallible(f.registry.buffer(f.record.documents.at(0)));
    typeAtEnd(*first, QStringLiteral(" and three more"));

    runFallible(f.registry.selectDocument(f.record.documents.at(0), f.record.id));
    ASSERT_EQ(editorOf(f), editor) << "the pane stays";
    EXPECT_EQ(editor->buffer(), first);
    // "text 0 and three more" has five words, so this count can come only from the first document
    // with its edit, not from the two words of the other.
    ASSERT_TRUE(waitUntil([&] { return editor->writingStatistics() == "5 words"; }));
    typeText(editor->editorPane()->editor(), QStringLiteral("Q"));
    // Where the caret stands after the switch is left open, so the letter is looked for anywhere
    // in the text. The other document must be untouched.
    EXPECT_TRUE(first->text().contains('Q'));
    EXPECT_EQ(f.registry.loadedBuffer(f.record.documents.at(1))->text(), "text 1");
}

// The notice's text and buttons for each state of a buffer; the error wins,
// an original that is checking or current says nothing.
TEST(EditorPane, TheNoticeFollowsTheBuffersErrorAndOriginalFile)
{
    EditorFixture f("notes.txt");
    ASSERT_TRUE(f.editor);
    RecoveryEditorView *editor = f.editor;
    const std::shared_ptr<RecoveryBuffer> &buffer = f.buffer;
    // The save made by the fixture has to be over before the states below are set by hand, or work
    // still running could replace them.
    ASSERT_TRUE(waitUntil([&] { return !buffer->busy(); }));

    struct Case
    {
        const char *name;
        std::optional<QString> error;
        OriginalFileAvailability availability;
        // Whether the record has an external path. It also decides the reload button, since
        // without a file there is nothing to reload.
        bool withFile;
        std::optional<QString> message;
    };
    // An error is put with an unavailable file to show which one wins, and an empty error with a
    // changed file to show that an empty text counts as no error, although the optional holds a
    // value.
    const QList<Case> cases = {
        {"error wins over an unavailable file", "disk full", OriginalFileAvailability::unavailable,
            true, "disk full"},
        {"error without a file", "disk full", OriginalFileAvailability::checking, false,
            "disk full"},
        {"changed file", std::nullopt, OriginalFileAvailability::changed, true,
            "Original file changed" + kReviewOriginal},
        {"unavailable file", std::nullopt, OriginalFileAvailability::unavailable, true,
            "Original file unavailable" + kReviewOriginal},
        {"empty error, changed file", QString(), OriginalFileAvailability::changed, true,
            "Original file changed" + kReviewOriginal},
        {"checking", std::nullopt, OriginalFileAvailability::checking, true, std::nullopt},
        {"current", std::nullopt, OriginalFileAvailability::current, true, std::nullopt},
    };
    const RecoveryDocument withFile = buffer->record();
    RecoveryDocument withoutFile = withFile;
    withoutFile.externalPath.reset();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The registry's header is updated along with the buffer's record, so both agree on
        // whether there is a file while the notice is compared.
        buffer->setRecord(c.withFile ? withFile : withoutFile);
        f.registry.updateHeader(buffer->record());
        buffer->setError(c.error);
        buffer->setOriginalAvailability(c.availability);
        // The message is checked first where it is worked out and then in the widgets, so a
        // failure tells a wrong text from a notice that did not follow the buffer.
        EXPECT_EQ(RecoveryEditorView::noticeMessage(*buffer), c.message);
        EXPECT_EQ(shown(editor, "editor.notice"), c.message.has_value());
        if (!c.message)
            continue;
        EXPECT_EQ(labelText(editor, "notice.message"), *c.message);
        EXPECT_TRUE(shown(editor, "notice.retry"));
        EXPECT_TRUE(shown(editor, "notice.saveCopy"));
        EXPECT_EQ(shown(editor, "notice.reload"), c.withFile);
    }
}

TEST(EditorPane, AFailedStoreShowsTheNoticeAndRetryStoresTheTypedText)
{
    EditorFixture f;
    // Declared after the fixture and so destroyed before it, while the store it was given still
    // exists.
    CommitFailure failure(f.open.store());
    RecoveryEditorView *editor = f.editor;
    ASSERT_TRUE(editor);
    const std::shared_ptr<RecoveryBuffer> &buffer = f.buffer;

    failure.set(true);
    typeText(editor->editorPane()->editor(), QStringLiteral("kept "));
    // The failure comes from the autosave that the typing sets off; no save is asked for here.
    ASSERT_TRUE(waitUntil([&] { return buffer->retention() == DocumentRetention::failed; }));
    const QString expected = RecoveryError::storage(QStringLiteral("disk full")).userMessage();
    ASSERT_TRUE(waitUntil([&] { return shown(editor, "editor.notice"); }));
    EXPECT_EQ(labelText(editor, "notice.message"), expected);
    EXPECT_FALSE(shown(editor, "notice.reload")) << "no file to reload";

    // The text at risk can be saved elsewhere: Save As of this pane's
    // document.
    ASSERT_TRUE(part<QPushButton>(editor, "notice.saveCopy")->isEnabled());
    click(part<QPushButton>(editor, "notice.saveCopy"));
    EXPECT_EQ(f.application.saveAsRequests, 1);

    // Retrying while storing still fails reports it once and loses nothing.
    click(part<QPushButton>(editor, "notice.retry"));
    // Waiting for idle as well as for the error means the command has ended, so the next press is
    // not taken for one made during it.
    ASSERT_TRUE(waitUntil([&] { return f.idle() && f.application.actionErrors.size() == 1; }));
    EXPECT_EQ(f.application.actionErrors.first(), expected);
    EXPECT_EQ(f.registry.error(), expected);
    EXPECT_EQ(buffer->text(), "kept text 0");
    EXPECT_TRUE(shown(editor, "editor.notice"));

    // A second press while the first runs is ignored.
    failure.set(false);
    const int commits = f.application.committedEditors;
    click(part<QPushButton>(editor, "notice.retry"));
    EXPECT_TRUE(f.registry.transitioning());
    // The click has already marked the registry as transitioning, so this call must return before
    // it commits the focused editor. That is why the count below grows by one and not by two.
    editor->runStoreAction();
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    EXPECT_EQ(f.application.committedEditors, commits + 1);
    EXPECT_EQ(f.application.actionErrors.size(), 1);
    EXPECT_EQ(buffer->retention(), DocumentRetention::stored);
    EXPECT_FALSE(f.registry.error());
    EXPECT_FALSE(shown(editor, "editor.notice"));
    // Read back from the store: the text typed during the failure is there, not just on screen.
    EXPECT_EQ(f.open.storedHeadText(buffer->id()), "kept text 0");
}

TEST(EditorPane, AChangedOriginalIsReloadedKeepingTheTypedTextAsACopy)
{
    EditorFixture f("notes.txt");
    ASSERT_TRUE(f.editor);
    RecoveryEditorView *editor = f.editor;
    const std::shared_ptr<RecoveryBuffer> &buffer = f.buffer;
    typeText(editor->editorPane()->editor(), QStringLiteral("mine "));
    // Written past the registry, so the buffer still holds its own text while the file has
    // another. The check on the next line is run directly rather than waited for.
    writeFile(f.open, "notes.txt", "written elsewhere");
    runTask(buffer->checkOriginalFile(true));
    ASSERT_EQ(buffer->originalAvailability(), OriginalFileAvailability::changed);
    ASSERT_TRUE(shown(editor, "editor.notice"));
    EXPECT_EQ(labelText(editor, "notice.message"), "Original file changed" + kReviewOriginal);
    ASSERT_TRUE(shown(editor, "notice.reload"));

    // Refused while another library action runs: nothing changes.
    f.registry.setTransitioning(true);
    const int commits = f.application.committedEditors;
    editor->runReloadAction();
    // A refused action gives no signal to wait for, so a short time passes and then both the text
    // and the commit count must be as before.
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(buffer->text(), "mine text 0");
    EXPECT_EQ(f.application.committedEditors, commits);
    f.registry.setTransitioning(false);

    const qsizetype documents = f.registry.headers().size();
    click(part<QPushButton>(editor, "notice.reload"));
    ASSERT_TRUE(waitUntil([&] { return f.idle() && buffer->text() == "written elsewhere"; }));
    EXPECT_TRUE(f.application.actionErrors.isEmpty());
    // The text "mine text 0" is replaced in the buffer but goes on as a document of its own, hence
    // exactly one header more.
    EXPECT_EQ(f.registry.headers().size(), documents + 1) << "the replaced text is kept";
    ASSERT_TRUE(waitUntil([&] { return !shown(editor, "editor.notice"); }));
}

// The safety button leads the status row and opens the document's history;
// the window's edited mark follows the file; the word count keeps its room.
TEST(EditorPane, TheSafetyButtonLeadsTheRowAndTheWindowMarksFileChanges)
{
    EditorFixture f("notes.txt");
    ASSERT_TRUE(f.editor);
    RecoveryEditorView *editor = f.editor;
    auto *safety = part<DocumentSafetyView>(editor, "document.safety");
    QLabel *words = part<QLabel>(editor, "editor.wordCount");
    EXPECT_EQ(safety->parentWidget()->objectName(), "editor.statusRow");
    // The same 10 pixels are free here as at the other end of the row, where the position stops.
    EXPECT_EQ(safety->geometry().left(), 10);
    EXPECT_LT(safety->geometry().right(), words->geometry().left());
    ASSERT_TRUE(waitUntil([&] { return safety->text() == "File saved"; }));
    EXPECT_FALSE(f.view->isWindowModified());

    typeText(editor->editorPane()->editor(), QStringLiteral("more "));
    ASSERT_TRUE(waitUntil([&] { return safety->text() == "Unsaved file changes"; }));
    EXPECT_TRUE(f.view->isWindowModified());
    // Saves to the path the document already has, so the file holds the typed text again and the
    // window's edited mark goes away.
    runFallible(f.registry.save(f.buffer->id(), *f.buffer->record().externalPath));
    ASSERT_TRUE(waitUntil([&] { return !f.view->isWindowModified(); }));

    click(safety);
    ASSERT_TRUE(safety->detailsShown());
    EXPECT_TRUE(
        safety->details()->findChild<QPushButton *>(QStringLiteral("safety.history"))->isEnabled());
    safety->details()->hide();

    QWidget *row = part<QWidget>(editor, "editor.statusRow");
    // Narrow enough to press on the row. The word count must still have the width its text asks
    // for, and the button its full text.
    f.view->resize(420, 600);
    ASSERT_TRUE(waitUntil([&] { return row->width() < 900; }));
    EXPECT_GE(words->width(), words->sizeHint().width());
    EXPECT_EQ(safety->text(), "File saved");
}

TEST(EditorPane, StatusTextsFitOrEndWithAnEllipsisInANarrowWindowBesideTheLibrary)
{
    WindowPresentation presentation;
    presentation.libraryVisible = true;
    WindowFixture f(1, presentation);
    RecoveryEditorView *editor = editorOf(f);
    ASSERT_TRUE(editor);
    f.view->resize(900, 600);
    ASSERT_TRUE(waitUntil([&] { return f.view->width() == 900; }));
    ASSERT_TRUE(f.view->librarySplit()->showsLibrary());

    // A long position: a large file and three carets.
    VantrelTextView *text = editor->editorPane()->editor();
    // Each line is 80 characters with its newline. The division rounds down, and the two extra
    // lines make up for it: a limit of 1000 would give 12 + 2 lines, or 1120 characters, so the
    // text passes the limit whatever the remainder.
    const QString line = QString(79, u'x') + u'\n';
    text->insertText(line.repeated(NativeEditorPane::largeFileLimit / line.size() + 2));
    // Three carets at the starts of the first three lines, offsets 0, 80 and 160. Together with
    // the large file they make the position text long.
    text->setSelections({TextRange {0, 0}, TextRange {line.size(), 0},
        TextRange {2 * line.size(), 0}});
    ASSERT_TRUE(waitUntil([&] {
        const QString position = editor->position();
        return position.contains(QStringLiteral("3 carets"))
            && position.contains(QStringLiteral("Large file"));
    })) << editor->position().toStdString();
    QWidget *row = part<QWidget>(editor, "editor.statusRow");
    ASSERT_TRUE(waitUntil([&] { return labelText(editor, "editor.statusPosition") == editor->position(); }));
    row->grab().save(QStringLiteral("/tmp/vantrel-status-row-900.png"));

    int texts = 0;
    for (const QWidget *each : row->findChildren<QWidget *>()) {
        if (!each->isVisibleTo(row))
            continue;
        // Must come before the QLabel branch: the status texts can also be found as labels, and
        // that branch asks for the whole text to fit, while these may be shortened.
        if (const auto *status = dynamic_cast<const StatusText *>(each)) {
            ++texts;
            const QString shown = status->shownText();
            SCOPED_TRACE(status->objectName().toStdString() + ": " + shown.toStdString());
            EXPECT_FALSE(shown.isEmpty());
            // Either the whole text or one cut with an ellipsis. The next check measures what is
            // really drawn, not the full text.
            EXPECT_TRUE(shown == status->text() || shown.endsWith(u'…'));
            EXPECT_LE(status->fontMetrics().horizontalAdvance(shown), status->contentsRect().width());
        } else if (const auto *label = qobject_cast<const QLabel *>(each)) {
            SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                label->contentsRect().width());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(each)) {
            SCOPED_TRACE(button->objectName().toStdString() + ": " + button->text().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
    }
    // Without this count the loop would also pass if it met no status text at all.
    EXPECT_EQ(texts, 2) << "the word count and the position";
}

TEST(EditorPane, DroppedFilesAndCommandDraftsGoToTheApplication)
{
    EditorFixture f;
    ASSERT_TRUE(f.editor);
    RecoveryEditorView *editor = f.editor;
    QWidget *viewport = editor->editorPane()->editor()->viewport();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    // The events go to the viewport, the widget that takes drags in a scroll area, and the enter
    // event comes before the drop, as in a real drag.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    ASSERT_EQ(f.application.openFilesRequests.size(), 1);
    EXPECT_EQ(f.application.openFilesRequests.first().urls, files.urls());
    EXPECT_EQ(f.application.openFilesRequests.first().windowID, f.record.id);

    // A command's draft becomes a new window, brought forward only when the
    // draft asks for it.
    for (const bool activate : {false, true}) {
        SCOPED_TRACE(activate);
        EditorCommandDraft draft;
        draft.text = QStringLiteral("draft");
        draft.origin.commandName = QStringLiteral("Sort Lines");
        draft.activate = activate;
        const qsizetype windows = f.registry.windows().size();
        // The editor hands out the callable it was given for drafts, and the test calls it with
        // the draft directly instead of running a command.
        f.editor->editorPane()->editor()->createCommandDraft()(draft);
        ASSERT_EQ(f.registry.windows().size(), windows + 1);
        // The new window is expected at the end of the registry's list, and its id is then matched
        // with the one the application was asked to show.
        const QUuid created = f.registry.windows().last().id;
        if (!activate) {
            EXPECT_TRUE(f.application.windowRequests.isEmpty());
            continue;
        }
        ASSERT_EQ(f.application.windowRequests.size(), 1);
        EXPECT_EQ(f.application.windowRequests.first().windowID, created);
        EXPECT_FALSE(f.application.windowRequests.first().keepFocus);
        EXPECT_TRUE(f.application.windowRequests.first().activate);
    }
}

} // namespace
} // namespace vantrel::test
