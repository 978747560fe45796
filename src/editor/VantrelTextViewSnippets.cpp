// Snippets in the text view: a trigger expanded by Tab, a snippet inserted
// from the picker, and the session that walks through its fields.
#include "editor/VantrelTextView.h"

#include "platform/TextBoundaries.h"
#include "platform/widgets/AttachedSheets.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLineIndex.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorSnippet.h"
#include "toolsmodel/SnippetError.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

namespace vantrel {

namespace {

// How far back from the caret a trigger is looked for, in UTF-16 units.
constexpr qsizetype triggerReach = 80;

// Whether the user-perceived character starting at `offset` of `text` keeps
// a trigger after it from standing alone: a letter, a number, "_" or "-".
bool joinsTrigger(QStringView text, qsizetype offset)
{
    char32_t scalar = text.at(offset).unicode();
    if (QChar::isHighSurrogate(scalar) && offset + 1 < text.size()
        && text.at(offset + 1).isLowSurrogate())
        scalar = QChar::surrogateToUcs4(text.at(offset), text.at(offset + 1));
    return scalar == U'_' || scalar == U'-' || QChar::isLetterOrNumber(scalar);
}

// Whether a trigger starting at `start` of `text` stands on a character
// boundary with no letter, number, "_" or "-" just before it.
bool triggerStandsAlone(QStringView text, qsizetype start)
{
    if (start == 0)
        return true;
    std::optional<qsizetype> previous;
    bool boundary = false;
    forEachGrapheme(text, [&](TextRange character) {
        if (character.location >= start) {
            boundary = character.location == start;
            return false;
        }
        previous = character.location;
        return true;
    });
    return boundary && previous && !joinsTrigger(text, *previous);
}

} // namespace

QWidget *VantrelTextView::hostWindow() const
{
    QWidget *host = window();
    return host && host->isVisible() ? host : nullptr;
}

void VantrelTextView::showNotice(const QString &message)
{
    emit noticeShown(message);
    QWidget *host = hostWindow();
    if (!host || hasAttachedSheet(host)) {
        beep();
        return;
    }
    auto *alert = new QMessageBox(host);
    alert->setObjectName(QStringLiteral("noticeAlert"));
    alert->setIcon(QMessageBox::Information);
    alert->setText(QStringLiteral("Vantrel"));
    alert->setInformativeText(message);
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

void VantrelTextView::endSnippet()
{
    m_snippetSession.reset();
}

void VantrelTextView::adjustSnippetForEdit(
    qsizetype location, qsizetype oldLength, qsizetype newLength)
{
    if (!m_snippetSession)
        return;
    // An edit the user did not make here (another window, another
    // application's turn) ends the session; a view outside a window has
    // nothing else to go by than the edit itself.
    if (QWidget *host = hostWindow()) {
        QWidget *focused = host->focusWidget();
        if (host != QApplication::activeWindow() || (focused != this && focused != viewport())) {
            endSnippet();
            return;
        }
    }
    if (!m_snippetSession->adjustForEdit(location, oldLength, newLength))
        endSnippet();
}

void VantrelTextView::followSelectionWithSnippet()
{
    if (!m_snippetSession || m_settingSelections || m_performingBatch)
        return;
    const TextRange primary = selectedRange();
    const QList<TextRange> field = m_snippetSession->fieldRanges(m_snippetSession->position());
    const bool inside = std::any_of(field.cbegin(), field.cend(), [&](const TextRange &range) {
        return range.location <= primary.location && primary.end() <= range.end();
    });
    if (!inside)
        endSnippet();
}

void VantrelTextView::insertSnippet(const EditorTool &tool, TextRange range, bool useSelection)
{
    if (!m_document)
        return;
    if (!canEdit() || hasMarkedText() || m_selections.size() != 1) {
        beep();
        return;
    }
    endTypingGroup();
    endSnippet();
    if (useSelection)
        range = selectedRange();
    if (range.location < 0 || range.length < 0 || !range.isWithin(textLength()))
        return;

    // Every line of the snippet after its first starts at the indentation
    // of the line it goes into, with the document's own line ending.
    const EditorLineIndex &lines = lineIndex();
    const qsizetype lineStart = lines.starts.at(lines.line(range.location));
    const QString prefix = textMid(lineStart, range.location - lineStart);
    const auto indentationEnd = std::find_if(
        prefix.cbegin(), prefix.cend(), [](QChar unit) { return unit != u' ' && unit != u'\t'; });
    const QString lineBreak
        = documentLineEnding() + QStringView(prefix.cbegin(), indentationEnd).toString();
    QString body = tool.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\r', u'\n');
    body.replace(u'\n', lineBreak);

    const RecoveryDocument &record = m_document->record();
    const QString fileName = record.externalPath && !record.externalPath->isEmpty()
        ? QFileInfo(*record.externalPath).fileName()
        : QStringLiteral("Untitled");
    EditorSnippet::Expansion expansion;
    try {
        expansion = expandSnippet(body, textMid(range.location, range.length), fileName);
    } catch (const SnippetError &error) {
        showNotice(error.message());
        return;
    }

    for (QList<TextRange> &ranges : expansion.stops) {
        for (TextRange &stop : ranges)
            stop.location += range.location;
    }
    SnippetSession session(std::move(expansion.stops));
    m_folding->unfold(range);
    if (!performEdits({EditorChange {range, expansion.text, std::nullopt}}, session.fieldRanges(0),
            QStringLiteral("Insert ") + tool.name))
        return;
    if (session.order().size() >= 2)
        m_snippetSession = std::move(session);
}

bool VantrelTextView::expandSnippetTrigger()
{
    if (!m_document || hasMarkedText() || m_selections.size() != 1 || !selectedRange().isEmpty())
        return false;
    const qsizetype caret = selectedRange().location;
    const EditorLineIndex &lines = lineIndex();
    const qsizetype start = qMax(lines.starts.at(lines.line(caret)), caret - triggerReach);
    const QString before = textMid(start, caret - start);
    if (before.isEmpty())
        return false;
    const QList<EditorTool> snippets
        = m_services.tools.tools(EditorToolKind::snippet, m_document->language());
    for (const EditorTool &snippet : snippets) {
        const QString &trigger = snippet.trigger;
        if (trigger.isEmpty() || !before.endsWith(trigger, Qt::CaseSensitive)
            || !triggerStandsAlone(before, before.size() - trigger.size()))
            continue;
        insertSnippet(snippet, TextRange {caret - trigger.size(), trigger.size()}, false);
        return true;
    }
    return false;
}

bool VantrelTextView::advanceSnippetField(bool backwards)
{
    if (!m_snippetSession)
        return false;
    const qsizetype next = m_snippetSession->position() + (backwards ? -1 : 1);
    if (next < 0 || next >= m_snippetSession->order().size()) {
        // Tab and Shift-Tab never insert while a session is open.
        if (backwards)
            beep();
        else
            endSnippet();
        return true;
    }
    const bool finalCaret = m_snippetSession->order().at(next) == 0;
    setSelections(m_snippetSession->fieldRanges(next));
    scrollRangeToVisible(selectedRange());
    if (!m_snippetSession)
        return true;
    if (finalCaret)
        endSnippet();
    else
        m_snippetSession->setPosition(next);
    return true;
}

} // namespace vantrel
