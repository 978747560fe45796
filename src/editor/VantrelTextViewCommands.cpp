#include "editor/VantrelTextView.h"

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

const IcuRegex &listContinuationPattern()
{
    static const IcuRegex pattern(QStringLiteral("^(\\s*)([-*+] |\\d+\\. )(\\[[ xX]\\] )?"));
    return pattern;
}

} // namespace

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

} // namespace vantrel
