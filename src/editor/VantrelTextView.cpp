#include "editor/VantrelTextView.h"

#include "editor/EditorGutter.h"
#include "editor/EditorLineSegments.h"
#include "editor/NativeEditorPane.h"
#include "platform/IcuRegex.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/TextBoundaries.h"
#include "platform/UndoManager.h"
#include "registry/RecoveryBuffer.h"
#include "registry/RegistryNotifications.h"
#include "text/EditorLineIndex.h"
#include "text/EditorTextStorage.h"
#include "text/LineEnding.h"
#include "text/UnicodeScalars.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QTextLine>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

const QString &emptyText()
{
    static const QString empty;
    return empty;
}

const EditorLineIndex &emptyLineIndex()
{
    static const EditorLineIndex empty;
    return empty;
}

bool isLineBreakUnit(QChar unit)
{
    const char16_t u = unit.unicode();
    return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029' || u == u'\u0085'
        || u == u'\u000B' || u == u'\u000C';
}

// What ends a line for the line index; a form feed, vertical tab or NEL
// before it is part of the line's text.
bool isLineTerminatorUnit(QChar unit)
{
    const char16_t u = unit.unicode();
    return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029';
}

bool containsNewline(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isLineBreakUnit);
}

// The openers that wrap a selection, with their closers.
QString wrapCloser(const QString &opener)
{
    if (opener == u"(")
        return QStringLiteral(")");
    if (opener == u"[")
        return QStringLiteral("]");
    if (opener == u"{")
        return QStringLiteral("}");
    if (opener == u"\"" || opener == u"'" || opener == u"`")
        return opener;
    return {};
}

const IcuRegex &listContinuationPattern()
{
    static const IcuRegex pattern(QStringLiteral("^(\\s*)([-*+] |\\d+\\. )(\\[[ xX]\\] )?"));
    return pattern;
}

// Layouts are cached per line, or per piece of a long line.
constexpr int pieceBits = 24;
constexpr qsizetype cachedUnitLimit = 4 * 1024 * 1024;

quint64 blockKey(qsizetype line, qsizetype piece)
{
    return (quint64(line) << pieceBits) | quint64(piece);
}

qsizetype keyLine(quint64 key)
{
    return qsizetype(key >> pieceBits);
}

qsizetype keyPiece(quint64 key)
{
    return qsizetype(key & ((quint64(1) << pieceBits) - 1));
}

QFont defaultViewFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(defaultEditorFont().pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

// Comments take the palette's placeholder colour; the other kinds the
// system's red, purple, blue and teal in their light or dark form, chosen by
// the lightness of the text background, so any palette stays readable.
QColor VantrelTextView::syntaxColor(EditorSyntaxToken::Kind kind, const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
    switch (kind) {
    case EditorSyntaxToken::comment:
        return palette.color(QPalette::PlaceholderText);
    case EditorSyntaxToken::string:
        return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
    case EditorSyntaxToken::keyword:
        return dark ? QColor(0xbf, 0x5a, 0xf2) : QColor(0xaf, 0x52, 0xde);
    case EditorSyntaxToken::number:
        return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
    case EditorSyntaxToken::markup:
        return dark ? QColor(0x40, 0xc8, 0xe0) : QColor(0x30, 0xb0, 0xc7);
    }
    return {};
}

VantrelTextView::VantrelTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_folding(std::make_unique<NativeEditorFolding>(*this))
    , m_typingExpiration(new QTimer(this))
    , m_typingClock(systemUptimeSeconds)
    , m_font(defaultViewFont())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    m_typingExpiration->setSingleShot(true);
    m_typingExpiration->setInterval(int(typingGroupTimeout * 1000));
    connect(m_typingExpiration, &QTimer::timeout, this, [this] { endTypingGroup(); });
    updateFontMetrics();
    rebuildHeights();
}

VantrelTextView::~VantrelTextView()
{
    endTypingGroup();
    if (m_compositionGroup && m_document)
        m_document->undo().endUndoGrouping();
    disconnectDocument();
}

// ---- Document

void VantrelTextView::setDocument(RecoveryBuffer *buffer)
{
    // A buffer that went away leaves m_document empty: reset all the same.
    if (buffer && buffer == m_document)
        return;
    endTypingGroup();
    if (m_compositionGroup && m_document)
        m_document->undo().endUndoGrouping();
    m_compositionGroup = false;
    m_compositionTargets.reset();
    m_compositionUndoSelection.reset();
    m_markedText.clear();
    disconnectDocument();
    m_document = buffer;
    m_folding->reset();
    m_selections = {TextRange {}};
    m_selectionAnchors.reset();
    forgetLayouts();
    m_widestLine = 0;
    connectDocument();
    rebuildHeights();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    layoutChanged();
    emit selectionsChanged();
}

void VantrelTextView::connectDocument()
{
    if (!m_document)
        return;
    EditorTextStorage *storage = &m_document->storage();
    connect(storage, &EditorTextStorage::textEdited, this,
        [this](EditorTextStorage::EditActions actions, TextRange range, qsizetype change) {
            if (actions.testFlag(EditorTextStorage::editedCharacters))
                textEdited(range, change);
        });
    m_willChangeObserver = NotificationCenter::defaultCenter().addObserver(
        EditorTextStorage::willChangeTextNotification(),
        [this, storage](const Notification &notification) {
            if (!m_document || &m_document->storage() != storage)
                return;
            textWillChange(notification.userInfo.value(QStringLiteral("range")).value<TextRange>(),
                notification.userInfo.value(QStringLiteral("length")).toLongLong());
        },
        storage, this);
    // New tokens or structure for the current text: colours and fold marks.
    m_syntaxObserver = NotificationCenter::defaultCenter().addObserver(
        RegistryNotification::editorSyntaxChanged,
        [this](const Notification &) {
            forgetLayouts();
            viewport()->update();
            if (m_gutter)
                m_gutter->update();
        },
        m_document.data(), this);
    connect(m_document, &QObject::destroyed, this, [this] { setDocument(nullptr); });
}

void VantrelTextView::disconnectDocument()
{
    for (std::optional<quint64> *observer : {&m_willChangeObserver, &m_syntaxObserver}) {
        if (*observer) {
            NotificationCenter::defaultCenter().removeObserver(**observer);
            observer->reset();
        }
    }
    if (!m_document)
        return;
    disconnect(&m_document->storage(), nullptr, this, nullptr);
    disconnect(m_document, nullptr, this, nullptr);
}

const QString &VantrelTextView::text() const
{
    return m_document ? m_document->storage().string() : emptyText();
}

const EditorLineIndex &VantrelTextView::lineIndex() const
{
    return m_document ? m_document->lines() : emptyLineIndex();
}

QObject *VantrelTextView::shownBuffer() const
{
    return m_document;
}

quint64 VantrelTextView::generation() const
{
    return m_document ? quint64(m_document->generation()) : 0;
}

EditorLanguage VantrelTextView::language() const
{
    return m_document ? m_document->language() : EditorLanguage();
}

std::optional<EditorStructure> VantrelTextView::currentStructure() const
{
    if (!m_document || m_document->structureGeneration() != m_document->generation())
        return std::nullopt;
    return m_document->structure();
}

void VantrelTextView::applyStructure(const EditorStructure &structure)
{
    if (m_document)
        m_document->applyStructure(
            structure.symbols, structure.folds, structure.limited, m_document->generation());
}

void VantrelTextView::rememberState()
{
    if (m_rememberState)
        m_rememberState();
}

void VantrelTextView::showNotice(const QString &message)
{
    QApplication::beep();
    emit noticeShown(message);
}

void VantrelTextView::setOptions(const EditorEditingOptions &options)
{
    m_options = options;
    m_options.indentWidth = qBound(1, m_options.indentWidth, 8);
    relayout();
}

void VantrelTextView::setWraps(bool wraps)
{
    if (wraps == m_wraps)
        return;
    m_wraps = wraps;
    m_widestLine = 0;
    relayout();
}

// ---- Selections

void VantrelTextView::setSelections(const QList<TextRange> &ranges)
{
    applySelections(ranges, false);
}

void VantrelTextView::applySelections(QList<TextRange> ranges, bool scroll)
{
    if (!m_acceptingTypedText)
        endTypingGroup();
    QList<TextRange> normalized = normalizeSelections(ranges, text().size());
    if (normalized.isEmpty())
        return;
    // A selection that lands in a fold unfolds it.
    for (const TextRange &requested : std::as_const(ranges))
        m_folding->unfold(requested);
    const bool changed = normalized != m_selections;
    m_settingSelections = true;
    m_selectionAnchors.reset();
    m_selections = std::move(normalized);
    m_settingSelections = false;
    if (scroll)
        scrollSelectionToVisible();
    viewport()->update();
    rememberState();
    if (changed)
        emit selectionsChanged();
}

void VantrelTextView::selectAll()
{
    setSelections({TextRange {0, text().size()}});
}

// ---- Undo groups

bool VantrelTextView::canEdit() const
{
    return m_editable && m_document;
}

void VantrelTextView::endTypingGroup()
{
    m_typingExpiration->stop();
    if (!m_typingSelection)
        return;
    m_typingSelection.reset();
    m_typingExpected.clear();
    m_typingCount = 0;
    if (m_document) {
        m_document->undo().setActionName(QStringLiteral("Typing"));
        m_document->undo().endUndoGrouping();
    }
}

void VantrelTextView::beginOrContinueTypingGroup()
{
    if (m_typingSelection) {
        const bool continues = m_typingExpected == m_selections
            && m_typingGeneration == m_document->generation()
            && m_typingClock() - m_typingLastTime <= typingGroupTimeout
            && m_typingCount < maximumTypingCount;
        if (!continues)
            endTypingGroup();
    }
    if (m_typingSelection)
        return;
    m_document->undo().beginUndoGrouping();
    auto record = std::make_shared<EditorSelectionUndo>();
    record->before = m_selections;
    record->after = m_selections;
    m_document->applySelectionUndo(record);
    m_typingSelection = record;
    m_typingExpected = m_selections;
    m_typingCount = 0;
}

void VantrelTextView::afterKeystroke(bool coalesced)
{
    if (coalesced && m_typingSelection && m_document) {
        m_typingExpected = m_selections;
        m_typingSelection->after = m_selections;
        m_typingGeneration = m_document->generation();
        m_typingLastTime = m_typingClock();
        ++m_typingCount;
        m_typingExpiration->start();
    }
    m_acceptingTypedText = false;
}

// ---- Typing and composition

void VantrelTextView::insertText(const QString &input, TextRange replacementRange)
{
    if (!canEdit())
        return;
    const bool anySelected = std::any_of(m_selections.cbegin(), m_selections.cend(),
        [](const TextRange &range) { return !range.isEmpty(); });
    const bool wrapPossible
        = m_options.wrapSelections && anySelected && !wrapCloser(input).isEmpty();
    const bool coalescible = !hasMarkedText() && !m_compositionGroup && !m_pasting && !wrapPossible
        && !replacementRange.isFound() && graphemeCount(input) == 1 && !containsNewline(input);
    if (coalescible)
        beginOrContinueTypingGroup();
    else
        endTypingGroup();
    m_acceptingTypedText = coalescible;

    if (!hasMarkedText() && !m_compositionGroup && !replacementRange.isFound()) {
        if (m_selections.size() > 1
            || (!m_pasting && m_options.wrapSelections && !selectedRange().isEmpty()
                && !wrapCloser(input).isEmpty())) {
            insertAtSelections(input);
            afterKeystroke(coalescible);
            return;
        }
    }
    const TextRange target = replacementRange.isFound() ? replacementRange : selectedRange();
    performEdits({EditorChange {target, input, std::nullopt}},
        QList<TextRange> {TextRange {target.location + input.size(), 0}}, QStringLiteral("Typing"));
    if (!hasMarkedText())
        finishComposition();
    afterKeystroke(coalescible);
}

void VantrelTextView::setMarkedText(const QString &marked, qsizetype selectedOffset)
{
    if (!canEdit())
        return;
    endTypingGroup();
    if (!m_compositionGroup) {
        m_document->undo().beginUndoGrouping();
        m_compositionGroup = true;
        if (m_selections.size() >= 2) {
            m_compositionTargets = m_selections;
            auto record = std::make_shared<EditorSelectionUndo>();
            record->before = m_selections;
            record->after = m_selections;
            m_document->applySelectionUndo(record);
            m_compositionUndoSelection = record;
            setSelections({m_selections.first()});
        }
    }
    m_markedText = marked;
    m_markedCursor = qBound<qsizetype>(0, selectedOffset, marked.size());
    forgetLayoutAt(selectedRange().location);
    viewport()->update();
}

void VantrelTextView::unmarkText()
{
    if (hasMarkedText()) {
        const QString committed = m_markedText;
        m_markedText.clear();
        forgetLayoutAt(selectedRange().location);
        const TextRange target = selectedRange();
        if (canEdit()) {
            performEdits({EditorChange {target, committed, std::nullopt}},
                QList<TextRange> {TextRange {target.location + committed.size(), 0}},
                QStringLiteral("Typing"));
        }
    }
    finishComposition();
}

void VantrelTextView::finishComposition()
{
    if (!m_compositionGroup)
        return;
    if (m_compositionTargets && !m_compositionTargets->isEmpty() && m_document) {
        const QList<TextRange> targets = *m_compositionTargets;
        const TextRange first = targets.first();
        const qsizetype caret = selectedRange().location;
        if (first.location <= caret && caret <= text().size()) {
            const QString committed = text().mid(first.location, caret - first.location);
            const qsizetype shift = committed.size() - first.length;
            QList<EditorChange> changes;
            QList<TextRange> after {TextRange {caret, 0}};
            qsizetype growth = 0;
            for (qsizetype k = 1; k < targets.size(); ++k) {
                const TextRange target = targets.at(k);
                const qsizetype shifted = target.location + shift;
                changes.append(EditorChange {{shifted, target.length}, committed, std::nullopt});
                after.append(TextRange {shifted + growth + committed.size(), 0});
                growth += committed.size() - target.length;
            }
            if (!changes.isEmpty())
                performEdits(changes, after, QStringLiteral("Typing"));
            if (m_compositionUndoSelection)
                m_compositionUndoSelection->after = m_selections;
        }
    }
    m_compositionTargets.reset();
    m_compositionUndoSelection.reset();
    m_compositionGroup = false;
    if (m_document)
        m_document->undo().endUndoGrouping();
}

// ---- Batch edits

bool VantrelTextView::performEdits(const QList<EditorChange> &input,
    std::optional<QList<TextRange>> after, const QString &actionName)
{
    if (!m_acceptingTypedText)
        endTypingGroup();
    if (!canEdit() || hasMarkedText() || input.isEmpty())
        return false;
    QList<EditorChange> changes = input;
    std::stable_sort(
        changes.begin(), changes.end(), [](const EditorChange &a, const EditorChange &b) {
            return a.range.location < b.range.location;
        });
    const qsizetype length = text().size();
    qsizetype previousEnd = 0;
    for (const EditorChange &change : std::as_const(changes)) {
        if (!change.range.isWithin(length) || change.range.location < previousEnd) {
            QApplication::beep();
            return false;
        }
        previousEnd = change.range.end();
    }
    if (!after) {
        after.emplace();
        for (const TextRange &selection : std::as_const(m_selections))
            after->append(mapSelection(selection, changes));
    }
    const QList<TextRange> before = m_selections;
    m_performingBatch = true;
    const bool applied = m_document->applyReplacements(changes, before, *after, actionName);
    if (!applied) {
        m_performingBatch = false;
        QApplication::beep();
        return false;
    }
    applySelections(std::move(*after), false);
    m_performingBatch = false;
    scrollSelectionToVisible();
    return true;
}

bool VantrelTextView::replaceSelections(
    const QStringList &texts, const QString &actionName, bool keepInner)
{
    if (texts.size() != m_selections.size())
        return false;
    QList<EditorChange> changes;
    QList<TextRange> after;
    qsizetype delta = 0;
    for (qsizetype k = 0; k < m_selections.size(); ++k) {
        const TextRange selection = m_selections.at(k);
        const QString &replacement = texts.at(k);
        changes.append(EditorChange {selection, replacement, std::nullopt});
        after.append(keepInner ? TextRange {selection.location + delta + 1, selection.length}
                               : TextRange {selection.location + delta + replacement.size(), 0});
        delta += replacement.size() - selection.length;
    }
    return performEdits(changes, after, actionName);
}

QStringList VantrelTextView::textForEachSelection(const QString &text) const
{
    return QStringList(m_selections.size(), text);
}

void VantrelTextView::insertAtSelections(const QString &input)
{
    const QString closer = wrapCloser(input);
    const bool wrap = m_options.wrapSelections && !closer.isEmpty()
        && std::none_of(m_selections.cbegin(), m_selections.cend(),
            [](const TextRange &range) { return range.isEmpty(); });
    if (!wrap) {
        replaceSelections(textForEachSelection(input), QStringLiteral("Typing"));
        return;
    }
    QStringList wrapped;
    for (const TextRange &selection : std::as_const(m_selections))
        wrapped.append(input + text().mid(selection.location, selection.length) + closer);
    replaceSelections(wrapped, QStringLiteral("Wrap Selection"), true);
}

void VantrelTextView::deleteAtSelections(bool backward)
{
    const qsizetype length = text().size();
    QList<TextRange> ranges;
    for (const TextRange &selection : std::as_const(m_selections)) {
        if (!selection.isEmpty()) {
            ranges.append(selection);
        } else if (backward) {
            const qsizetype start = previousCharacter(selection.location);
            ranges.append(TextRange {start, selection.location - start});
        } else {
            const qsizetype end = selection.location < length ? nextCharacter(selection.location)
                                                              : selection.location;
            ranges.append(TextRange {selection.location, end - selection.location});
        }
    }
    ranges = normalizeSelections(ranges, length);
    // Carets at the edges of the text alone delete nothing: no empty step.
    if (std::all_of(ranges.cbegin(), ranges.cend(), [](const TextRange &r) { return r.isEmpty(); }))
        return;
    QList<EditorChange> changes;
    QList<TextRange> after;
    qsizetype removed = 0;
    for (const TextRange &range : std::as_const(ranges)) {
        changes.append(EditorChange {range, QString(), std::nullopt});
        after.append(TextRange {range.location - removed, 0});
        removed += range.length;
    }
    performEdits(changes, after, QStringLiteral("Delete"));
}

void VantrelTextView::replaceText(TextRange range, const QString &replacement,
    std::optional<TextRange> selection, const QString &actionName)
{
    endTypingGroup();
    if (!canEdit())
        return;
    const TextRange after = selection.value_or(TextRange {range.location + replacement.size(), 0});
    performEdits(
        {EditorChange {range, replacement, std::nullopt}}, QList<TextRange> {after}, actionName);
}

// ---- Commands

void VantrelTextView::cancelOperation()
{
    if (m_selections.size() > 1)
        setSelections({m_selections.first()});
}

void VantrelTextView::deleteBackward()
{
    endTypingGroup();
    if (!canEdit() || hasMarkedText())
        return;
    deleteAtSelections(true);
}

void VantrelTextView::deleteForward()
{
    endTypingGroup();
    if (!canEdit() || hasMarkedText())
        return;
    deleteAtSelections(false);
}

void VantrelTextView::doCommand(EditorCommand command, bool modifySelection)
{
    endTypingGroup();
    if (hasMarkedText())
        return;
    std::optional<EditorCommand> deletionMove;
    switch (command) {
    case EditorCommand::deleteWordBackward:
        deletionMove = EditorCommand::moveWordLeft;
        break;
    case EditorCommand::deleteWordForward:
        deletionMove = EditorCommand::moveWordRight;
        break;
    case EditorCommand::deleteToBeginningOfLine:
        deletionMove = EditorCommand::moveToBeginningOfLine;
        break;
    case EditorCommand::deleteToEndOfLine:
        deletionMove = EditorCommand::moveToEndOfLine;
        break;
    default:
        break;
    }
    if (deletionMove) {
        if (!canEdit())
            return;
        moveSelections(*deletionMove, true);
        if (std::any_of(m_selections.cbegin(), m_selections.cend(),
                [](const TextRange &range) { return !range.isEmpty(); }))
            replaceSelections(textForEachSelection(QString()), QStringLiteral("Delete"));
        return;
    }
    moveSelections(command, modifySelection);
}

bool VantrelTextView::moveSelections(EditorCommand command, bool modify)
{
    const bool backward = command == EditorCommand::moveLeft || command == EditorCommand::moveUp
        || command == EditorCommand::moveWordLeft || command == EditorCommand::moveToBeginningOfLine
        || command == EditorCommand::moveToBeginningOfDocument || command == EditorCommand::pageUp;
    QList<qsizetype> anchors;
    if (m_selectionAnchors && m_selectionAnchors->size() == m_selections.size()) {
        anchors = *m_selectionAnchors;
    } else {
        for (const TextRange &selection : std::as_const(m_selections))
            anchors.append(selection.location);
    }
    const bool several = m_selections.size() > 1;
    QList<TextRange> moved;
    qsizetype primaryHead = 0;
    for (qsizetype k = 0; k < m_selections.size(); ++k) {
        const TextRange selection = m_selections.at(k);
        const qsizetype anchor = anchors.at(k);
        qsizetype head = modify
            ? (anchor == selection.location ? selection.end() : selection.location)
            : (backward ? selection.location : selection.end());
        const bool collapses = !modify && !selection.isEmpty()
            && (command == EditorCommand::moveLeft || command == EditorCommand::moveRight);
        if (!collapses)
            head = movedHead(command, head, several);
        moved.append(
            modify ? TextRange {qMin(anchor, head), qAbs(head - anchor)} : TextRange {head, 0});
        if (k == 0)
            primaryHead = head;
    }
    applySelections(moved, false);
    if (modify && m_selections.size() == moved.size())
        m_selectionAnchors = anchors;
    scrollRangeToVisible(TextRange {primaryHead, 0});
    return true;
}

qsizetype VantrelTextView::movedHead(EditorCommand command, qsizetype head, bool several) const
{
    const EditorLineIndex &lines = lineIndex();
    const qsizetype length = text().size();
    switch (command) {
    case EditorCommand::moveLeft:
        return previousCharacter(head);
    case EditorCommand::moveRight:
        return nextCharacter(head);
    case EditorCommand::moveWordLeft:
        return head < 1 ? 0 : identifierRange(head - 1, text()).location;
    case EditorCommand::moveWordRight:
        return head >= length ? length : identifierRange(head + 1, text()).end();
    case EditorCommand::moveToBeginningOfLine:
        return lines.starts.at(lines.line(head));
    case EditorCommand::moveToEndOfLine:
        return lineContentEnd(lines.line(head));
    case EditorCommand::moveUp:
    case EditorCommand::moveDown: {
        const int rows = command == EditorCommand::moveUp ? -1 : 1;
        if (!several)
            return verticalTarget(head, rows);
        // Several carets move by text lines, keeping their column in units.
        const qsizetype line = lines.line(head);
        const qsizetype target = qBound<qsizetype>(0, line + rows, lines.count() - 1);
        const qsizetype column = head - lines.starts.at(line);
        const qsizetype offset = qMin(lines.starts.at(target) + column, lineContentEnd(target));
        return offset < length ? composedCharacterRange(text(), offset).location : offset;
    }
    case EditorCommand::moveToBeginningOfDocument:
        return 0;
    case EditorCommand::moveToEndOfDocument:
        return length;
    case EditorCommand::pageUp:
    case EditorCommand::pageDown: {
        const int rows = qMax(1, int(viewport()->height() / m_lineSpacing) - 1);
        return verticalTarget(head, command == EditorCommand::pageUp ? -rows : rows);
    }
    default:
        return head;
    }
}

qsizetype VantrelTextView::lineContentEnd(qsizetype line) const
{
    const qsizetype start = lineIndex().starts.at(line);
    const qsizetype end = lineEnd(line);
    return widenToComposedCharacters(QStringView(text()).mid(start, nextLineStart(line) - start),
               TextRange {0, end - start})
               .end()
        + start;
}

qsizetype VantrelTextView::lineEnd(qsizetype line) const
{
    const QString &string = text();
    const qsizetype start = lineIndex().starts.at(line);
    qsizetype end = nextLineStart(line);
    while (end > start && isLineTerminatorUnit(string.at(end - 1)))
        --end;
    return end;
}

qsizetype VantrelTextView::nextLineStart(qsizetype line) const
{
    const EditorLineIndex &lines = lineIndex();
    return line + 1 < lines.count() ? lines.starts.at(line + 1) : text().size();
}

qsizetype VantrelTextView::previousCharacter(qsizetype offset) const
{
    if (offset <= 0)
        return 0;
    const qsizetype line = lineIndex().line(offset - 1);
    const qsizetype start = lineIndex().starts.at(line);
    const QStringView window = QStringView(text()).mid(start, nextLineStart(line) - start);
    return start + composedCharacterRange(window, offset - 1 - start).location;
}

qsizetype VantrelTextView::nextCharacter(qsizetype offset) const
{
    const qsizetype length = text().size();
    if (offset >= length)
        return length;
    const qsizetype line = lineIndex().line(offset);
    const qsizetype start = lineIndex().starts.at(line);
    const QStringView window = QStringView(text()).mid(start, nextLineStart(line) - start);
    return start + composedCharacterRange(window, offset - start).end();
}

qsizetype VantrelTextView::wordBoundary(qsizetype offset, bool forward) const
{
    const QString &string = text();
    qsizetype position = offset;
    if (forward) {
        while (position < string.size() && !isIdentifierUnit(string.at(position)))
            ++position;
        while (position < string.size() && isIdentifierUnit(string.at(position)))
            ++position;
    } else {
        while (position > 0 && !isIdentifierUnit(string.at(position - 1)))
            --position;
        while (position > 0 && isIdentifierUnit(string.at(position - 1)))
            --position;
    }
    return position;
}

qsizetype VantrelTextView::verticalTarget(qsizetype offset, int rows) const
{
    TextBlock block = blockForOffset(offset);
    QTextLayout *layout = layoutFor(block);
    const qsizetype position = qMin(offset, block.end) - block.start;
    QTextLine textLine = layout->lineForTextPosition(int(position));
    const qreal x = textLine.isValid() ? textLine.cursorToX(int(position)) : 0;
    int visual = textLine.isValid() ? textLine.lineNumber() : 0;
    for (int step = 0; step < qAbs(rows); ++step) {
        if (rows < 0) {
            if (visual > 0) {
                --visual;
            } else if (const std::optional<TextBlock> previous = previousBlock(block)) {
                block = *previous;
                layout = layoutFor(block);
                visual = layout->lineCount() - 1;
            } else {
                return 0;
            }
        } else {
            if (visual + 1 < layout->lineCount()) {
                ++visual;
            } else if (const std::optional<TextBlock> next = nextBlock(block, false)) {
                block = *next;
                layout = layoutFor(block);
                visual = 0;
            } else {
                return text().size();
            }
        }
    }
    const QTextLine target = layout->lineAt(qMax(visual, 0));
    if (!target.isValid())
        return block.start;
    return qMin(block.start + target.xToCursor(x), block.end);
}

void VantrelTextView::undo()
{
    revertStep(true);
}

void VantrelTextView::redo()
{
    revertStep(false);
}

void VantrelTextView::revertStep(bool undoing)
{
    endSnippet();
    endTypingGroup();
    if (!canEdit())
        return;
    if (hasMarkedText())
        unmarkText();
    finishComposition();
    m_document->lastUndoSelection.reset();
    m_document->lastUndoSelections.reset();
    m_performingBatch = true;
    if (undoing)
        m_document->undo().undo();
    else
        m_document->undo().redo();
    restoreUndoSelections();
    m_performingBatch = false;
    emit textChanged();
}

bool VantrelTextView::canUndo() const
{
    return canEdit() && !hasMarkedText() && m_document->undo().canUndo();
}

bool VantrelTextView::canRedo() const
{
    return canEdit() && !hasMarkedText() && m_document->undo().canRedo();
}

void VantrelTextView::restoreUndoSelections()
{
    QList<TextRange> source;
    if (m_document->lastUndoSelections) {
        if (m_document->lastUndoSelections->isEmpty())
            return;
        source = *m_document->lastUndoSelections;
    } else if (m_document->lastUndoSelection) {
        source = {*m_document->lastUndoSelection};
    } else {
        source = {selectedRange()};
    }
    const qsizetype length = text().size();
    for (TextRange &range : source) {
        const qsizetype location = qMin(range.location, length);
        range
            = TextRange {location, qMin(qMax<qsizetype>(length - range.location, 0), range.length)};
    }
    applySelections(source, true);
}

// ---- Clipboard

QString VantrelTextView::documentLineEnding() const
{
    return lineEndingString(detectLineEnding(text()));
}

void VantrelTextView::copy()
{
    endTypingGroup();
    if (!m_document)
        return;
    if (m_selections.size() == 1) {
        if (!selectedRange().isEmpty())
            QApplication::clipboard()->setText(
                text().mid(selectedRange().location, selectedRange().length));
        return;
    }
    QList<QString> texts;
    for (const TextRange &selection : std::as_const(m_selections))
        texts.append(text().mid(selection.location, selection.length));
    auto *data = new QMimeData;
    data->setText(QStringList(texts).join(documentLineEnding()));
    data->setData(selectionsMimeType(), encodeJsonDocument(texts));
    QApplication::clipboard()->setMimeData(data);
}

void VantrelTextView::cut()
{
    endTypingGroup();
    if (!canEdit())
        return;
    if (m_selections.size() == 1 && selectedRange().isEmpty())
        return;
    copy();
    replaceSelections(textForEachSelection(QString()), QStringLiteral("Cut"));
}

void VantrelTextView::paste()
{
    endTypingGroup();
    if (!canEdit())
        return;
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    // Text from outside never brings an unpaired surrogate into the buffer.
    const QString plain = replacingUnpairedSurrogates(data->text());
    if (m_selections.size() == 1) {
        m_pasting = true;
        replaceSelections(textForEachSelection(plain), QStringLiteral("Paste"));
        m_pasting = false;
        return;
    }
    QStringList texts = textForEachSelection(plain);
    if (data->hasFormat(selectionsMimeType())) {
        try {
            const auto pieces
                = decodeJsonDocument<QList<QString>>(data->data(selectionsMimeType()));
            if (pieces.size() == m_selections.size()) {
                texts.clear();
                for (const QString &piece : pieces)
                    texts.append(replacingUnpairedSurrogates(piece));
            }
        } catch (const JsonError &) {
            // Undecodable selection data: every selection gets the plain text.
        }
    }
    replaceSelections(texts, QStringLiteral("Paste"));
}

// ---- Return and indentation

QString VantrelTextView::newlineContinuation(
    TextRange selection, bool *endsList, qsizetype *lineStart) const
{
    const QString &string = text();
    const EditorLineIndex &lines = lineIndex();
    *lineStart = lines.starts.at(lines.line(selection.location));
    *endsList = false;
    const QStringView prefix = QStringView(string).mid(*lineStart, selection.location - *lineStart);
    QString indentation;
    if (m_options.automaticIndent) {
        qsizetype count = 0;
        while (count < prefix.size() && (prefix.at(count) == u' ' || prefix.at(count) == u'\t'))
            ++count;
        indentation = prefix.first(count).toString();
    }
    if (!m_options.automaticIndent)
        return indentation;
    const EditorLanguage shownLanguage = language();
    if (shownLanguage == EditorLanguage::markdown) {
        std::optional<IcuRegexMatch> match;
        try {
            match = listContinuationPattern().firstMatch(prefix);
        } catch (const IcuRegexError &) {
            match.reset();
        }
        if (!match || match->range().location != 0)
            return indentation;
        if (match->range().length == prefix.size()) {
            *endsList = true;
            return {};
        }
        const TextRange marker = match->group(2);
        const bool hasBox = match->group(3).isFound();
        const QStringView digits
            = prefix.mid(marker.location, qMax<qsizetype>(marker.length - 2, 0));
        bool numeric = false;
        const qlonglong number = digits.isEmpty() ? 0 : digits.toLongLong(&numeric);
        if (numeric && number != std::numeric_limits<qlonglong>::max()) {
            return indentation + QString::number(number + 1) + QStringLiteral(". ")
                + (hasBox ? QStringLiteral("[ ] ") : QString());
        }
        QString continuation = prefix.mid(0, match->range().length).toString();
        continuation.replace(QStringLiteral("[x]"), QStringLiteral("[ ]"));
        continuation.replace(QStringLiteral("[X]"), QStringLiteral("[ ]"));
        return continuation;
    }
    if (shownLanguage == EditorLanguage::plain)
        return indentation;
    qsizetype end = prefix.size();
    while (end > 0 && (prefix.at(end - 1) == u' ' || prefix.at(end - 1) == u'\t'))
        --end;
    const QChar last = end > 0 ? prefix.at(end - 1) : QChar();
    if (last == u'{' || (shownLanguage == EditorLanguage::python && last == u':')) {
        const QString unit = m_options.useTabs ? QStringLiteral("\t")
                                               : QString(qBound(1, m_options.indentWidth, 8), u' ');
        return indentation + unit;
    }
    return indentation;
}

void VantrelTextView::insertNewline()
{
    endTypingGroup();
    if (hasMarkedText()) {
        unmarkText();
        return;
    }
    if (!canEdit())
        return;
    const QString lineEnding = documentLineEnding();
    QList<EditorChange> changes;
    QList<TextRange> after;
    qsizetype delta = 0;
    for (const TextRange &selection : std::as_const(m_selections)) {
        bool endsList = false;
        qsizetype lineStart = 0;
        const QString continuation = newlineContinuation(selection, &endsList, &lineStart);
        EditorChange change = endsList
            ? EditorChange {{lineStart, selection.end() - lineStart}, lineEnding, std::nullopt}
            : EditorChange {selection, lineEnding + continuation, std::nullopt};
        after.append(TextRange {change.range.location + delta + change.text.size(), 0});
        delta += change.text.size() - change.range.length;
        changes.append(std::move(change));
    }
    performEdits(changes, after, QStringLiteral("New Line"));
}

void VantrelTextView::insertTab()
{
    endTypingGroup();
    if (!canEdit() || hasMarkedText())
        return;
    if (std::any_of(m_selections.cbegin(), m_selections.cend(),
            [](const TextRange &range) { return !range.isEmpty(); })) {
        shiftLines(false);
        return;
    }
    const int width = qBound(1, m_options.indentWidth, 8);
    const EditorLineIndex &lines = lineIndex();
    QStringList texts;
    for (const TextRange &selection : std::as_const(m_selections)) {
        if (m_options.useTabs) {
            texts.append(QStringLiteral("\t"));
            continue;
        }
        const qsizetype start = lines.starts.at(lines.line(selection.location));
        const QStringView prefix = QStringView(text()).mid(start, selection.location - start);
        qsizetype column = 0;
        forEachGrapheme(prefix, [&](TextRange character) {
            if (prefix.at(character.location) == u'\t')
                column = (column / width + 1) * width;
            else
                ++column;
            return true;
        });
        texts.append(QString(width - column % width, u' '));
    }
    replaceSelections(texts, QStringLiteral("Indent"));
}

void VantrelTextView::insertBacktab()
{
    endTypingGroup();
    if (!canEdit() || hasMarkedText())
        return;
    shiftLines(true);
}

void VantrelTextView::shiftLines(bool outdent)
{
    const EditorLineIndex &lines = lineIndex();
    const QString &string = text();
    const QString unit = m_options.useTabs ? QStringLiteral("\t")
                                           : QString(qBound(1, m_options.indentWidth, 8), u' ');
    QList<EditorChange> changes;
    QSet<qsizetype> insertionPoints;
    for (qsizetype line : selectedLineIndexes(m_selections, lines.starts)) {
        const qsizetype start = lines.starts.at(line);
        if (!outdent) {
            changes.append(EditorChange {{start, 0}, unit, std::nullopt});
            insertionPoints.insert(start);
            continue;
        }
        qsizetype remove = 0;
        if (start < string.size() && string.at(start) == u'\t') {
            remove = 1;
        } else {
            while (remove < m_options.indentWidth && start + remove < string.size()
                && string.at(start + remove) == u' ')
                ++remove;
        }
        if (remove > 0)
            changes.append(EditorChange {{start, remove}, QString(), std::nullopt});
    }
    if (changes.isEmpty())
        return;
    QList<TextRange> after;
    for (const TextRange &selection : std::as_const(m_selections)) {
        TextRange mapped = mapSelection(selection, changes);
        // Whole selected lines stay selected together with their new indentation.
        if (!selection.isEmpty() && insertionPoints.contains(selection.location)) {
            mapped.location -= unit.size();
            mapped.length += unit.size();
        }
        after.append(mapped);
    }
    performEdits(changes, after, outdent ? QStringLiteral("Outdent") : QStringLiteral("Indent"));
}

void VantrelTextView::toggleWrapping()
{
    if (auto *pane = qobject_cast<NativeEditorPane *>(parentWidget()))
        pane->toggleWrapping();
}

void VantrelTextView::toggleLineNumbers()
{
    if (auto *pane = qobject_cast<NativeEditorPane *>(parentWidget()))
        pane->toggleLineNumbers();
}

void VantrelTextView::convertLineEndings(const QString &title)
{
    int code = -1;
    if (title == u"LF")
        code = 0;
    else if (title == u"CRLF")
        code = 1;
    else if (title == u"CR")
        code = 2;
    if (code < 0)
        return;
    QString converted = text();
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    converted.replace(u'\r', u'\n');
    if (code != 0)
        converted.replace(QStringLiteral("\n"), lineEndingString(code));
    replaceText(TextRange {0, text().size()}, converted, std::nullopt,
        QStringLiteral("Convert Line Endings"));
}

// ---- Menu commands

bool VantrelTextView::respondsToCommand(const QByteArray &selector) const
{
    static const QSet<QByteArray> commands {"undo:", "redo:", "cut:", "copy:", "paste:",
        "selectAll:", "convertLineEndings:", "performFindPanelAction:"};
    return commands.contains(selector);
}

bool VantrelTextView::validateCommand(const QByteArray &selector, const QAction *sender) const
{
    if (!m_document)
        return false;
    // The Find items are served by the pane's find bar.
    if (selector == "performFindPanelAction:") {
        const auto *pane = qobject_cast<const NativeEditorPane *>(parentWidget());
        return pane && pane->findBar()->validateCommand(selector, sender);
    }
    // Undo ends the typing in progress first, so an open typing group is
    // something to undo.
    if (selector == "undo:")
        return canUndo() || (typingGroupOpen() && canRunEditingCommand());
    if (selector == "redo:")
        return canRedo();
    if (selector == "copy:")
        return !hasMarkedText();
    return canRunEditingCommand();
}

void VantrelTextView::performCommand(const QByteArray &selector, QAction *sender)
{
    if (selector == "undo:")
        undo();
    else if (selector == "redo:")
        redo();
    else if (selector == "cut:")
        cut();
    else if (selector == "copy:")
        copy();
    else if (selector == "paste:")
        paste();
    else if (selector == "selectAll:")
        selectAll();
    else if (selector == "convertLineEndings:" && sender)
        convertLineEndings(sender->text());
    else if (selector == "performFindPanelAction:") {
        if (auto *pane = qobject_cast<NativeEditorPane *>(parentWidget()))
            pane->findBar()->performCommand(selector, sender);
    }
}

void VantrelTextView::setFindHighlight(const QString &pattern, Qt::CaseSensitivity sensitivity)
{
    if (pattern == m_findPattern && sensitivity == m_findSensitivity)
        return;
    m_findPattern = pattern;
    m_findSensitivity = sensitivity;
    viewport()->update();
}

// ---- Edits from the storage

void VantrelTextView::textWillChange(TextRange range, qsizetype newLength)
{
    const QList<TextRange> folds = m_folding->foldedRanges();
    m_folding->adjustFoldsForEdit(range.location, range.length, newLength);
    if (m_folding->foldedRanges() != folds)
        m_foldsChangedByEdit = true;
    if (!m_performingBatch) {
        // Someone else edits the text: the selections follow the edit.
        const QList<EditorChange> batch {
            EditorChange {range, QString(newLength, QChar(u' ')), std::nullopt}};
        // Several selections collapse to the first one.
        m_selections = {mapSelection(m_selections.first(), batch)};
        m_selectionAnchors.reset();
    }
}

void VantrelTextView::textEdited(TextRange editedRange, qsizetype changeInLength)
{
    const EditorLineIndex &lines = lineIndex();
    const qsizetype oldCount = m_heights.count();
    const qsizetype newCount = lines.count();
    const qsizetype first = lines.line(editedRange.location);
    const qsizetype lastNew = lines.line(editedRange.end());
    const qsizetype lastOld = lastNew - (newCount - oldCount);
    if (m_foldsChangedByEdit || lastOld < first - 1 || lastOld >= oldCount) {
        m_foldsChangedByEdit = false;
        forgetLayouts();
        rebuildHeights();
    } else {
        const qsizetype shift = newCount - oldCount;
        // An edit inside one long line moves the starts of the pieces after
        // it: only the piece typed in is laid out anew, and nothing moves
        // that lies before it.
        std::optional<std::pair<qsizetype, bool>> edited; // first piece redone, count changed
        if (shift == 0 && first == lastNew && m_longLines.contains(first) && isPieced(first))
            edited = followEdit(first, editedRange, changeInLength);
        QHash<quint64, CachedLayout> kept;
        m_cachedUnits = 0;
        for (auto it = m_layouts.begin(); it != m_layouts.end(); ++it) {
            const qsizetype line = keyLine(it.key());
            const qsizetype piece = keyPiece(it.key());
            std::optional<quint64> key;
            if (line < first
                || (line == first && edited
                    && (piece < edited->first || (piece > edited->first && !edited->second))))
                key = it.key();
            else if (line > lastOld)
                key = blockKey(line + shift, piece);
            if (key) {
                m_cachedUnits += it->units;
                kept.insert(*key, std::move(it.value()));
            }
        }
        m_layouts = std::move(kept);
        QHash<qsizetype, LongLine> keptLines;
        for (auto it = m_longLines.begin(); it != m_longLines.end(); ++it) {
            if (it.key() < first || (it.key() == first && edited))
                keptLines.insert(it.key(), std::move(it.value()));
            else if (it.key() > lastOld)
                keptLines.insert(it.key() + shift, std::move(it.value()));
        }
        m_longLines = std::move(keptLines);
        if (shift == 0) {
            for (qsizetype line = first; line <= lastNew; ++line)
                m_heights.setHeight(line, isLineHidden(line) ? 0 : estimatedHeight(line));
        } else {
            QList<double> heights;
            heights.reserve(newCount);
            for (qsizetype line = 0; line < first; ++line)
                heights.append(m_heights.height(line));
            for (qsizetype line = first; line <= lastNew; ++line)
                heights.append(isLineHidden(line) ? 0 : estimatedHeight(line));
            for (qsizetype line = lastOld + 1; line < oldCount; ++line)
                heights.append(m_heights.height(line));
            m_heights.reset(heights);
        }
    }
    if (!m_performingBatch) {
        m_selections = normalizeSelections(m_selections, text().size());
        if (m_selections.isEmpty())
            m_selections = {TextRange {}};
    }
    layoutChanged();
    emit textChanged();
}

// ---- Layout

void VantrelTextView::updateFontMetrics()
{
    const QFontMetricsF metrics(m_font);
    m_lineSpacing = std::ceil(metrics.lineSpacing());
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('M'));
}

double VantrelTextView::wrapWidth(qsizetype length) const
{
    if (m_wraps || length > longLineLimit)
        return qMax(double(viewport()->width()) - 2 * m_inset, m_charWidth * 8);
    return std::numeric_limits<int>::max() / 4.0;
}

bool VantrelTextView::wrapsLength(qsizetype length) const
{
    return m_wraps || length > longLineLimit;
}

double VantrelTextView::estimatedRowsHeight(qsizetype length) const
{
    const double rows = std::ceil(double(length) * m_charWidth / wrapWidth(length));
    return qMax(1.0, rows) * m_lineSpacing;
}

bool VantrelTextView::isPieced(qsizetype line) const
{
    const qsizetype length = lineEnd(line) - lineIndex().starts.at(line);
    return wrapsLength(length) && EditorLineSegments::isPieced(length);
}

double VantrelTextView::estimatedPieceHeight(qsizetype units, qsizetype lineLength) const
{
    return qMax(1.0, std::ceil(double(units) * m_charWidth / wrapWidth(lineLength)))
        * m_lineSpacing;
}

VantrelTextView::LongLine &VantrelTextView::longLine(qsizetype line) const
{
    auto found = m_longLines.find(line);
    if (found != m_longLines.end())
        return *found;
    const qsizetype lineStart = lineIndex().starts.at(line);
    const qsizetype length = lineEnd(line) - lineStart;
    LongLine made;
    made.starts = EditorLineSegments::split(QStringView(text()).mid(lineStart, length), 0, length);
    QList<double> heights;
    heights.reserve(made.starts.size());
    for (qsizetype piece = 0; piece < made.starts.size(); ++piece)
        heights.append(
            estimatedPieceHeight(made.pieceEnd(piece, length) - made.starts.at(piece), length));
    made.heights.reset(heights);
    return *m_longLines.insert(line, std::move(made));
}

qsizetype VantrelTextView::LongLine::pieceAt(qsizetype position) const
{
    const auto after = std::upper_bound(starts.cbegin(), starts.cend(), position);
    return qMax<qsizetype>(after - starts.cbegin(), 1) - 1;
}

// Moves the piece starts of a long line through an edit inside it; answers
// the first piece whose text changed and whether the pieces were renumbered
// (merged by a deletion or split by growth), which invalidates those after it.
std::pair<qsizetype, bool> VantrelTextView::followEdit(
    qsizetype line, TextRange editedRange, qsizetype changeInLength)
{
    LongLine &pieces = m_longLines[line];
    const qsizetype lineStart = lineIndex().starts.at(line);
    const qsizetype length = lineEnd(line) - lineStart;
    const qsizetype location = editedRange.location - lineStart;
    const qsizetype removedEnd = location + editedRange.length - changeInLength;
    QList<qsizetype> &starts = pieces.starts;
    const qsizetype edited = pieces.pieceAt(location);
    const qsizetype before = starts.size();
    // Pieces that began inside the replaced text join the edited one.
    qsizetype next = edited + 1;
    while (next < starts.size() && starts.at(next) < removedEnd)
        starts.removeAt(next);
    for (qsizetype piece = next; piece < starts.size(); ++piece)
        starts[piece] += changeInLength;
    while (
        next < starts.size() && (starts.at(next) <= starts.at(edited) || starts.at(next) >= length))
        starts.removeAt(next);
    const qsizetype end = pieces.pieceEnd(edited, length);
    if (end - starts.at(edited) > 2 * EditorLineSegments::pieceUnits) {
        const QList<qsizetype> split = EditorLineSegments::split(
            QStringView(text()).mid(lineStart, length), starts.at(edited), end);
        starts.remove(edited, 1);
        for (qsizetype k = 0; k < split.size(); ++k)
            starts.insert(edited + k, split.at(k));
    }
    const bool renumbered = starts.size() != before;
    QList<double> heights;
    heights.reserve(starts.size());
    for (qsizetype piece = 0; piece < starts.size(); ++piece) {
        const bool same = piece < edited || (!renumbered && piece > edited);
        heights.append(same
                ? pieces.heights.height(piece)
                : estimatedPieceHeight(pieces.pieceEnd(piece, length) - starts.at(piece), length));
    }
    pieces.heights.reset(heights);
    return {edited, renumbered};
}

double VantrelTextView::estimatedHeight(qsizetype line) const
{
    if (isPieced(line))
        return longLine(line).heights.total();
    const auto cached = m_layouts.constFind(blockKey(line, 0));
    if (cached != m_layouts.cend())
        return qMax(1, cached->layout->lineCount()) * m_lineSpacing;
    return estimatedRowsHeight(lineEnd(line) - lineIndex().starts.at(line));
}

bool VantrelTextView::isLineHidden(qsizetype line) const
{
    return !m_folding->foldedRanges().isEmpty() && m_folding->isFolded(lineIndex().starts.at(line));
}

void VantrelTextView::rebuildHeights()
{
    m_longLines.clear();
    const EditorLineIndex &lines = lineIndex();
    const QList<TextRange> &folds = m_folding->foldedRanges();
    QList<double> heights;
    heights.reserve(lines.count());
    qsizetype fold = 0;
    for (qsizetype line = 0; line < lines.count(); ++line) {
        const qsizetype start = lines.starts.at(line);
        while (fold < folds.size() && folds.at(fold).end() <= start)
            ++fold;
        const bool hidden = fold < folds.size() && folds.at(fold).contains(start);
        heights.append(hidden ? 0 : estimatedHeight(line));
    }
    m_heights.reset(heights);
}

void VantrelTextView::forgetLayouts()
{
    m_layouts.clear();
    m_cachedUnits = 0;
}

void VantrelTextView::forgetLayoutAt(qsizetype offset)
{
    if (!m_document)
        return;
    const TextBlock block = blockForOffset(offset);
    const auto found = m_layouts.find(blockKey(block.line, block.piece));
    if (found == m_layouts.end())
        return;
    m_cachedUnits -= found->units;
    m_layouts.erase(found);
}

VantrelTextView::TextBlock VantrelTextView::block(qsizetype line, qsizetype piece) const
{
    TextBlock block;
    block.line = line;
    block.piece = piece;
    const qsizetype lineStart = lineIndex().starts.at(line);
    block.top = m_heights.top(line);
    block.height = m_heights.height(line);
    if (!isPieced(line)) {
        block.start = lineStart;
        block.end = lineEnd(line);
        return block;
    }
    const LongLine &pieces = longLine(line);
    const qsizetype length = lineEnd(line) - lineStart;
    block.start = lineStart + pieces.starts.at(piece);
    block.end = lineStart + pieces.pieceEnd(piece, length);
    block.last = piece + 1 >= pieces.starts.size();
    if (block.height > 0) {
        block.top += pieces.heights.top(piece);
        block.height = pieces.heights.height(piece);
    }
    return block;
}

VantrelTextView::TextBlock VantrelTextView::blockAt(double documentY) const
{
    qsizetype line = m_heights.lineAt(qMax(documentY, 0.0));
    while (line > 0 && m_heights.height(line) == 0)
        --line;
    if (m_heights.height(line) == 0 || !isPieced(line))
        return block(line, 0);
    return block(line, longLine(line).heights.lineAt(documentY - m_heights.top(line)));
}

VantrelTextView::TextBlock VantrelTextView::blockForOffset(qsizetype offset) const
{
    const qsizetype line = lineForOffset(offset);
    if (!isPieced(line))
        return block(line, 0);
    return block(line, longLine(line).pieceAt(offset - lineIndex().starts.at(line)));
}

std::optional<VantrelTextView::TextBlock> VantrelTextView::nextBlock(
    const TextBlock &current, bool skipHidden) const
{
    if (!current.last && !(skipHidden && current.height == 0))
        return block(current.line, current.piece + 1);
    if (current.line + 1 >= m_heights.count())
        return std::nullopt;
    return block(current.line + 1, 0);
}

std::optional<VantrelTextView::TextBlock> VantrelTextView::previousBlock(
    const TextBlock &current) const
{
    if (current.piece > 0)
        return block(current.line, current.piece - 1);
    if (current.line == 0)
        return std::nullopt;
    const qsizetype line = current.line - 1;
    return block(line, isPieced(line) ? longLine(line).starts.size() - 1 : 0);
}

QTextLayout *VantrelTextView::layoutFor(const TextBlock &block) const
{
    const quint64 key = blockKey(block.line, block.piece);
    const auto found = m_layouts.find(key);
    if (found != m_layouts.end())
        return found->layout.get();
    if (m_layouts.size() > 4096 || m_cachedUnits > cachedUnitLimit)
        forgetLayoutsNow();

    const qsizetype lineLength = lineEnd(block.line) - lineIndex().starts.at(block.line);
    const qsizetype start = block.start;
    const qsizetype end = block.end;
    auto layout = std::make_shared<QTextLayout>(text().mid(start, end - start), m_font);
    QTextOption option;
    option.setWrapMode(
        wrapsLength(lineLength) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(m_charWidth * qBound(1, m_options.indentWidth, 8));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    if (m_document && m_document->syntaxGeneration() == m_document->generation()) {
        const QList<EditorSyntaxToken> &tokens = m_document->tokens();
        auto token = std::upper_bound(tokens.cbegin(), tokens.cend(), start,
            [](qsizetype value, const EditorSyntaxToken &t) { return value < t.range.end(); });
        QList<QTextLayout::FormatRange> formats;
        for (; token != tokens.cend() && token->range.location < end; ++token) {
            const qsizetype from = qMax(token->range.location, start);
            const qsizetype to = qMin(token->range.end(), end);
            if (to <= from)
                continue;
            QTextLayout::FormatRange range;
            range.start = int(from - start);
            range.length = int(to - from);
            range.format.setForeground(syntaxColor(token->kind, palette()));
            formats.append(range);
        }
        layout->setFormats(formats);
    }
    const qsizetype primary = selectedRange().location;
    if (hasMarkedText() && block.holds(primary))
        layout->setPreeditArea(int(primary - start), m_markedText);

    const double width = wrapWidth(lineLength);
    layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, y));
        y += m_lineSpacing;
    }
    layout->endLayout();
    if (!m_wraps)
        m_widestLine = qMax(m_widestLine, layout->maximumWidth());

    QTextLayout *result = layout.get();
    m_layouts.insert(key, CachedLayout {std::move(layout), end - start});
    m_cachedUnits += end - start;
    updateBlockHeight(block, *result);
    return result;
}

void VantrelTextView::forgetLayoutsNow() const
{
    m_layouts.clear();
    m_cachedUnits = 0;
}

void VantrelTextView::updateBlockHeight(const TextBlock &block, const QTextLayout &layout) const
{
    if (block.line >= m_heights.count() || isLineHidden(block.line))
        return;
    const double height = qMax(1, layout.lineCount()) * m_lineSpacing;
    if (!isPieced(block.line)) {
        m_heights.setHeight(block.line, height);
        return;
    }
    EditorLineHeights &pieces = longLine(block.line).heights;
    pieces.setHeight(block.piece, height);
    m_heights.setHeight(block.line, pieces.total());
}

double VantrelTextView::visibleTop() const
{
    return verticalScrollBar()->value() - m_inset;
}

QPointF VantrelTextView::contentOrigin() const
{
    return QPointF(
        m_inset - horizontalScrollBar()->value(), m_inset - verticalScrollBar()->value());
}

void VantrelTextView::updateScrollBars()
{
    const int height = viewport()->height();
    const double total = m_heights.total();
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setSingleStep(int(m_lineSpacing));
    verticalScrollBar()->setRange(0, qMax(0, int(std::ceil(total + 2 * m_inset)) - height));
    const int width = viewport()->width();
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(int(m_charWidth));
    horizontalScrollBar()->setRange(
        0, m_wraps ? 0 : qMax(0, int(std::ceil(m_widestLine + 2 * m_inset)) - width));
}

void VantrelTextView::layoutChanged()
{
    updateScrollBars();
    viewport()->update();
    if (m_gutter)
        m_gutter->update();
    emit viewportChanged();
}

void VantrelTextView::invalidateFoldLayout()
{
    relayout();
}

// The first visible line and the offset into it stay where they are while
// every height is estimated anew: the text at the top of the view is the
// anchor, not the scroll position in pixels.
VantrelTextView::ScrollAnchor VantrelTextView::topAnchor() const
{
    if (!m_document || m_heights.count() == 0)
        return {};
    const double y = visibleTop();
    const TextBlock top = blockAt(y);
    const double localY = y - top.top;
    QTextLayout *layout = layoutFor(top);
    for (int index = layout->lineCount() - 1; index >= 0; --index) {
        const QTextLine row = layout->lineAt(index);
        if (row.y() <= localY || index == 0)
            return ScrollAnchor {top.start + row.textStart(), localY - row.y()};
    }
    return ScrollAnchor {top.start, localY};
}

void VantrelTextView::scrollToAnchor(const ScrollAnchor &anchor)
{
    if (!m_document)
        return;
    const qsizetype offset = qBound<qsizetype>(0, anchor.offset, text().size());
    const TextBlock block = blockForOffset(offset);
    QTextLayout *layout = layoutFor(block);
    const QTextLine row = layout->lineForTextPosition(int(offset - block.start));
    // Negative within the inset above the first line.
    const double within = qBound(-m_inset, anchor.within, m_lineSpacing);
    const double y = block.top + (row.isValid() ? row.y() : 0) + within;
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::lround(y + m_inset)));
}

void VantrelTextView::relayout()
{
    const ScrollAnchor anchor = topAnchor();
    forgetLayouts();
    rebuildHeights();
    scrollToAnchor(anchor);
    layoutChanged();
}

qsizetype VantrelTextView::lineForOffset(qsizetype offset) const
{
    return lineIndex().line(offset);
}

TextRange VantrelTextView::viewportRange() const
{
    if (!m_document)
        return {};
    const double top = visibleTop();
    const double bottom = top + viewport()->height();
    const qsizetype first = m_heights.lineAt(qMax(top, 0.0));
    qsizetype last = first;
    while (last + 1 < m_heights.count() && m_heights.top(last + 1) < bottom)
        ++last;
    const qsizetype start = lineIndex().starts.at(first);
    return TextRange {start, nextLineStart(last) - start};
}

void VantrelTextView::enumerateFragments(
    qsizetype offset, const std::function<bool(const EditorLineFragment &)> &visitor) const
{
    if (!m_document)
        return;
    const EditorLineIndex &lines = lineIndex();
    for (qsizetype line = lines.line(offset); line < lines.count(); ++line) {
        EditorLineFragment fragment;
        fragment.line = line;
        const qsizetype start = lines.starts.at(line);
        fragment.range = TextRange {start, lineEnd(line) - start};
        fragment.hidden = m_heights.height(line) == 0;
        fragment.frame = QRectF(
            0, m_heights.top(line), viewport()->width() - 2 * m_inset, m_heights.height(line));
        if (!visitor(fragment))
            return;
    }
}

QPointF VantrelTextView::scrollPosition() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void VantrelTextView::setScrollPosition(QPointF documentPoint)
{
    updateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(documentPoint.x())));
    verticalScrollBar()->setValue(int(std::lround(documentPoint.y())));
}

std::optional<EditorLineFragment> VantrelTextView::fragmentAt(double documentY) const
{
    if (!m_document || m_heights.count() == 0)
        return std::nullopt;
    qsizetype line = m_heights.lineAt(qMax(documentY, 0.0));
    while (line > 0 && m_heights.height(line) == 0)
        --line;
    std::optional<EditorLineFragment> found;
    enumerateFragments(lineIndex().starts.at(line), [&](const EditorLineFragment &fragment) {
        found = fragment;
        return false;
    });
    return found;
}

QRectF VantrelTextView::caretRect(qsizetype offset) const
{
    if (!m_document)
        return QRectF(contentOrigin(), QSizeF(1, m_lineSpacing));
    const TextBlock block = blockForOffset(offset);
    QTextLayout *layout = layoutFor(block);
    int position = int(qMin(offset, block.end) - block.start);
    const qsizetype primary = selectedRange().location;
    if (hasMarkedText() && block.holds(primary) && offset >= primary)
        position += int(m_markedCursor);
    const QTextLine textLine = layout->lineForTextPosition(position);
    const double x = textLine.isValid() ? textLine.cursorToX(position) : 0;
    const double y = block.top + (textLine.isValid() ? textLine.y() : 0);
    return QRectF(contentOrigin() + QPointF(x, y), QSizeF(1, m_lineSpacing));
}

QList<QRectF> VantrelTextView::segmentRects(TextRange range) const
{
    QList<QRectF> rects;
    if (!m_document || !range.isWithin(text().size()))
        return rects;
    const QPointF origin = contentOrigin();
    for (std::optional<TextBlock> block = blockForOffset(range.location);
         block && block->start <= range.end(); block = nextBlock(*block, true)) {
        if (block->height == 0)
            continue;
        QTextLayout *layout = layoutFor(*block);
        const qsizetype from = qMax(range.location, block->start) - block->start;
        const qsizetype to = qMin(range.end(), block->end) - block->start;
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine textLine = layout->lineAt(index);
            const qsizetype lineFrom = qMax<qsizetype>(from, textLine.textStart());
            const qsizetype lineTo
                = qMin<qsizetype>(to, textLine.textStart() + textLine.textLength());
            if (lineTo < lineFrom || (lineTo == lineFrom && !range.isEmpty()))
                continue;
            const double x1 = textLine.cursorToX(int(lineFrom));
            const double x2 = textLine.cursorToX(int(lineTo));
            rects.append(QRectF(origin.x() + x1, origin.y() + block->top + textLine.y(),
                qMax(x2 - x1, range.isEmpty() ? 1.0 : 0.0), m_lineSpacing));
            if (range.isEmpty())
                return rects;
        }
        if (block->end >= range.end() && !block->last)
            break;
    }
    return rects;
}

qsizetype VantrelTextView::offsetAt(QPointF viewportPoint) const
{
    if (!m_document)
        return 0;
    const QPointF point = viewportPoint - contentOrigin();
    if (point.y() < 0)
        return 0;
    if (point.y() >= m_heights.total())
        return text().size();
    const TextBlock block = blockAt(point.y());
    QTextLayout *layout = layoutFor(block);
    const double localY = point.y() - block.top;
    QTextLine textLine = layout->lineAt(0);
    for (int index = 0; index < layout->lineCount(); ++index) {
        const QTextLine candidate = layout->lineAt(index);
        if (localY >= candidate.y())
            textLine = candidate;
    }
    const qsizetype position = textLine.isValid() ? textLine.xToCursor(point.x()) : 0;
    return qMin(block.start + position, block.end);
}

void VantrelTextView::scrollRangeToVisible(TextRange range)
{
    if (!m_document)
        return;
    const qsizetype length = text().size();
    range.location = qBound<qsizetype>(0, range.location, length);
    const QRectF startRect = caretRect(range.location).translated(-contentOrigin());
    QRectF endRect = startRect;
    if (!range.isEmpty())
        endRect = caretRect(qMin(range.end(), length)).translated(-contentOrigin());
    const int height = viewport()->height();
    QScrollBar *vertical = verticalScrollBar();
    updateScrollBars();
    const double top = startRect.top();
    const double bottom = endRect.bottom() - top > height ? startRect.bottom() : endRect.bottom();
    // The text keeps its inset at the edge it is scrolled to.
    if (top < vertical->value())
        vertical->setValue(int(std::floor(top)));
    else if (bottom + 2 * m_inset > vertical->value() + height)
        vertical->setValue(int(std::ceil(bottom + 2 * m_inset - height)));
    if (!m_wraps) {
        QScrollBar *horizontal = horizontalScrollBar();
        const double x = startRect.left() - m_inset;
        const int width = viewport()->width() - int(2 * m_inset);
        if (x < horizontal->value())
            horizontal->setValue(int(std::floor(x)));
        else if (x > horizontal->value() + width)
            horizontal->setValue(int(std::ceil(x - width)));
    }
}

void VantrelTextView::scrollSelectionToVisible()
{
    scrollRangeToVisible(selectedRange());
}

// ---- Painting

void VantrelTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().base());
    if (!m_document)
        return;
    const double top = visibleTop();
    const double bottom = top + viewport()->height();

    // Lay out the visible blocks first: exact heights may move later ones.
    for (std::optional<TextBlock> block = blockAt(top); block && block->top < bottom;
         block = nextBlock(*block, true)) {
        if (block->height > 0)
            layoutFor(*block);
    }
    updateScrollBars();

    const QPointF origin = contentOrigin();
    const QColor highlight = palette().highlight().color().lighter(160);
    QColor extraHighlight = palette().highlight().color();
    extraHighlight.setAlphaF(0.35f);
    const QColor accent = palette().highlight().color();
    const QColor findHighlight(255, 200, 0, 110);
    const bool showCarets = hasFocus() || !isActiveWindow();
    const bool composing = hasMarkedText();
    const qsizetype primary = selectedRange().location;
    for (std::optional<TextBlock> block = blockAt(top); block && block->top < bottom;
         block = nextBlock(*block, true)) {
        if (block->height == 0)
            continue;
        QTextLayout *layout = layoutFor(*block);
        const qsizetype start = block->start;
        const qsizetype end = block->end;
        const QPointF position = origin + QPointF(0, block->top);

        // The primary selection is drawn like the platform's own; the others
        // as overlays: translucent fills and accent-coloured carets.
        QList<QTextLayout::FormatRange> selectionFormats;
        // Matches of the find bar, under the selections.
        if (!m_findPattern.isEmpty()) {
            const QStringView shown = QStringView(text()).mid(start, end - start);
            for (qsizetype at = shown.indexOf(m_findPattern, 0, m_findSensitivity); at >= 0;
                 at = shown.indexOf(m_findPattern, at + m_findPattern.size(), m_findSensitivity)) {
                QTextLayout::FormatRange range;
                range.start = int(at);
                range.length = int(m_findPattern.size());
                range.format.setBackground(findHighlight);
                selectionFormats.append(range);
            }
        }
        QList<std::pair<qsizetype, bool>> carets; // offset in the block, primary
        auto selection = std::lower_bound(m_selections.cbegin(), m_selections.cend(), start,
            [](const TextRange &range, qsizetype value) { return range.end() < value; });
        for (; selection != m_selections.cend() && selection->location <= end; ++selection) {
            const bool isPrimary = selection == m_selections.cbegin();
            if (selection->isEmpty()) {
                if (block->holds(selection->location))
                    carets.append({selection->location - start, isPrimary});
                continue;
            }
            const qsizetype from = qMax(selection->location, start);
            const qsizetype to = qMin(selection->end(), end);
            if (to <= from)
                continue;
            QTextLayout::FormatRange range;
            range.start = int(from - start);
            range.length = int(to - from);
            range.format.setBackground(isPrimary ? highlight : extraHighlight);
            selectionFormats.append(range);
        }
        layout->draw(&painter, position, selectionFormats);
        if (!showCarets)
            continue;
        for (const auto &[caret, isPrimary] : std::as_const(carets)) {
            int at = int(caret);
            // Inside a composition the caret is the input method's, and text
            // after the composition is shifted by the marked text.
            if (composing && start + caret == primary)
                at += int(m_markedCursor);
            else if (composing && start + caret > primary && block->holds(primary))
                at += int(m_markedText.size());
            if (isPrimary) {
                layout->drawCursor(&painter, position, at, 2);
                continue;
            }
            const QTextLine textLine = layout->lineForTextPosition(at);
            if (!textLine.isValid())
                continue;
            const QPointF corner = position + QPointF(textLine.cursorToX(at), textLine.y());
            painter.fillRect(QRectF(corner, QSizeF(2, qMax(m_lineSpacing, 14.0))), accent);
        }
    }
}

void VantrelTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_wraps && event->size().width() != event->oldSize().width())
        relayout();
    else
        layoutChanged();
}

void VantrelTextView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (m_gutter)
        m_gutter->update();
    emit viewportChanged();
}

// ---- Events

bool VantrelTextView::event(QEvent *event)
{
    // Token colours follow the palette (a light or a dark one).
    if (event->type() == QEvent::PaletteChange) {
        forgetLayouts();
        viewport()->update();
    }
    // Tab and Shift-Tab are editing keys here, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Undo || key == QKeySequence::Redo || key == QKeySequence::Copy
            || key == QKeySequence::Cut || key == QKeySequence::Paste
            || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void VantrelTextView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Undo)
        return undo();
    if (event == QKeySequence::Redo)
        return redo();
    if (event == QKeySequence::Copy)
        return copy();
    if (event == QKeySequence::Cut)
        return cut();
    if (event == QKeySequence::Paste)
        return paste();
    if (event == QKeySequence::SelectAll)
        return selectAll();

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Escape:
        return cancelOperation();
    case Qt::Key_Backspace:
        return control ? doCommand(EditorCommand::deleteWordBackward) : deleteBackward();
    case Qt::Key_Delete:
        return control ? doCommand(EditorCommand::deleteWordForward) : deleteForward();
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return insertNewline();
    case Qt::Key_Tab:
        return shift ? insertBacktab() : insertTab();
    case Qt::Key_Backtab:
        return insertBacktab();
    case Qt::Key_Left:
        return doCommand(control ? EditorCommand::moveWordLeft : EditorCommand::moveLeft, shift);
    case Qt::Key_Right:
        return doCommand(control ? EditorCommand::moveWordRight : EditorCommand::moveRight, shift);
    case Qt::Key_Up:
        return doCommand(EditorCommand::moveUp, shift);
    case Qt::Key_Down:
        return doCommand(EditorCommand::moveDown, shift);
    case Qt::Key_Home:
        return doCommand(control ? EditorCommand::moveToBeginningOfDocument
                                 : EditorCommand::moveToBeginningOfLine,
            shift);
    case Qt::Key_End:
        return doCommand(
            control ? EditorCommand::moveToEndOfDocument : EditorCommand::moveToEndOfLine, shift);
    case Qt::Key_PageUp:
        return doCommand(EditorCommand::pageUp, shift);
    case Qt::Key_PageDown:
        return doCommand(EditorCommand::pageDown, shift);
    default:
        break;
    }
    const QString typed = replacingUnpairedSurrogates(event->text());
    const bool printable = !typed.isEmpty()
        && std::none_of(typed.cbegin(), typed.cend(),
            [](QChar unit) { return unit.category() == QChar::Other_Control; });
    if (printable && !control && !modifiers.testFlag(Qt::MetaModifier)) {
        insertText(typed);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void VantrelTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!canEdit()) {
        event->ignore();
        return;
    }
    const QString commit = replacingUnpairedSurrogates(event->commitString());
    const QString preedit = replacingUnpairedSurrogates(event->preeditString());
    qsizetype cursor = preedit.size();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            cursor = attribute.start;
    }
    if (hasMarkedText()) {
        forgetLayoutAt(selectedRange().location);
        m_markedText.clear();
    }
    if (!commit.isEmpty())
        insertText(commit);
    else if (preedit.isEmpty())
        finishComposition();
    if (!preedit.isEmpty())
        setMarkedText(preedit, cursor);
    viewport()->update();
    event->accept();
}

QVariant VantrelTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TextRange primary = selectedRange();
    const EditorLineIndex &lines = lineIndex();
    const qsizetype line = lines.line(primary.location);
    const qsizetype start = lines.starts.at(line);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // In the view's own coordinates; the viewport sits inside its frame.
        return caretRect(primary.location).translated(viewport()->pos()).toAlignedRect();
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
        return int(primary.location - start);
    case Qt::ImAnchorPosition:
        return int(primary.end() - start);
    case Qt::ImSurroundingText:
        return text().mid(start, lineEnd(line) - start);
    case Qt::ImCurrentSelection:
        return text().mid(primary.location, primary.length);
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void VantrelTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    endSnippet();
    endTypingGroup();
    setFocus(Qt::MouseFocusReason);
    // A click commits an open composition where it stands, and the input
    // method starts afresh.
    if (hasMarkedText()) {
        unmarkText();
        QGuiApplication::inputMethod()->reset();
    }
    const qsizetype offset = offsetAt(event->position());
    if (event->modifiers().testFlag(Qt::AltModifier) && !hasMarkedText()) {
        QList<TextRange> ranges = m_selections;
        const auto existing = std::find(ranges.begin(), ranges.end(), TextRange {offset, 0});
        if (existing != ranges.end() && ranges.size() > 1)
            ranges.erase(existing);
        else
            ranges.append(TextRange {offset, 0});
        setSelections(ranges);
        return;
    }
    if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        const qsizetype anchor = m_mouseAnchor.value_or(selectedRange().location);
        setSelections({TextRange {qMin(anchor, offset), qAbs(offset - anchor)}});
        return;
    }
    m_mouseAnchor = offset;
    setSelections({TextRange {offset, 0}});
}

void VantrelTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_mouseAnchor
        || event->modifiers().testFlag(Qt::AltModifier))
        return;
    const qsizetype offset = offsetAt(event->position());
    const qsizetype anchor = *m_mouseAnchor;
    setSelections({TextRange {qMin(anchor, offset), qAbs(offset - anchor)}});
    scrollRangeToVisible(TextRange {offset, 0});
}

void VantrelTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const TextRange word = identifierRange(offsetAt(event->position()), text());
    m_mouseAnchor = word.location;
    setSelections({word});
}

void VantrelTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void VantrelTextView::focusOutEvent(QFocusEvent *event)
{
    endTypingGroup();
    if (hasMarkedText())
        unmarkText();
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Dropped files open; dropped text goes in where it is dropped.
bool VantrelTextView::acceptsDrop(QDropEvent *event) const
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(
            urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); })) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    if (event->mimeData()->hasText() && canEdit() && !hasMarkedText()) {
        event->acceptProposedAction();
        return true;
    }
    return false;
}

void VantrelTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsDrop(event))
        QAbstractScrollArea::dragEnterEvent(event);
}

void VantrelTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrop(event))
        QAbstractScrollArea::dragMoveEvent(event);
}

void VantrelTextView::dropEvent(QDropEvent *event)
{
    QList<QUrl> files;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (!files.isEmpty()) {
        if (m_openFiles)
            m_openFiles(files);
        event->acceptProposedAction();
        return;
    }
    if (event->mimeData()->hasText() && canEdit() && !hasMarkedText()) {
        setSelections({TextRange {offsetAt(event->position()), 0}});
        replaceSelections(
            textForEachSelection(replacingUnpairedSurrogates(event->mimeData()->text())),
            QStringLiteral("Paste"));
        event->acceptProposedAction();
        return;
    }
    QAbstractScrollArea::dropEvent(event);
}

} // namespace vantrel
