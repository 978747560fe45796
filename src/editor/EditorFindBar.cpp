/*
 * Searches and replaces text in a VantrelTextView, and shares the Edit menu's commands between the
 * bar's fields and that view. Next and Previous get their answer at once from matchAt(). Typing
 * goes through startScan(), which sets up m_scan, and runScan(), which searches it slice by slice,
 * first for a match to select and then for the count, with a timer carrying long texts over
 * several turns of the event loop. m_origin is where a typed search begins, and m_revision, raised
 * by each text change, tells whether an earlier result still holds.
 */
#include "editor/EditorFindBar.h"

#include "editor/VantrelTextView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace vantrel {

namespace {

// The characters one slice of a scan searches; a turn of the event loop
// runs two, about a millisecond of the main thread.
constexpr qsizetype kScanSlice = qsizetype(1) << 19;
constexpr int kSlicesPerTurn = 2;

// Tells typed characters from keys that operate the control in focus: Space presses a button, Tab
// and Backspace carry unprintable text or none, and Ctrl, Alt or Meta make a shortcut. Shift is
// allowed, as capitals need it.
bool isTypedText(const QKeyEvent *key)
{
    return !key->text().isEmpty() && key->text().front().isPrint() && key->key() != Qt::Key_Space
        && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

QPushButton *makeButton(const QString &name, const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    // In a dialog an auto-default button could be pressed by Return, which this bar uses for
    // finding.
    button->setAutoDefault(false);
    // A click leaves the focus where the person was typing.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

EditorFindBar::EditorFindBar(VantrelTextView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_field(new QLineEdit(this))
    , m_previous(makeButton(QStringLiteral("find.previous"), QStringLiteral("Previous"), this))
    , m_next(makeButton(QStringLiteral("find.next"), QStringLiteral("Next"), this))
    , m_matchCase(new QCheckBox(QStringLiteral("Match Case"), this))
    , m_count(new QLabel(this))
    , m_replaceRow(new QWidget(this))
    , m_replacement(new QLineEdit(m_replaceRow))
    , m_replace(makeButton(QStringLiteral("find.replace"), QStringLiteral("Replace"), m_replaceRow))
    , m_replaceAll(makeButton(
          QStringLiteral("find.replaceAll"), QStringLiteral("Replace All"), m_replaceRow))
    , m_scanTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("find.bar"));
    m_field->setObjectName(QStringLiteral("find.field"));
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    m_matchCase->setObjectName(QStringLiteral("find.matchCase"));
    m_matchCase->setFocusPolicy(Qt::TabFocus);
    m_count->setObjectName(QStringLiteral("find.count"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_replacement->setObjectName(QStringLiteral("find.replaceField"));
    m_replacement->setPlaceholderText(QStringLiteral("Replace"));
    QPushButton *done = makeButton(QStringLiteral("find.done"), QStringLiteral("Done"), this);

    auto *findRow = new QHBoxLayout;
    findRow->addWidget(m_field, 1);
    findRow->addWidget(m_previous);
    findRow->addWidget(m_next);
    findRow->addWidget(m_matchCase);
    findRow->addWidget(m_count);
    findRow->addWidget(done);
    // The replace controls are children of a widget of their own, so showBar() shows or hides them
    // together.
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->addWidget(m_replacement, 1);
    replaceRow->addWidget(m_replace);
    replaceRow->addWidget(m_replaceAll);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    column->addLayout(findRow);
    column->addWidget(m_replaceRow);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    connect(m_field, &QLineEdit::textChanged, this, [this] { findFromOrigin(); });
    connect(m_matchCase, &QCheckBox::toggled, this, [this] { findFromOrigin(); });
    connect(m_next, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(m_previous, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(m_replace, &QPushButton::clicked, this, [this] { replace(); });
    connect(m_replaceAll, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(done, &QPushButton::clicked, this, [this] { close(); });
    // The two fields come first, so Tab from the find field reaches the
    // replacement; the buttons follow.
    const QList<QWidget *> order {
        m_field, m_replacement, m_previous, m_next, m_matchCase, done, m_replace, m_replaceAll};
    // The same list sets the Tab order and receives the event filter. A control left out of it
    // would not close the bar on Escape.
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (i > 0)
            setTabOrder(order.at(i - 1), order.at(i));
        order.at(i)->installEventFilter(this);
    }
    m_scanTimer->setSingleShot(true);
    // A zero interval runs the next turn once pending events are handled, so typing and painting
    // get their chance between turns.
    m_scanTimer->setInterval(0);
    connect(m_scanTimer, &QTimer::timeout, this, [this] { runScan(); });
    // An edit moves every match: what was found or counted starts again.
    connect(&m_view, &VantrelTextView::textChanged, this, [this] {
        // Raised even while the bar is hidden, so that a count or match from the old text is not
        // reused later.
        ++m_revision;
        // Counts again without selecting, because an edit must not move the user's selection. The
        // scan is left to the timer, so several edits in a row restart it and lead to one count.
        if (m_scan.phase != Scan::Phase::idle || (isVisible() && !findText().isEmpty()))
            startScan(false, false);
    });
    hide();
}

QString EditorFindBar::findText() const
{
    return m_field->text();
}

Qt::CaseSensitivity EditorFindBar::caseSensitivity() const
{
    return m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool EditorFindBar::showsReplace() const
{
    return isVisible() && m_replaceRow->isVisible();
}

// Opens the bar with the old pattern selected, ready to be typed over. The start of the selection
// becomes the origin of typed searches. show() has to precede refreshMatches(), which passes an
// empty highlight while the bar is not visible.
void EditorFindBar::showBar(bool replace)
{
    m_replaceRow->setVisible(replace);
    m_origin = m_view.selectedRange().location;
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    refreshMatches();
}

// The pattern stays in the field, so Next and Previous go on working while the bar is closed.
void EditorFindBar::close()
{
    hide();
    m_view.setFindHighlight({}, Qt::CaseInsensitive);
    m_view.setFocus(Qt::OtherFocusReason);
}

// Returns the start of the nearest match, wrapping around the text once. Forward, a match starts
// at `from` or later; backward, it ends at `from` or earlier.
std::optional<qsizetype> EditorFindBar::matchAt(qsizetype from, bool backward) const
{
    const QString pattern = findText();
    const QString &text = m_view.text();
    // Besides saving work, the length test keeps the start of the backward wrap below from
    // becoming negative.
    if (pattern.isEmpty() || pattern.size() > text.size())
        return std::nullopt;
    const Qt::CaseSensitivity cs = caseSensitivity();
    qsizetype found = -1;
    if (!backward) {
        found = text.indexOf(pattern, qBound<qsizetype>(0, from, text.size()), cs);
        if (found < 0)
            found = text.indexOf(pattern, 0, cs);
    } else {
        // The latest start whose match still ends by `from`: with from 10 and a pattern of 3 that
        // is 7. A negative value must not reach lastIndexOf(), which would count it from the end
        // of the text.
        const qsizetype last = from - pattern.size();
        if (last >= 0)
            found = text.lastIndexOf(pattern, last, cs);
        if (found < 0)
            found = text.lastIndexOf(pattern, text.size() - pattern.size(), cs);
    }
    return found < 0 ? std::nullopt : std::optional<qsizetype>(found);
}

// Searching as the person types: from where the search began, so each
// further letter refines the same match.
void EditorFindBar::findFromOrigin()
{
    m_view.setFindHighlight(isVisible() ? findText() : QString(), caseSensitivity());
    startScan(true, true);
}

void EditorFindBar::refreshMatches()
{
    // Renews highlight and count but leaves the selection alone, unlike findFromOrigin().
    m_view.setFindHighlight(isVisible() ? findText() : QString(), caseSensitivity());
    startScan(false, true);
}

// Replaces the current scan with a new one. With `select` it looks for a match from m_origin,
// selects it and then counts; without, it counts only. `synchronous` runs the first turn before
// returning, so a short text has its result at once.
void EditorFindBar::startScan(bool select, bool synchronous)
{
    // Drops the pending turn of the scan being replaced.
    m_scanTimer->stop();
    Scan scan;
    scan.pattern = findText();
    scan.sensitivity = caseSensitivity();
    scan.origin = m_origin;
    scan.revision = m_revision;
    if (scan.pattern.isEmpty()) {
        m_scan = scan;
        m_count->clear();
        return;
    }
    if (!select) {
        // The same count of the same text stands.
        if (m_scan.phase == Scan::Phase::idle && m_scan.pattern == scan.pattern
            && m_scan.sensitivity == scan.sensitivity && m_scan.revision == m_revision) {
            showCount();
            return;
        }
        scan.phase = Scan::Phase::counting;
    } else {
        scan.phase = Scan::Phase::finding;
        // The text may have become shorter since the origin was taken.
        scan.position = qBound<qsizetype>(0, m_origin, m_view.text().size());
        // Every match of a longer pattern holds a match of the shorter one:
        // none is before the shorter one's match, and none at all when it
        // had none.
        const Scan &last = m_lastFind;
        // The last result can be built on only if text, origin and case rule are unchanged and the
        // new pattern merely continues the old one.
        const bool extends = !last.pattern.isEmpty() && last.revision == m_revision
            && last.origin == m_origin && last.sensitivity == scan.sensitivity
            && scan.pattern.startsWith(last.pattern, scan.sensitivity);
        // The longer pattern is kept as a failed search too, so typing further letters ends here
        // again without reading the text.
        if (extends && !last.found) {
            scan.phase = Scan::Phase::idle;
            m_lastFind = scan;
            m_scan = scan;
            showCount();
            return;
        }
        // With origin 30, a match of "te" at 40 lets "ter" start at 40. If "te" was found at 12,
        // the search had already wrapped, so "ter" resumes at 12 in the wrapping phase.
        if (extends) {
            scan.phase = *last.found >= m_origin ? Scan::Phase::finding : Scan::Phase::wrapping;
            scan.position = *last.found;
        }
        // Done only now, because `last` refers to m_lastFind. A search that is interrupted thus
        // leaves no result to build on.
        m_lastFind = Scan();
    }
    m_scan = scan;
    // No number is shown until the new count is complete.
    m_count->clear();
    if (synchronous)
        runScan();
    else
        m_scanTimer->start();
}

// Does one turn of work and books the next if the scan is unfinished. Up to 524,288 characters,
// with a match at or after the origin, one slice finds and the other counts, so a single turn is
// enough.
void EditorFindBar::runScan()
{
    const QStringView text(m_view.text());
    for (int slice = 0; slice < kSlicesPerTurn && m_scan.phase != Scan::Phase::idle; ++slice)
        scanSlice(text);
    if (m_scan.phase != Scan::Phase::idle)
        m_scanTimer->start();
}

// Advances the scan by one slice. Finding leads to counting on a match, or to wrapping at the end
// of the text; wrapping leads to counting or, without a match, to idle; counting ends in idle.
void EditorFindBar::scanSlice(QStringView text)
{
    Scan &scan = m_scan;
    const qsizetype length = scan.pattern.size();
    // Matches starting in [position, sliceEnd): the view reaches just far
    // enough for the last of them.
    const auto searchUpTo = [&](qsizetype limit) {
        const qsizetype sliceEnd = qMin(limit, scan.position + kScanSlice);
        // With position 0 and a pattern of 5, sliceEnd is 524,288 and the view holds 524,292
        // characters: a match starting at 524,287 just fits, while one starting at 524,288 is left
        // to the next slice.
        const QStringView reach = text.left(qMin(text.size(), sliceEnd + length - 1));
        return std::pair(reach, sliceEnd);
    };
    switch (scan.phase) {
    case Scan::Phase::idle:
        return;
    case Scan::Phase::finding:
    case Scan::Phase::wrapping: {
        const bool wrapping = scan.phase == Scan::Phase::wrapping;
        // After wrapping, a match has to start before the origin but may extend across it.
        const qsizetype limit = wrapping ? qMin(scan.origin, text.size()) : text.size();
        const auto [reach, sliceEnd] = searchUpTo(limit);
        // The range is empty when the origin is at the end of the text; the search then goes
        // straight on to wrapping.
        const qsizetype at = scan.position < sliceEnd
            ? reach.indexOf(scan.pattern, scan.position, scan.sensitivity)
            : -1;
        if (at >= 0)
            scan.found = at;
        else if (sliceEnd < limit) {
            scan.position = sliceEnd;
            return;
        } else if (!wrapping) {
            scan.phase = Scan::Phase::wrapping;
            scan.position = 0;
            return;
        }
        // Remembers the outcome, match or none, for startScan() to build on when the next letter
        // is typed.
        m_lastFind = scan;
        m_lastFind.phase = Scan::Phase::idle;
        if (!scan.found) {
            scan.phase = Scan::Phase::idle;
            scan.count = 0;
            showCount();
            return;
        }
        const TextRange match {*scan.found, length};
        // m_origin is left as it is, so the next letter is searched from the same place and not
        // from this match.
        m_view.setSelections({match});
        m_view.scrollRangeToVisible(match);
        scan.phase = Scan::Phase::counting;
        // The count covers the whole text, wherever the match was found.
        scan.position = 0;
        return;
    }
    case Scan::Phase::counting: {
        const auto [reach, sliceEnd] = searchUpTo(text.size());
        // Counted as Next steps and Replace All replaces: one match after
        // the end of the other.
        for (qsizetype at = reach.indexOf(scan.pattern, scan.position, scan.sensitivity); at >= 0;
             at = reach.indexOf(scan.pattern, scan.position, scan.sensitivity)) {
            // Stepping by the full length counts "aa" twice in "aaaa", not three times.
            ++scan.count;
            scan.position = at + length;
        }
        // A match may run past the slice: one of length 5 at 524,287 ends at 524,292. Going back
        // to sliceEnd could count a match overlapping it.
        scan.position = qMax(scan.position, sliceEnd);
        if (scan.position >= text.size()) {
            scan.phase = Scan::Phase::idle;
            showCount();
        }
        return;
    }
    }
}

void EditorFindBar::showCount()
{
    const qsizetype count = m_scan.count;
    // The number is grouped by the user's locale, for example "1,234 matches" in US English.
    m_count->setText(count == 0 ? QStringLiteral("Not found")
            : count == 1        ? QStringLiteral("1 match")
                                : QStringLiteral("%1 matches").arg(QLocale().toString(count)));
}

// Selects the next or previous match and returns whether there was one. With an empty pattern it
// opens the bar instead.
bool EditorFindBar::findNext(bool backward)
{
    if (findText().isEmpty()) {
        showBar(false);
        return false;
    }
    const TextRange selection = m_view.selectedRange();
    // Starting from the selection's end, or from its start when going backward, steps past the
    // match that is selected now.
    const std::optional<qsizetype> found
        = matchAt(backward ? selection.location : selection.end(), backward);
    // Also turns a typed search still under way into a mere count, so a later turn cannot move the
    // selection away from the match chosen here.
    refreshMatches();
    if (!found)
        return false;
    const TextRange match {*found, findText().size()};
    // Letters typed from now on refine the search from this match.
    m_origin = match.location;
    m_view.setSelections({match});
    m_view.scrollRangeToVisible(match);
    return true;
}

void EditorFindBar::useSelectionForFind()
{
    const TextRange selection = m_view.selectedRange();
    if (selection.isEmpty())
        return;
    // The field's textChanged would start a search from the old origin and move the selection. The
    // refresh below does what is still needed.
    const QSignalBlocker quiet(m_field);
    m_field->setText(m_view.text().mid(selection.location, selection.length));
    m_origin = selection.location;
    refreshMatches();
}

// Replaces the selection if it is a match, then moves on to the next one. When the selection is
// not a match, this only finds, so the user sees a match before it is replaced.
void EditorFindBar::replace()
{
    const TextRange selection = m_view.selectedRange();
    const QString pattern = findText();
    const bool onMatch = !pattern.isEmpty() && selection.length == pattern.size()
        && QStringView(m_view.text())
                .mid(selection.location, selection.length)
                .compare(pattern, caseSensitivity())
            == 0;
    if (onMatch && m_view.canRunEditingCommand()) {
        const QString replacement = m_replacement->text();
        // The caret goes behind the new text, where findNext() continues. Replacing "a" at 5 by
        // "aa" leaves it at 7, so the replacement is not matched itself.
        m_view.replaceText(selection, replacement,
            TextRange {selection.location + replacement.size(), 0}, QStringLiteral("Replace"));
    }
    findNext(false);
}

// Returns the number of replacements, 0 when there is no match or editing is not possible.
// Positions are collected before the first edit and refer to the unchanged text, so the matches
// are handed over in one batch.
qsizetype EditorFindBar::replaceAll()
{
    const QString pattern = findText();
    if (pattern.isEmpty() || !m_view.canRunEditingCommand())
        return 0;
    const QString &text = m_view.text();
    const QString replacement = m_replacement->text();
    QList<EditorChange> changes;
    for (qsizetype at = text.indexOf(pattern, 0, caseSensitivity()); at >= 0;
         at = text.indexOf(pattern, at + pattern.size(), caseSensitivity()))
        changes.append(EditorChange {TextRange {at, pattern.size()}, replacement, std::nullopt});
    if (changes.isEmpty())
        return 0;
    const qsizetype count = changes.size();
    m_view.performEdits(changes, std::nullopt, QStringLiteral("Replace All"));
    // Counts afresh, as the replacement may itself contain the pattern.
    refreshMatches();
    return count;
}

// Without a document no action is offered. Showing the replace row needs a text that can be
// edited, while finding does not; an unknown number is refused.
bool EditorFindBar::canPerform(int action) const
{
    if (!m_view.document())
        return false;
    switch (action) {
    case showFind:
        return true;
    case showReplace:
        return m_view.canRunEditingCommand();
    case next:
    case previous:
        return !findText().isEmpty();
    case useSelection:
        return !m_view.selectedRange().isEmpty();
    default:
        return false;
    }
}

void EditorFindBar::perform(int action)
{
    // Checked again here, so a caller that has not validated the action does no harm.
    if (!canPerform(action))
        return;
    switch (action) {
    case showFind:
    case showReplace:
        showBar(action == showReplace);
        break;
    case next:
    case previous:
        findNext(action == previous);
        break;
    case useSelection:
        useSelectionForFind();
        break;
    default:
        break;
    }
}

// The Edit menu's items, served by the text (the bar's own are the Find
// items).
bool EditorFindBar::forwardsToText(const QByteArray &selector) const
{
    return selector != "performFindPanelAction:" && m_view.respondsToCommand(selector);
}

QLineEdit *EditorFindBar::focusedField() const
{
    QWidget *focus = QApplication::focusWidget();
    // Null when the focus is on a button or outside the bar; the commands then go to the text
    // view.
    return focus == m_field ? m_field : focus == m_replacement ? m_replacement : nullptr;
}

bool EditorFindBar::respondsToCommand(const QByteArray &selector) const
{
    return selector == "performFindPanelAction:" || forwardsToText(selector);
}

// Must agree with performCommand(), which picks between field and text by the same tests.
bool EditorFindBar::validateCommand(const QByteArray &selector, const QAction *sender) const
{
    // One selector serves the Find items; the number in the sender's data tells them apart, so
    // without a sender there is nothing to enable.
    if (selector == "performFindPanelAction:")
        return sender && canPerform(sender->data().toInt());
    // A field takes the clipboard items, and Undo and Redo of its own typing.
    if (const QLineEdit *field = focusedField()) {
        if (selector == "cut:" || selector == "copy:" || selector == "paste:"
            || selector == "selectAll:")
            return true;
        // When the field has nothing of its own to undo or redo, the command falls through to the
        // text view.
        if ((selector == "undo:" && field->isUndoAvailable())
            || (selector == "redo:" && field->isRedoAvailable()))
            return true;
    }
    return m_view.validateCommand(selector, sender);
}

QString EditorFindBar::commandTitle(const QByteArray &selector) const
{
    // A field's own typing is undone under the plain title.
    if (const QLineEdit *field = focusedField()) {
        if ((selector == "undo:" && field->isUndoAvailable())
            || (selector == "redo:" && field->isRedoAvailable()))
            return {};
    }
    return m_view.commandTitle(selector);
}

void EditorFindBar::performCommand(const QByteArray &selector, QAction *sender)
{
    if (selector == "performFindPanelAction:") {
        if (sender)
            perform(sender->data().toInt());
        return;
    }
    if (QLineEdit *field = focusedField()) {
        if (selector == "cut:")
            return field->cut();
        if (selector == "copy:")
            return field->copy();
        if (selector == "paste:")
            return field->paste();
        if (selector == "selectAll:")
            return field->selectAll();
        if (selector == "undo:" && field->isUndoAvailable())
            return field->undo();
        if (selector == "redo:" && field->isRedoAvailable())
            return field->redo();
    }
    // Validated once more, since the state may have changed after the menu was last updated.
    if (m_view.validateCommand(selector, sender))
        m_view.performCommand(selector, sender);
}

// Return finds the next match (Shift-Return the previous one), in the
// replacement field too; Escape closes the bar from any of its controls;
// letters typed while a button has the focus go to the find field.
bool EditorFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        const bool field = watched == m_field || watched == m_replacement;
        if (field && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // In the replacement field Return runs replace(), which ends by finding the next
            // match.
            if (watched == m_replacement)
                replace();
            else
                findNext(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        if (!field && isTypedText(key)) {
            // Focus moves first, so the letters that follow reach the field directly. This one is
            // sent as a copy, because the original event belongs to its sender; it passes this
            // filter again and, now watched as a field, goes on to the line edit.
            m_field->setFocus(Qt::OtherFocusReason);
            const std::unique_ptr<QEvent> typed(event->clone());
            QCoreApplication::sendEvent(m_field, typed.get());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel
