/*
 * Turns clipboard actions, typing keys and menu commands into edits of the text. The editing
 * commands collect changes in offsets of the unedited text, often with the selections to show
 * afterwards, and hand them over as one named edit. Line commands share the line index to widen
 * selections to lines, so they read all they need from it before editing. Menu commands arrive as
 * selector strings that are recognised, validated and dispatched in separate methods. The bracket
 * and whitespace parts change only the selection, the display or a preference.
 */
#include "editor/VantrelTextView.h"

#include "editor/EditingPreferences.h"
#include "editor/EditorFindBar.h"
#include "editor/NativeEditorPane.h"
#include "platform/IcuRegex.h"
#include "platform/Json.h"
#include "platform/TextBoundaries.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLineIndex.h"
#include "text/LineEnding.h"
#include "text/UnicodeScalars.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSet>

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

// Group 1 is the indentation, group 2 the bullet or number with its space, group 3 an optional
// task box. newlineContinuation relies on this numbering. The pattern is compiled once, on first
// use.
const IcuRegex &listContinuationPattern()
{
    static const IcuRegex pattern(QStringLiteral("^(\\s*)([-*+] |\\d+\\. )(\\[[ xX]\\] )?"));
    return pattern;
}

} // namespace

// ---- Clipboard

QString VantrelTextView::documentLineEnding() const
{
    // Only the first lineEndingReach units are examined, so the cost doesn't grow with the
    // document. In a text with mixed line endings, the part beyond that reach has no say.
    return lineEndingString(
        detectLineEnding(textUnits(TextRange {0, qMin(textLength(), lineEndingReach)})));
}

// A single selection goes out as plain text, and a lone caret leaves the clipboard as it was.
// Several selections go out twice: joined by line endings for other programs, and as a JSON list
// that lets paste hand each piece to its own selection.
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
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void VantrelTextView::cut()
{
    endTypingGroup();
    if (!canEdit())
        return;
    if (m_selections.size() == 1 && selectedRange().isEmpty())
        return;
    // The copy has to come first, because it reads the selections that the next line empties.
    copy();
    replaceSelections(textForEachSelection(QString()), QStringLiteral("Cut"));
}

// Replaces each selection with clipboard text. With several selections, the pieces stored by copy
// are handed out one to one if their count matches; otherwise each selection gets the entire plain
// text.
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
        // The flag is up only while replaceSelections runs, so code called from there can tell a
        // paste from other replacements.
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
            // Three copied pieces fit three carets in order. With two or four carets there is no
            // clear pairing, so the plain text filled in above stays.
            if (pieces.size() == m_selections.size()) {
                texts.clear();
                // The JSON data also comes from the clipboard, so its pieces get the same
                // surrogate treatment as the plain text.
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
    // Works out what follows the line break, judging only by the text between the line start and
    // the selection's start. What comes after the caret has no influence.
    const EditorLineIndex &lines = lineIndex();
    *lineStart = lines.starts.at(lines.line(selection.location));
    *endsList = false;
    const QStringView prefix = textUnits(TextRange {*lineStart, selection.location - *lineStart});
    QString indentation;
    // Without automatic indentation the result is empty, and lists are not continued either.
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
            // A failed match counts as no list marker, so Return still works and keeps the plain
            // indentation.
            match.reset();
        }
        if (!match || match->range().location != 0)
            return indentation;
        // The marker is all there is before the caret, so the item is empty. Return then ends the
        // list: insertNewline replaces the line from its start, marker included, with a bare line
        // ending.
        if (match->range().length == prefix.size()) {
            *endsList = true;
            return {};
        }
        const TextRange marker = match->group(2);
        const bool hasBox = match->group(3).isFound();
        // Dropping the last two units removes the dot and the space: "9. " leaves "9". A bullet
        // such as "- " leaves nothing, so numeric stays false and the marker is copied further
        // down.
        const QStringView digits
            = prefix.mid(marker.location, qMax<qsizetype>(marker.length - 2, 0));
        bool numeric = false;
        const qlonglong number = digits.isEmpty() ? 0 : digits.toLongLong(&numeric);
        // The largest value is excluded because adding one would overflow. Numbers too long to
        // convert leave numeric false, and then the marker is repeated unchanged. Normally "  9.
        // [x] done" continues as "  10. [ ] ".
        if (numeric && number != std::numeric_limits<qlonglong>::max()) {
            return indentation + QString::number(number + 1) + QStringLiteral(". ")
                + (hasBox ? QStringLiteral("[ ] ") : QString());
        }
        // Bullets repeat the matched text, indentation included, with a ticked box cleared: "- [x]
        // done" continues as "- [ ] ".
        QString continuation = prefix.mid(0, match->range().length).toString();
        continuation.replace(QStringLiteral("[x]"), QStringLiteral("[ ]"));
        continuation.replace(QStringLiteral("[X]"), QStringLiteral("[ ]"));
        return continuation;
    }
    if (shownLanguage == EditorLanguage::plain)
        return indentation;
    // Blanks before the caret are skipped, so "if (a) {  " still counts as ending in a brace and
    // the next line goes one level deeper.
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

// Breaks the line at each selection as one edit. While an input method is composing, Return only
// ends the composition and adds no line.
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
        // Changes use offsets of the unedited text, while the carets must fit the edited one.
        // delta carries the growth so far: carets at 3 and 8 with a one-unit break end at 4 and,
        // with delta 1, at 10. This needs the selections in ascending order.
        after.append(TextRange {change.range.location + delta + change.text.size(), 0});
        delta += change.text.size() - change.range.length;
        changes.append(std::move(change));
    }
    performEdits(changes, after, QStringLiteral("New Line"));
}

void VantrelTextView::insertTab()
{
    endTypingGroup();
    // A snippet's fields, then a trigger before the caret, take Tab first.
    if (!hasMarkedText() && (advanceSnippetField(false) || expandSnippetTrigger()))
        return;
    if (!canEdit() || hasMarkedText())
        return;
    // One non-empty selection is enough to make Tab shift whole lines, so selected text is never
    // overwritten by an indent.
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
        // Spaces fill up to the next tab stop instead of being a fixed number. With a width of 4,
        // a caret after "ab" gets two spaces and a caret after "abcd" gets four.
        const qsizetype start = lines.starts.at(lines.line(selection.location));
        const QStringView prefix = textUnits(TextRange {start, selection.location - start});
        qsizetype column = 0;
        // Columns are counted in graphemes, so a letter with combining marks takes one column. A
        // tab jumps to the next stop: for "a", tab, "b" and a width of 4, column goes 1, 4, 5, and
        // three spaces follow.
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

// Steps back through a snippet's fields if one is active; otherwise it outdents the selected
// lines, even when there is only a caret.
void VantrelTextView::insertBacktab()
{
    endTypingGroup();
    if (!hasMarkedText() && advanceSnippetField(true))
        return;
    if (!canEdit() || hasMarkedText())
        return;
    shiftLines(true);
}

// Adds or removes one level at the start of each selected line. Indenting includes blank lines;
// outdenting leaves lines without leading blanks alone, and if no line has any, no edit is made.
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
        // Outdenting takes a single leading tab, or else only the spaces that are there: with a
        // width of 4, a line starting with three spaces loses three.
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
            // Moves the start back over the new indentation while the end stays put: with a unit
            // of 4, a mapped range at 14 of length 5 becomes one at 10 of length 9.
            mapped.location -= unit.size();
            mapped.length += unit.size();
        }
        after.append(mapped);
    }
    performEdits(changes, after, outdent ? QStringLiteral("Outdent") : QStringLiteral("Indent"));
}

// The setting belongs to the pane around the view. When the parent is no NativeEditorPane, nothing
// happens.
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

// The title has to be exactly LF, CRLF or CR; other text changes nothing. The whole text is
// replaced in one edit.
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
    // Everything is brought to a single line feed first. The pairs must go before the lone
    // carriage returns, or each CRLF would turn into two line breaks.
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    converted.replace(u'\r', u'\n');
    if (code != 0)
        converted.replace(QStringLiteral("\n"), lineEndingString(code));
    replaceText(TextRange {0, textLength()}, converted, std::nullopt,
        QStringLiteral("Convert Line Endings"));
}

// ---- Menu commands

bool VantrelTextView::respondsToCommand(const QByteArray &selector) const
{
    // These are the same names that performCommand handles. A new command needs an entry here and
    // a branch there, and validateCommand treats it as an editing command unless it gets a rule of
    // its own.
    static const QSet<QByteArray> commands {
        "undo:", "redo:", "cut:", "copy:", "paste:", "selectAll:", "convertLineEndings:",
        "performFindPanelAction:", "toggleComment:", "duplicateLines:", "moveLinesUp:",
        "moveLinesDown:", "deleteLines:", "indent:", "outdent:", "selectNextOccurrence:",
        "selectAllOccurrences:", "addCaretAbove:", "addCaretBelow:", "goToMatchingBracket:",
        "toggleWhitespace:", "chooseSnippet:", "goToSymbol:", "chooseReusableCommand:"};
    return commands.contains(selector);
}

// Tells whether a command can run now. Special cases come first; what is left at the end is
// treated as changing the text and needs canRunEditingCommand.
bool VantrelTextView::validateCommand(const QByteArray &selector, const QAction *sender) const
{
    if (!m_document)
        return false;
    // The Find items are served by the pane's find bar.
    if (selector == "performFindPanelAction:") {
        // Without a pane there is no find bar, and the Find items are unavailable.
        const auto *pane = qobject_cast<const NativeEditorPane *>(parentWidget());
        return pane && pane->findBar()->validateCommand(selector, sender);
    }
    // Undo ends the typing in progress first, so an open typing group is
    // something to undo.
    if (selector == "undo:")
        return canUndo() || (typingGroupOpen() && canRunEditingCommand());
    if (selector == "redo:")
        return canRedo();
    // Copy and Cut take selected text: with nothing selected they would do
    // nothing.
    const bool anySelected = std::any_of(m_selections.cbegin(), m_selections.cend(),
        [](const TextRange &selection) { return !selection.isEmpty(); });
    if (selector == "copy:")
        return anySelected && !hasMarkedText();
    if (selector == "cut:")
        return anySelected && canRunEditingCommand();
    // Selecting and moving carets, and the markers, leave the text alone.
    if (selector == "toggleWhitespace:")
        return true;
    if (selector == "selectNextOccurrence:" || selector == "selectAllOccurrences:"
        || selector == "addCaretAbove:" || selector == "addCaretBelow:"
        || selector == "goToMatchingBracket:")
        return !hasMarkedText();
    return canRunEditingCommand();
}

// Gives titles such as "Undo Typing". The result is empty for other commands, when the step can't
// run, or when it has no name, so the caller needs a title of its own for those cases.
QString VantrelTextView::commandTitle(const QByteArray &selector) const
{
    // Validation also makes sure that m_document is set before its undo stack is read below.
    if ((selector != "undo:" && selector != "redo:") || !validateCommand(selector, nullptr))
        return {};
    QString step;
    if (selector == "undo:")
        // The typing in progress is the step Undo ends and takes back.
        step = typingGroupOpen() ? QStringLiteral("Typing") : m_document->undo().undoActionName();
    else if (selector == "redo:")
        step = m_document->undo().redoActionName();
    if (step.isEmpty())
        return {};
    return (selector == "undo:" ? QStringLiteral("Undo ") : QStringLiteral("Redo ")) + step;
}

// Dispatches by name without validating again; each method makes its own checks. Unknown names do
// nothing, and neither does convertLineEndings without a sender, since the sender's text names the
// target format.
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
    else if (selector == "toggleComment:")
        toggleComment();
    else if (selector == "duplicateLines:")
        duplicateLines();
    else if (selector == "moveLinesUp:")
        moveLinesUp();
    else if (selector == "moveLinesDown:")
        moveLinesDown();
    else if (selector == "deleteLines:")
        deleteLines();
    else if (selector == "indent:")
        indent();
    else if (selector == "outdent:")
        outdent();
    else if (selector == "selectNextOccurrence:")
        selectNextOccurrence();
    else if (selector == "selectAllOccurrences:")
        selectAllOccurrences();
    else if (selector == "addCaretAbove:")
        addCaretAbove();
    else if (selector == "addCaretBelow:")
        addCaretBelow();
    else if (selector == "goToMatchingBracket:")
        goToMatchingBracket();
    else if (selector == "toggleWhitespace:")
        toggleWhitespace();
    else if (selector == "chooseSnippet:")
        chooseSnippet();
    else if (selector == "goToSymbol:")
        presentSymbolPicker();
    else if (selector == "chooseReusableCommand:")
        chooseReusableCommand();
    else if (selector == "convertLineEndings:" && sender)
        convertLineEndings(sender->text());
    else if (selector == "performFindPanelAction:") {
        if (auto *pane = qobject_cast<NativeEditorPane *>(parentWidget()))
            pane->findBar()->performCommand(selector, sender);
    }
}

// ---- Line commands, comments and brackets

std::pair<QString, QString> VantrelTextView::commentDelimiters(EditorLanguage language)
{
    switch (language.value()) {
    case EditorLanguage::markdown:
    case EditorLanguage::html:
        return {QStringLiteral("<!--"), QStringLiteral("-->")};
    case EditorLanguage::css:
        return {QStringLiteral("/*"), QStringLiteral("*/")};
    case EditorLanguage::swift:
    case EditorLanguage::javascript:
    case EditorLanguage::json:
    case EditorLanguage::c:
    case EditorLanguage::rust:
        return {QStringLiteral("//"), QString()};
    case EditorLanguage::sql:
        return {QStringLiteral("--"), QString()};
    case EditorLanguage::plain:
    case EditorLanguage::python:
    case EditorLanguage::shell:
    case EditorLanguage::yaml:
        break;
    }
    return {QStringLiteral("#"), QString()};
}

// Comments or uncomments the selected lines in two passes. The first measures each line and finds
// out whether every line with text is already commented; the second builds the changes.
// Uncommenting happens only in that case, so a mixed block is commented as a whole and "// a"
// becomes "// // a".
void VantrelTextView::toggleComment()
{
    if (!m_document)
        return;
    const auto [prefix, suffix] = commentDelimiters(language());
    const EditorLineIndex &lines = lineIndex();
    const QStringView string(text());
    // rest looks into the text itself instead of copying it, so these entries are of use only
    // until the edit is made.
    struct CoveredLine
    {
        qsizetype restStart = 0; // after the indentation
        QStringView rest;
    };
    QList<CoveredLine> covered;
    bool anyText = false;
    bool allCommented = true;
    for (qsizetype line : selectedLineIndexes(m_selections, lines.starts)) {
        const qsizetype start = lines.starts.at(line);
        const QStringView content = string.mid(start, lineContentEnd(line) - start);
        qsizetype indent = 0;
        while (
            indent < content.size() && (content.at(indent) == u' ' || content.at(indent) == u'\t'))
            ++indent;
        const CoveredLine coveredLine {start + indent, content.mid(indent)};
        if (!coveredLine.rest.isEmpty()) {
            anyText = true;
            // Blank lines have no vote here, so a gap inside a commented block doesn't stop it
            // from being uncommented.
            allCommented = allCommented && coveredLine.rest.startsWith(prefix)
                && (suffix.isEmpty() || coveredLine.rest.endsWith(suffix));
        }
        covered.append(coveredLine);
    }
    if (covered.isEmpty())
        return;
    QList<EditorChange> changes;
    // anyText matters when all lines are blank: allCommented is then still true, but there is
    // nothing to uncomment, so openers are put in.
    if (!anyText || !allCommented) {
        const QString opener = prefix + u' ';
        const QString closer = suffix.isEmpty() ? QString() : u' ' + suffix;
        for (const CoveredLine &line : std::as_const(covered)) {
            if (line.rest.isEmpty()) {
                // A caret on a blank line ends up between the opener and the closer.
                changes.append(EditorChange {{line.restStart, 0}, opener + closer, opener.size()});
                continue;
            }
            // The opener goes after the indentation, which keeps the code's shape. Opener and
            // closer are separate insertions, so the text between them isn't replaced.
            changes.append(EditorChange {{line.restStart, 0}, opener, std::nullopt});
            if (!closer.isEmpty())
                changes.append(
                    EditorChange {{line.restStart + line.rest.size(), 0}, closer, std::nullopt});
        }
    } else {
        for (const CoveredLine &line : std::as_const(covered)) {
            const qsizetype length = line.rest.size();
            if (length == 0)
                continue;
            // p and q are the units to remove at the front and the back, each widened by one
            // adjoining space. "<!-- a -->" has 10 units: p grows from 4 to 5 and q from 3 to 4,
            // which leaves "a".
            qsizetype p = prefix.size();
            qsizetype q = suffix.size();
            if (p < length - q && line.rest.at(p) == u' ')
                ++p;
            // p is compared again after it may have grown, so a single space between the
            // delimiters, as in "<!-- -->", isn't counted for both sides.
            if (q >= 1 && p < length - q && line.rest.at(length - q - 1) == u' ')
                ++q;
            // Prefix and suffix may share units ("<!--->"): the whole rest goes.
            if (p + q >= length) {
                changes.append(EditorChange {{line.restStart, length}, QString(), std::nullopt});
                continue;
            }
            changes.append(EditorChange {{line.restStart, p}, QString(), std::nullopt});
            if (q >= 1)
                changes.append(
                    EditorChange {{line.restStart + length - q, q}, QString(), std::nullopt});
        }
    }
    performEdits(changes, std::nullopt, QStringLiteral("Toggle Comment"));
}

// Inserts a copy after each block of selected lines and selects the copy. In "ab\ncd" with the
// caret on the first line, "ab\n" goes in at 3 and the range at 3 of length 3 is selected.
void VantrelTextView::duplicateLines()
{
    if (!m_document)
        return;
    const EditorLineIndex &lines = lineIndex();
    const QString &string = text();
    const QString lineEnding = documentLineEnding();
    QList<EditorChange> changes;
    QList<TextRange> after;
    qsizetype inserted = 0;
    for (const auto &[first, last] : selectedLineBlocks(m_selections, lines.starts)) {
        const qsizetype start = lines.starts.at(first);
        const qsizetype end = nextLineStart(last);
        QString copy = string.mid(start, end - start);
        // The last line of the text has no line break: the copy gets one first.
        if (lineEnd(last) == end)
            copy.prepend(lineEnding);
        // Copies inserted for earlier blocks push this one back by their total length, while the
        // change itself keeps the old offset.
        after.append(TextRange {end + inserted, copy.size()});
        inserted += copy.size();
        changes.append(EditorChange {{end, 0}, std::move(copy), std::nullopt});
    }
    if (!changes.isEmpty())
        performEdits(changes, after, QStringLiteral("Duplicate Lines"));
}

// Removes each block of selected lines with its line breaks and leaves a caret where the block
// began.
void VantrelTextView::deleteLines()
{
    if (!m_document)
        return;
    const EditorLineIndex &lines = lineIndex();
    QList<EditorChange> changes;
    QList<TextRange> after;
    qsizetype removed = 0;
    for (const auto &[first, last] : selectedLineBlocks(m_selections, lines.starts)) {
        qsizetype start = lines.starts.at(first);
        const qsizetype end = nextLineStart(last);
        // The empty line after a final line break: that line break goes.
        if (start == end && start > 0)
            start = previousCharacter(start);
        // Offsets drop by what earlier blocks removed. In "ab\ncd\nef", deleting the first and
        // last lines puts carets at 0 and at 6 - 3 = 3.
        after.append(TextRange {start - removed, 0});
        removed += end - start;
        changes.append(EditorChange {{start, end - start}, QString(), std::nullopt});
    }
    // In an empty document the only line has no units, so there is nothing to remove and no edit
    // is made.
    if (removed > 0)
        performEdits(changes, after, QStringLiteral("Delete Lines"));
}

// Moves each block by swapping it with the line next to it. One change replaces the span of block
// and neighbour together.
void VantrelTextView::moveLines(bool down)
{
    if (!m_document)
        return;
    const EditorLineIndex &lines = lineIndex();
    const QString &string = text();
    QList<EditorChange> changes;
    QList<TextRange> after;
    qsizetype shift = 0;
    for (const auto &[first, last] : selectedLineBlocks(m_selections, lines.starts)) {
        // A block at the edge of the text has no neighbour and is skipped. Moving down, the empty
        // line after a final line break doesn't count as a neighbour either.
        const qsizetype neighbour = down ? last + 1 : first - 1;
        if (neighbour < 0 || neighbour >= lines.count()
            || (down && lines.starts.at(neighbour) == string.size()))
            continue;
        const qsizetype low = qMin(first, neighbour);
        const qsizetype high = qMax(last, neighbour);
        QList<qsizetype> order;
        if (down)
            order.append(neighbour);
        for (qsizetype line = first; line <= last; ++line)
            order.append(line);
        if (!down)
            order.append(neighbour);
        // Contents change places; line breaks stay where they are, so a last
        // line without one keeps having none.
        const qsizetype spanStart = lines.starts.at(low);
        const qsizetype spanEnd = nextLineStart(high);
        QString moved;
        qsizetype movedEnd = 0; // up: after the last moved line; down: after the neighbour
        for (qsizetype k = 0; k < order.size(); ++k) {
            const qsizetype line = order.at(k);
            const qsizetype position = low + k;
            const qsizetype start = lines.starts.at(line);
            moved += QStringView(string).mid(start, lineContentEnd(line) - start);
            // The content comes from line, but the break comes from position. With "a\nbb", moving
            // the first line down gives "bb\na", and the text still ends without a break.
            const qsizetype breakStart = lineContentEnd(position);
            moved += QStringView(string).mid(breakStart, nextLineStart(position) - breakStart);
            if ((!down && line == last) || (down && k == 0))
                movedEnd = moved.size();
        }
        // Moving down, the neighbour now comes first, so the selection starts behind it and its
        // break. For "bb\na" movedEnd is 3, and the last unit is selected.
        after.append(down ? TextRange {spanStart + shift + movedEnd, moved.size() - movedEnd}
                          : TextRange {spanStart + shift, movedEnd});
        // The same contents and breaks are only rearranged, so moved is as long as the span it
        // replaces.
        shift += moved.size() - (spanEnd - spanStart);
        changes.append(EditorChange {{spanStart, spanEnd - spanStart}, moved, std::nullopt});
    }
    if (!changes.isEmpty())
        performEdits(changes, after,
            down ? QStringLiteral("Move Lines Down") : QStringLiteral("Move Lines Up"));
}

// Tokens hold offsets into the text they were made from. When the text is newer than the last
// syntax pass, an empty list is returned, so brackets are matched without token information
// instead of with wrong positions.
QList<EditorSyntaxToken> VantrelTextView::currentTokens() const
{
    if (m_document && m_document->syntaxGeneration() == m_document->generation())
        return m_document->tokens();
    return {};
}

// Puts a single caret before the matching bracket, giving up any other selections. The search
// stops at bracketStepLimit, so a very distant partner may go unfound, and the beep then sounds as
// it does when there is none.
void VantrelTextView::goToMatchingBracket()
{
    if (!m_document)
        return;
    const QList<TextRange> pair = matchingBracketRanges(
        selectedRange().location, text(), currentTokens(), bracketStepLimit);
    if (pair.size() != 2) {
        beep();
        return;
    }
    applySelections({TextRange {pair.at(1).location, 0}}, false);
    scrollRangeToVisible(pair.at(1));
}

// Recomputes the outlined pair for a lone caret; several carets or selected text clear it. An
// unchanged pair returns early and repaints nothing.
void VantrelTextView::updateMatchingBrackets()
{
    QList<TextRange> pair;
    if (m_document && m_selections.size() == 1 && selectedRange().isEmpty())
        pair = matchingBracketRanges(
            selectedRange().location, m_document->storage(), currentTokens(), bracketStepLimit);
    if (pair.size() != 2)
        pair.clear();
    if (pair == m_matchingBrackets)
        return;
    // Only the outlines that go and the ones that come are repainted.
    updateBracketOutlines();
    // updateBracketOutlines reads this field, so it has to run once before the assignment for the
    // old pair and once after it for the new one.
    m_matchingBrackets = pair;
    updateBracketOutlines();
}

// Requests a repaint of the rows that hold the current pair. Brackets outside the viewport are
// skipped, which also avoids measuring them.
void VantrelTextView::updateBracketOutlines()
{
    const TextRange visible = viewportRange();
    const double top = visibleTop();
    for (const TextRange &bracket : m_matchingBrackets) {
        if (bracket.location > visible.end() || bracket.end() < visible.location)
            continue;
        // An antialiased edge reaches a pixel into the rows around its own.
        for (const QRectF &segment : segmentRects(bracket))
            updateRows(top + segment.top() - 2, top + segment.bottom() + 2);
    }
}

// ---- Whitespace

void VantrelTextView::toggleWhitespace()
{
    // Changes the shared preference, not this view's m_options; that copy is updated in
    // setShowsWhitespace.
    m_services.preferences.change(
        [](EditorOptions &options) { options.whitespace = !options.whitespace; });
}

void VantrelTextView::setShowsWhitespace(bool shows)
{
    if (shows == m_options.whitespace)
        return;
    m_options.whitespace = shows;
    // Only a repaint is requested: the markers don't alter the layout, so no line is measured
    // again.
    updateViewport();
}

// Finds the markers for the visible part of the text. Both the units examined and the markers
// returned are capped, so one huge line can't make painting slow.
QList<EditorWhitespaceMarker> VantrelTextView::whitespaceMarkers(
    QStringView string, TextRange visible)
{
    QList<EditorWhitespaceMarker> markers;
    // The range is clamped to the string, so a range that lies past the end gives an empty list.
    const qsizetype start = qBound<qsizetype>(0, visible.location, string.size());
    const qsizetype end = std::min(
        {start + whitespaceUnitLimit, start + qMax<qsizetype>(visible.length, 0), string.size()});
    for (qsizetype at = start; at < end && markers.size() < whitespaceMarkerLimit; ++at) {
        const QChar unit = string.at(at);
        QChar glyph;
        if (unit == u'\t')
            glyph = QChar(0x2192);
        else if (unit == u' ')
            glyph = QChar(0x00B7);
        else if (unit == u'\r' || (unit == u'\n' && (at == 0 || string.at(at - 1) != u'\r')))
            glyph = QChar(0x00AC);
        if (!glyph.isNull())
            markers.append(EditorWhitespaceMarker {at, glyph});
    }
    return markers;
}

} // namespace vantrel
