#pragma once

#include "tools/EditorCommandActivity.h"
#include "tools/EditorCommandDraft.h"
#include "editor/EditorGutter.h"
#include "editor/EditorLineHeights.h"
#include "editor/EditorServices.h"
#include "editor/EditorSelections.h"
#include "platform/CommandResponder.h"
#include "platform/TextRange.h"
#include "registry/RecoveryBuffer.h"
#include "text/NativeEditorFolding.h"
#include "tools/EditorPickerModel.h"
#include "tools/SnippetSession.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QPainter;
class QTimer;

namespace vantrel {

struct EditorPickerContent;
struct EditorTool;

// The editing preferences the view reads each time it needs them.
struct EditorEditingOptions
{
    int indentWidth = 4; // columns of one indentation step, 1…8
    bool useTabs = false;
    bool automaticIndent = true;
    bool wrapSelections = true;
    bool whitespace = false; // spaces, tabs and line endings shown with markers
};

// One whitespace marker: the offset of the unit it stands for and its glyph.
struct EditorWhitespaceMarker
{
    qsizetype offset = 0;
    QChar glyph;

    friend bool operator==(const EditorWhitespaceMarker &, const EditorWhitespaceMarker &)
        = default;
};

// Key commands of the view, in the platform's vocabulary of selectors.
enum class EditorCommand {
    moveLeft,
    moveRight,
    moveUp,
    moveDown,
    moveWordLeft,
    moveWordRight,
    moveToBeginningOfLine,
    moveToEndOfLine,
    moveToBeginningOfDocument,
    moveToEndOfDocument,
    pageUp,
    pageDown,
    deleteWordBackward,
    deleteWordForward,
    deleteToBeginningOfLine,
    deleteToEndOfLine,
};

// One laid-out line of the text as the view shows it.
struct EditorLineFragment
{
    qsizetype line = 0;
    // The line's text without its line break.
    TextRange range;
    // In document coordinates: x from the text's left edge, y from the top of
    // the first line. A hidden (folded) line has height 0.
    QRectF frame;
    bool hidden = false;
};

// The editor's text view: a scroll area over one buffer's text storage, laid
// out line by line with QTextLayout and painting only the lines in the
// viewport. It holds several selections (the first in document order is the
// primary one), groups keystrokes into "Typing" undo steps, composes input
// methods at the first caret and copies the result to the others, and keeps
// folds. Every change goes through the buffer as a batch, so every change is
// one named undo step on the buffer's undo manager, never on the view.
//
// Undo groups: a typing group is a run of at most 256 single-character
// keystrokes, each within one second of the previous one, with no other
// selection change, text change or command in between; it closes one second
// after the last keystroke.
//
// Main thread only.
class VantrelTextView : public QAbstractScrollArea,
                        public EditorFoldingView,
                        public CommandResponder
{
    Q_OBJECT

public:
    static QString selectionsMimeType()
    {
        return QStringLiteral("com.halvorsett.vantrel.selections");
    }
    static constexpr int maximumTypingCount = 256;
    static constexpr double typingGroupTimeout = 1.0; // seconds
    static constexpr qsizetype longLineLimit = 20000;
    // The colour of a syntax token's kind under a palette.
    static QColor syntaxColor(EditorSyntaxToken::Kind kind, const QPalette &palette);

    // `services`: the preferences, tools, pools and command registries the
    // view uses.
    explicit VantrelTextView(const EditorServices &services, QWidget *parent = nullptr);
    ~VantrelTextView() override;

    const EditorServices &services() const { return m_services; }

    RecoveryBuffer *document() const { return m_document; }
    // Shows a buffer (or none); forgets folds, selections and open groups.
    // A hidden view never given a size estimates the lines' heights when it
    // shows, at the width it shows them at, or when they are asked for
    // before.
    void setDocument(RecoveryBuffer *buffer);
    // How many times the view has estimated the height of every line of a
    // text afresh: a pass over all of the lines, long for a large text.
    quint64 heightRebuilds() const { return m_heightRebuilds; }
    // A large text's lines are measured in slices of bounded time: the first
    // when its heights are estimated, the others in later events, those
    // about the view and below it first. Meanwhile the lines not yet
    // measured share a bulk estimate; the lines in view, or about to be
    // scrolled to, are measured at once, and the view keeps showing the same
    // text while lines above it are measured. Whether lines still wait:
    bool measuresHeights() const { return !m_unmeasured.isEmpty(); }
    // The slices after the first since the heights were last estimated
    // afresh, and the most lines one of those measured (the first included).
    quint64 heightSlices() const { return m_measureSlices; }
    qsizetype largestHeightSlice() const { return m_largestMeasure; }
    // How long one slice may measure; it reads the clock every
    // `heightSliceStep` lines, so it measures at least those.
    static constexpr qsizetype heightSliceStep = 4096;
    void setHeightSliceBudget(std::chrono::nanoseconds budget) { m_measureBudget = budget; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    const EditorEditingOptions &options() const { return m_options; }
    void setOptions(const EditorEditingOptions &options);
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps);
    void setGutter(EditorGutter *gutter) { m_gutter = gutter; }
    EditorGutter *gutter() const { return m_gutter; }
    // Called with the local files dropped on the view.
    void setOpenFiles(std::function<void(const QList<QUrl> &)> callback)
    {
        m_openFiles = std::move(callback);
    }
    // Turns a command's output into a new document; may throw the registry's
    // error, which goes back to the command that produced the draft.
    using CommandDraftHandler = std::function<void(const EditorCommandDraft &)>;
    void setCreateCommandDraft(CommandDraftHandler handler)
    {
        m_createCommandDraft = std::move(handler);
    }
    const CommandDraftHandler &createCommandDraft() const { return m_createCommandDraft; }
    // The runner of command scripts (a seam for tests); the real one on the
    // services' commands pool when empty.
    void setCommandScriptRunner(EditorCommandActivity::ScriptRunner runner)
    {
        m_commandScriptRunner = std::move(runner);
    }

    // ---- Command runs
    // Run Command…: a picker of the commands offered in the document's
    // language; the chosen one runs on this view.
    void chooseReusableCommand();
    // Runs a command tool on this view's text in a command window of its
    // own. Refused with a beep when the view is in no window, may not edit,
    // composes or has several carets; with a notice when four command
    // windows or runs are open, a selection is needed and missing, or the
    // input exceeds 8 MiB.
    void runReusableCommand(const EditorTool &tool);
    // The source of a run's output: the input range in the buffer it was
    // taken from, at the buffer's generation then.
    struct CommandSource
    {
        TextRange range;
        QUuid documentID;
        qint64 generation = 0;
    };
    // Replaces the source's range by `output`, selected, as one undo step
    // "Run Command", only while this view still shows that buffer unchanged
    // and may edit it; answers whether it did.
    bool applyCommandOutput(const CommandSource &source, const QString &output);
    const std::function<void(const QList<QUrl> &)> &openFiles() const { return m_openFiles; }
    // The clock of typing groups, in seconds (the system uptime by default).
    void setTypingClock(std::function<double()> clock) { m_typingClock = std::move(clock); }

    NativeEditorFolding &folding() { return *m_folding; }
    const NativeEditorFolding &folding() const { return *m_folding; }

    // ---- Selections
    QList<TextRange> selections() const { return m_selections; }
    TextRange selectedRange() const { return m_selections.value(0); }
    bool hasMarkedText() const { return !m_markedText.isEmpty(); }
    const QString &markedText() const { return m_markedText; }
    bool typingGroupOpen() const { return m_typingSelection != nullptr; }

    // ---- Editing entry points (keys, menus and the input method reach these)
    void insertText(const QString &text, TextRange replacementRange = {TextRange::notFound, 0});
    void setMarkedText(const QString &text, qsizetype selectedOffset);
    void unmarkText();
    void finishComposition();
    void doCommand(EditorCommand command, bool modifySelection = false);
    void cancelOperation();
    void deleteBackward();
    void deleteForward();
    void undo();
    void redo();
    // Shows the selections the buffer recorded for its last undo or redo,
    // clamped to the text, and scrolls to them.
    void restoreUndoSelections();
    // Menu validation: Undo and Redo need an editable view whose buffer
    // permits editing, no composition and something to undo or redo; the
    // editing commands need an editable view and no composition.
    bool canUndo() const;
    bool canRedo() const;
    bool canRunEditingCommand() const { return m_editable && !hasMarkedText(); }
    void copy();
    void cut();
    void paste();
    void insertNewline();
    void insertTab();
    void insertBacktab();
    // Shift every touched line by one indentation step.
    void indent() { shiftLines(false); }
    void outdent() { shiftLines(true); }
    // Flip wrapping or line numbers of the enclosing pane's state, which is
    // then stored with the window's editor state; outside a pane nothing happens.
    void toggleWrapping();
    void toggleLineNumbers();
    void selectAll();
    // "LF", "CRLF" or "CR"; any other title does nothing.
    void convertLineEndings(const QString &title);

    // ---- Menu commands: the Edit items, Convert Line Endings, and the Find
    // items, which stay disabled until the view has a find bar.
    bool respondsToCommand(const QByteArray &selector) const override;
    bool validateCommand(const QByteArray &selector, const QAction *sender) const override;
    // "Undo <step>" and "Redo <step>" with the name of the step they take.
    QString commandTitle(const QByteArray &selector) const override;
    void performCommand(const QByteArray &selector, QAction *sender) override;

    // ---- Batch edits
    // Applies a batch (sorted by location here; touching but not overlapping,
    // inside the text) as one undo step named `actionName`, then shows `after`,
    // or else the selections mapped through the batch. Does nothing while the
    // view may not edit or an input method composes; refused with a beep when
    // the batch does not fit the text.
    bool performEdits(const QList<EditorChange> &changes, std::optional<QList<TextRange>> after,
        const QString &actionName);
    // Replaces selection k by texts[k] (nothing happens unless there is one
    // text per selection), carets after the inserted texts; with `keepInner`
    // the former text stays selected one unit to the right (after an opener).
    bool replaceSelections(
        const QStringList &texts, const QString &actionName, bool keepInner = false);
    // Inserts typed text at every selection; when every selection is
    // non-empty and the text is an opening bracket or quote, wraps them instead.
    void insertAtSelections(const QString &text);
    // Deletes every non-empty selection, and one user-perceived character
    // before (or after) every caret.
    void deleteAtSelections(bool backward);
    // One undoable replacement; the caret goes after the text unless a
    // selection is given.
    void replaceText(TextRange range, const QString &text, std::optional<TextRange> selection,
        const QString &actionName);

    // ---- Layout, for the pane and the gutter
    double lineSpacing() const { return m_lineSpacing; }
    const QFont &textFont() const { return m_font; }
    // The editor font; lays the text out again when it changes.
    void setTextFont(const QFont &font);
    // Where the document's (0, 0) lies in viewport coordinates.
    QPointF contentOrigin() const;
    // The text of the lines that intersect the viewport.
    TextRange viewportRange() const;
    // Visits the lines from the one holding `offset` downwards until the
    // visitor answers false or the document ends; hidden lines included.
    void enumerateFragments(
        qsizetype offset, const std::function<bool(const EditorLineFragment &)> &visitor) const;
    // Rectangles covering `range`, one per visual line, in viewport coordinates.
    QList<QRectF> segmentRects(TextRange range) const;
    // The caret offset nearest to a viewport point.
    qsizetype offsetAt(QPointF viewportPoint) const;
    // The document point at the viewport's top left, and scrolling to one.
    QPointF scrollPosition() const;
    void setScrollPosition(QPointF documentPoint);
    // The line shown at a document height (hidden lines are skipped).
    std::optional<EditorLineFragment> fragmentAt(double documentY) const;
    // Scrolls so that the range (its start when it is taller than the view) is visible.
    void scrollRangeToVisible(TextRange range);
    void scrollSelectionToVisible() override;
    // The caret rectangle of an offset in viewport coordinates.
    QRectF caretRect(qsizetype offset) const;
    // Highlights every match of `pattern` in view (none when empty).
    void setFindHighlight(const QString &pattern, Qt::CaseSensitivity sensitivity);
    // UTF-16 units of text held laid out: what paints and keystrokes cost
    // follows this, never the length of a line.
    qsizetype laidOutUnits() const { return m_cachedUnits; }

    // ---- EditorFoldingView
    bool showsDocument() const override { return m_document != nullptr; }
    const QString &text() const override;
    // The text's length and units, read without making the storage close the
    // gap it keeps where typing goes on: what every keystroke reads.
    qsizetype textLength() const;
    QChar textAt(qsizetype offset) const;
    QString textMid(qsizetype location, qsizetype length) const;
    // The units of a range in place, valid until the next edit or read of
    // the text: the gap moves only when it lies inside the range.
    QStringView textUnits(TextRange range) const;
    const EditorLineIndex &lineIndex() const override;
    QList<TextRange> selectedRanges() const override { return m_selections; }
    void setSelections(const QList<TextRange> &ranges) override;
    void endTypingGroup() override;
    // Forgets the snippet session's fields; the text stays as it is.
    void endSnippet() override;
    // Before each replacement of the text: the fields follow an edit inside
    // the current one, anything else ends the session, and so does an edit
    // while the view's window is not the active one or the view lacks the
    // focus (a view outside a window only follows).
    void adjustSnippetForEdit(
        qsizetype location, qsizetype oldLength, qsizetype newLength) override;
    void invalidateFoldLayout() override;
    void rememberState() override;
    // An informative alert "Vantrel" with `message`, attached as a sheet to
    // the view's window; a beep when the view is in no shown window or that
    // window already shows a sheet. noticeShown reports it either way.
    void showNotice(const QString &message) override;
    QObject *shownBuffer() const override;
    quint64 generation() const override;
    EditorLanguage language() const override;
    std::optional<EditorStructure> currentStructure() const override;
    void applyStructure(const EditorStructure &structure) override;

    // Called by folding commands to record the view state; the pane sets it.
    void setRememberState(std::function<void()> callback) { m_rememberState = std::move(callback); }

    // ---- Snippets
    // The fields of the snippet being walked through, if any.
    const std::optional<SnippetSession> &snippetSession() const { return m_snippetSession; }
    // Replaces `range` (the selected range with `useSelection`) by the
    // expanded snippet, indented like its line and with the document's line
    // ending, as one undo step "Insert <name>", and selects its first field.
    // Refused with a beep when the view may not edit, an input method
    // composes or there are several carets; a template error shows a notice.
    void insertSnippet(const EditorTool &tool, TextRange range, bool useSelection);
    // Expands the snippet whose trigger ends the text before a lone caret
    // on its line; answers whether one did.
    bool expandSnippetTrigger();
    // Tab and Shift-Tab in a session: selects the next (or previous) field,
    // ending the session on the final caret or past the last field; beeps
    // before the first. Answers whether a session took the key.
    bool advanceSnippetField(bool backwards);

    // ---- Pickers
    // Shows a picker sheet over `items` on the view's window (see
    // presentEditorPicker); the chosen row's action runs once the sheet has
    // gone and the view has the focus again.
    void presentPicker(const EditorPickerContent &content, QList<EditorPickerItem> items);
    // Insert Snippet…: a picker of the snippets offered in the document's
    // language; the chosen one replaces the selection.
    void chooseSnippet();
    // Headings & Symbols…: a picker of the document's outline, shown at once
    // when the buffer's structure is current (or none can be made), else
    // after it has been computed off the main thread, and only while the
    // view still shows that buffer at that generation.
    QCoro::Task<void> presentSymbolPicker();
    // The outline picker over `symbols`; `limited` picks its empty text.
    void showOutlinePicker(const QList<EditorSymbol> &symbols, bool limited);
    // Selects `symbol` (unfolded, scrolled to) when `view` still shows the
    // buffer `documentId` at `generation`; otherwise a notice says to reopen
    // the picker. Nothing happens once the view has gone.
    static void jumpToSymbol(const QPointer<VantrelTextView> &view, const QUuid &documentId,
        qint64 generation, const EditorSymbol &symbol);

    // ---- Several carets, occurrences and line commands; each edit is one
    // undo step named after its command.
    static constexpr qsizetype bracketStepLimit = 200000;
    static constexpr qsizetype whitespaceUnitLimit = 20000;
    static constexpr qsizetype whitespaceMarkerLimit = 1000;
    // Selects the word at the caret, then adds the next occurrence of the
    // first selection's text (wrapping once); or selects every occurrence.
    void selectNextOccurrence() { selectOccurrences(false); }
    void selectAllOccurrences() { selectOccurrences(true); }
    // Adds a caret on the line above the first selection or below the last,
    // at the same column clamped to that line's content.
    void addCaretAbove() { addCaret(-1); }
    void addCaretBelow() { addCaret(1); }
    void toggleComment();
    void duplicateLines();
    void deleteLines();
    void moveLinesUp() { moveLines(false); }
    void moveLinesDown() { moveLines(true); }
    // Moves the caret to just before the bracket matching the one at it; beeps
    // when there is none (or it lies in a comment or string).
    void goToMatchingBracket();
    // Flips the whitespace markers of every editor: the shared editing
    // preferences are changed and saved, and each view follows them.
    void toggleWhitespace();
    bool showsWhitespace() const { return m_options.whitespace; }
    void setShowsWhitespace(bool shows);
    // The bracket pair outlined at a lone caret: empty or two one-unit ranges.
    const QList<TextRange> &matchingBrackets() const { return m_matchingBrackets; }
    void updateMatchingBrackets();
    // Repaints where the current bracket outlines are drawn.
    void updateBracketOutlines();
    // The line-comment prefix and suffix (empty when none) of a language.
    static std::pair<QString, QString> commentDelimiters(EditorLanguage language);
    // The markers for the units of `visible` in order: at most the first
    // 20,000 units are examined and at most 1,000 markers made. A CR LF pair
    // shows one marker.
    static QList<EditorWhitespaceMarker> whitespaceMarkers(QStringView text, TextRange visible);
    // What the view does where the platform beeps (tests count them).
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    // Sends the viewport rows a keystroke changed, or the part of the gutter
    // beside them, to the screen ahead of the window's repaint (in that
    // widget's coordinates); answers whether it did.
    // ImmediatePresenter's by default.
    using Presenter = std::function<bool(QWidget *widget, const QRect &rows)>;
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    // Moves what the screen shows of the viewport's `area` by `dy` rows when
    // a keystroke scrolled it; answers whether it did. ImmediatePresenter's
    // by default.
    using Scroller = std::function<bool(QWidget *viewport, const QRect &area, int dy)>;
    void setScroller(Scroller scroller) { m_scroller = std::move(scroller); }
    // Repaints the whole viewport.
    void updateViewport();

signals:
    void selectionsChanged();
    void textChanged();
    // The visible part moved or was laid out anew.
    void viewportChanged();
    void noticeShown(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void handleKeyPress(QKeyEvent *event);
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct CachedLayout
    {
        std::shared_ptr<QTextLayout> layout;
        qsizetype units = 0;
    };
    // The unit of layout: a line, or one piece of a long wrapped line.
    struct TextBlock
    {
        qsizetype line = 0;
        qsizetype piece = 0;
        qsizetype start = 0;
        qsizetype end = 0; // before the line break
        bool last = true; // the line's last piece
        double top = 0;
        double height = 0; // 0 while the line is folded away
        // A caret at a piece's end is drawn at the next piece's start.
        bool holds(qsizetype offset) const
        {
            return offset >= start && (offset < end || (offset == end && last));
        }
    };
    // A long wrapped line's pieces: their starts from the line's start, and
    // their heights.
    struct LongLine
    {
        QList<qsizetype> starts;
        // Whether a piece continues the wrap of the one before it (its start
        // is a row start of that wrap) rather than beginning one.
        QList<bool> continued;
        EditorLineHeights heights;
        qsizetype pieceEnd(qsizetype piece, qsizetype lineLength) const
        {
            return piece + 1 < starts.size() ? starts.at(piece + 1) : lineLength;
        }
        qsizetype pieceAt(qsizetype position) const;
    };
    // A text offset at the start of a visual row, and how far below that
    // row's top the view begins.
    struct ScrollAnchor
    {
        qsizetype offset = 0;
        double within = 0;
    };

    bool canEdit() const;
    bool acceptsDrop(QDropEvent *event) const;
    QStringList textForEachSelection(const QString &text) const;
    void beginOrContinueTypingGroup();
    void afterKeystroke(bool coalesced);
    void revertStep(bool undoing);
    void applySelections(QList<TextRange> ranges, bool scroll);
    QString documentLineEnding() const;
    qsizetype lineEnd(qsizetype line) const; // before its line break
    qsizetype nextLineStart(qsizetype line) const;
    TextRange characterAround(qsizetype offset) const;
    qsizetype previousCharacter(qsizetype offset) const;
    qsizetype nextCharacter(qsizetype offset) const;
    qsizetype wordBoundary(qsizetype offset, bool forward) const;
    qsizetype verticalTarget(qsizetype offset, int lines) const;
    qsizetype movedHead(EditorCommand command, qsizetype head, bool several) const;
    qsizetype lineContentEnd(qsizetype line) const;
    bool moveSelections(EditorCommand command, bool modify);
    void shiftLines(bool outdent);
    QString newlineContinuation(TextRange selection, bool *endsList, qsizetype *lineStart) const;
    // The offset in `target` line at the column of `head` in its own line.
    qsizetype columnOffset(qsizetype head, qsizetype target) const;
    void selectOccurrences(bool all);
    void addCaret(int direction);
    void moveLines(bool down);
    void beep() const;
    // The view's window while it is shown, else none.
    QWidget *hostWindow() const;
    // A selection change the user made ends the snippet session unless the
    // primary selected range stays inside the current field.
    void followSelectionWithSnippet();
    QList<EditorSyntaxToken> currentTokens() const;
    void paintArea(QPainter &painter, const QRect &asked);
    void drawBracketOutlines(QPainter &painter) const;
    void drawWhitespaceMarkers(QPainter &painter);

    // Layout
    void connectDocument();
    void disconnectDocument();
    void textWillChange(TextRange range, qsizetype newLength);
    void textEdited(TextRange editedRange, qsizetype changeInLength);
    void rebuildHeights();
    // Appends the estimated heights of lines [from, to) to `into`, reading
    // the clock every few thousand lines: answers the line reached when
    // `deadline` had passed.
    qsizetype measureLines(qsizetype from, qsizetype to, EditorLineHeights &into,
        const QDeadlineTimer &deadline) const;
    // Measures unmeasured lines from `first` up to `end` or the deadline:
    // answers the line reached.
    qsizetype measureRange(qsizetype first, qsizetype end, const QDeadlineTimer &deadline);
    // Lines [from, to) each `height` high, or 0 where folded, to be measured.
    void appendUnmeasured(qsizetype from, qsizetype to, double height);
    // The lines laid out in [from, to) keep the rows of their layout.
    void keepLaidOutHeights(qsizetype from, qsizetype to);
    // measureRange, the view showing the same text after it.
    qsizetype measureKeepingView(EditorLineRanges::Range range, const QDeadlineTimer &deadline);
    void measureSlice();
    // Measures at once the unmeasured lines between the document heights
    // `span` answers (asked again as they move): answers how many.
    qsizetype measureBetween(const std::function<std::pair<double, double>()> &span);
    // Measures at once the unmeasured lines in view and around it: answers
    // whether there were any.
    bool measureVisibleLines();
    // The same about the line holding `offset`, before it is scrolled to.
    void measureLinesAround(qsizetype offset);
    // The lines' heights, estimated first when they wait for the view to show.
    EditorLineHeights &lineHeights() const;
    void rebuildWaitingHeights();
    ScrollAnchor topAnchor() const;
    void scrollToAnchor(const ScrollAnchor &anchor);
    // Lays every line out anew, keeping the text at the top of the view.
    void relayout();
    double estimatedHeight(qsizetype line) const;
    double estimatedRowsHeight(qsizetype length) const;
    bool isLineHidden(qsizetype line) const;
    bool wrapsLength(qsizetype length) const;
    double wrapWidth(qsizetype length) const;
    bool isPieced(qsizetype line) const;
    double estimatedPieceHeight(qsizetype units, qsizetype lineLength) const;
    LongLine &longLine(qsizetype line) const;
    std::pair<qsizetype, bool> followEdit(
        qsizetype line, TextRange editedRange, qsizetype changeInLength);
    QTextOption layoutOption(qsizetype lineLength) const;
    bool breaksAt(qsizetype line, qsizetype rowStart, qsizetype at) const;
    void cutPiece(qsizetype line, qsizetype piece, const QList<qsizetype> &rowStarts);
    void joinPiece(qsizetype line, qsizetype piece);
    void movePieceLayouts(qsizetype line, qsizetype from, qsizetype by);
    void settleEdit(qsizetype line, TextRange editedRange, qsizetype changeInLength,
        const QList<std::pair<qsizetype, qsizetype>> &rowsBefore);
    TextBlock block(qsizetype line, qsizetype piece) const;
    TextBlock blockAt(double documentY) const;
    TextBlock blockForOffset(qsizetype offset) const;
    // With `skipHidden`, the pieces of a folded line are passed over at once.
    std::optional<TextBlock> nextBlock(const TextBlock &current, bool skipHidden) const;
    std::optional<TextBlock> previousBlock(const TextBlock &current) const;
    QTextLayout *layoutFor(const TextBlock &block) const;
    void updateBlockHeight(const TextBlock &block, const QTextLayout &layout) const;
    void forgetLayouts();
    void forgetLayoutsNow() const;
    void forgetLayoutAt(qsizetype offset);
    void updateScrollBars();
    // The document height at the viewport's top edge (negative in the inset).
    double visibleTop() const;
    void updateFontMetrics();
    qsizetype lineForOffset(qsizetype offset) const;
    // The layout moved: the scroll bars follow and the view is repainted,
    // from `from` (a document height) down when nothing above it changed.
    void layoutChanged(std::optional<double> from = std::nullopt);
    void forgetEditedLayouts(qsizetype first, qsizetype lastOld, qsizetype shift,
        const std::optional<std::pair<qsizetype, bool>> &edited);
    // Repaints the viewport rows between two document heights.
    void updateRows(double top, double bottom);
    // Repaints the rows of the selections in view.
    void updateSelectionRows(const QList<TextRange> &selections);
    std::pair<double, double> rowsAround(const TextBlock &block, qsizetype offset) const;
    bool presentArea(QWidget *widget, const QRect &area);
    // Whether each scroll bar shows as its range asks.
    bool scrollBarsSettled() const;

    EditorServices m_services;
    QPointer<RecoveryBuffer> m_document;
    std::optional<quint64> m_willChangeObserver;
    std::optional<quint64> m_syntaxObserver;
    std::function<void(const QList<QUrl> &)> m_openFiles;
    CommandDraftHandler m_createCommandDraft;
    EditorCommandActivity::ScriptRunner m_commandScriptRunner;
    std::function<void()> m_rememberState;
    QPointer<EditorGutter> m_gutter;
    std::unique_ptr<NativeEditorFolding> m_folding;
    EditorEditingOptions m_options;
    bool m_editable = true;
    bool m_wraps = true;

    // Editing state
    QList<TextRange> m_selections {TextRange {}};
    std::optional<QList<qsizetype>> m_selectionAnchors;
    std::optional<SnippetSession> m_snippetSession;
    bool m_compositionGroup = false;
    bool m_pasting = false;
    // Set while the selections are set through setSelections: what the view
    // sets itself does not move the user out of a snippet's field.
    bool m_settingSelections = false;
    bool m_performingBatch = false;
    std::optional<QList<TextRange>> m_compositionTargets;
    std::shared_ptr<EditorSelectionUndo> m_compositionUndoSelection;
    bool m_acceptingTypedText = false;
    std::shared_ptr<EditorSelectionUndo> m_typingSelection;
    QList<TextRange> m_typingExpected;
    qint64 m_typingGeneration = 0;
    double m_typingLastTime = 0;
    int m_typingCount = 0;
    QTimer *m_typingExpiration = nullptr;
    std::function<double()> m_typingClock;
    QString m_markedText;
    qsizetype m_markedCursor = 0;
    std::optional<qsizetype> m_mouseAnchor;
    bool m_foldsChangedByEdit = false;
    QList<TextRange> m_matchingBrackets;
    std::function<void()> m_beep;
    // The rows a keystroke repaints, presented at once when nothing else in
    // the viewport changed with them: rows shifted below an edit go from the
    // edit's top to the bottom, a scroll takes the whole view.
    Presenter m_presenter;
    Scroller m_scroller;
    bool m_collectingRows = false;
    bool m_wholeViewport = false;
    // A scroll the rows can't follow (sideways, or after the whole view
    // changed); else the rows the keystroke scrolled the view by.
    bool m_scrolled = false;
    int m_scrolledBy = 0;
    // Whether the screen may lag behind the viewport's content: a repaint
    // is due that no keystroke sent early. Only then is a scroll redrawn
    // whole rather than moved on the screen.
    bool m_viewportDirty = true;
    bool m_rendering = false;
    QRegion m_changedRows;
    // Of the changed rows, those from where lines below moved (in viewport
    // coordinates), where the gutter's numbers move too.
    std::optional<int> m_shiftedFrom;

    // Layout state; the cache is keyed by line index and follows edits.
    QFont m_font;
    double m_lineSpacing = 17;
    double m_charWidth = 8;
    // The text container's inset, on every side.
    double m_inset = 12;
    mutable EditorLineHeights m_heights;
    // The heights wait for the view to show: set by a text given to a hidden
    // view, until the heights are estimated.
    bool m_heightsWaiting = false;
    quint64 m_heightRebuilds = 0;
    EditorLineRanges m_unmeasured;
    QTimer *m_measureTimer = nullptr;
    std::chrono::nanoseconds m_measureBudget = std::chrono::milliseconds(4);
    quint64 m_measureSlices = 0;
    qsizetype m_largestMeasure = 0;
    mutable QHash<quint64, CachedLayout> m_layouts;
    mutable qsizetype m_cachedUnits = 0;
    QString m_findPattern;
    Qt::CaseSensitivity m_findSensitivity = Qt::CaseInsensitive;
    // The pieces of the long lines laid out so far, by line.
    mutable QHash<qsizetype, LongLine> m_longLines;
    mutable double m_widestLine = 0;
};

} // namespace vantrel
