// Command tools run on the text view's text: the checks before a run, its
// input and origin, and putting its output back in place.
#include "editor/VantrelTextView.h"

#include "platform/Sha256.h"
#include "platform/ShownText.h"
#include "platform/Uuid.h"
#include "platform/WorkPools.h"
#include "registry/RecoveryBuffer.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorCommandWindow.h"
#include "tools/views/EditorPickerSheet.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace vantrel {

namespace {

// Both the UTF-16 units and the UTF-8 bytes of a command's input.
constexpr qsizetype commandInputLimit = 8388608;

QString inputTooLarge()
{
    return QStringLiteral("Command input exceeds 8 MiB.");
}

} // namespace

// Builds one picker row for each command saved for the document's language. When there are none,
// the sheet shows the store's error if it has one, otherwise a hint on where to add a command.
void VantrelTextView::chooseReusableCommand()
{
    if (!m_document)
        return;
    const EditorToolStore &store = m_services.tools;
    // Each action holds the view weakly: it runs after the sheet has closed.
    const QPointer<VantrelTextView> self(this);
    QList<EditorPickerItem> items;
    // The callback captures the tool by value, so the row still runs the command it showed even if
    // the store changes while the sheet is open.
    for (const EditorTool &tool : store.tools(EditorToolKind::command, m_document->language())) {
        items.append({uuidString(tool.id), withVisibleControls(tool.name),
            title(tool.input) + QStringLiteral(" \u2192 ") + title(tool.output), [self, tool] {
                if (self)
                    self->runReusableCommand(tool);
            }});
    }
    const QString empty = store.error().value_or(QStringLiteral(
        "No commands for this language. Add one in Edit \u2192 Snippets & Commands\u2026."));
    presentEditorPicker(this,
        {QStringLiteral("Run Command"), QStringLiteral("run"),
            QStringLiteral("Find a saved command"), empty},
        std::move(items), [self] {
            if (self)
                self->endTypingGroup();
        });
}

// Checks that a run is possible, picks the input range, captures the text with the document's id
// and generation, then hands everything to a command window. Nothing in the document changes here;
// output comes back later through applyCommandOutput.
void VantrelTextView::runReusableCommand(const EditorTool &tool)
{
    if (!hostWindow() || !canEdit() || m_document->busy() || hasMarkedText()
        || m_selections.size() != 1) {
        beep();
        return;
    }
    if (m_services.commands.full()) {
        showNotice(QStringLiteral("Close a command window before starting another. At most four "
                                  "command windows can be open."));
        return;
    }
    const TextRange selected = selectedRange();
    const TextRange whole {0, textLength()};
    TextRange range;
    // An empty selection means the whole text for selectionOrDocument but stops the run for
    // selection.
    switch (tool.input) {
    case EditorCommandInput::selectionOrDocument:
        range = selected.isEmpty() ? whole : selected;
        break;
    case EditorCommandInput::selection:
        if (selected.isEmpty()) {
            showNotice(QStringLiteral("Select some text before running this command."));
            return;
        }
        range = selected;
        break;
    case EditorCommandInput::document:
        range = whole;
        break;
    case EditorCommandInput::none:
        range = TextRange {0, 0};
        break;
    }
    // A cheap test before any copying: UTF-8 never needs fewer bytes than UTF-16 needs units, so a
    // range over the limit in units is over it in bytes too.
    if (range.length > commandInputLimit) {
        showNotice(inputTooLarge());
        return;
    }
    // Typing and snippet state are closed before the text and its generation are captured below.
    endTypingGroup();
    endSnippet();
    const QString input = textMid(range.location, range.length);
    const CommandSource source {range, m_document->id(), m_document->generation()};
    const QByteArray bytes = input.toUtf8();
    // The byte count can still exceed the limit after the unit count passed: 3,000,000 euro signs
    // are 3,000,000 units but 9,000,000 bytes.
    if (bytes.size() > commandInputLimit) {
        showNotice(inputTooLarge());
        return;
    }
    const std::optional<QString> &file = m_document->record().externalPath;
    // A document without a file of its own runs its commands in the home directory.
    const QString directory = file ? QFileInfo(*file).absolutePath() : QDir::homePath();

    CommandOrigin origin;
    origin.commandName = tool.name;
    origin.sourceTitle = m_document->title();
    origin.sourceDocumentID = m_document->id();
    origin.startedAt = QDateTime::currentDateTimeUtc();
    // The label goes by length, so a selection that covers all the text is recorded as the whole
    // document.
    if (tool.input == EditorCommandInput::none)
        origin.input = QStringLiteral("No input");
    else if (range.length == whole.length)
        origin.input = QStringLiteral("Whole document");
    else
        origin.input = QStringLiteral("Selection");
    origin.inputDigest = sha256Hex(QByteArrayView(bytes));
    origin.outcome = QStringLiteral("Command output");

    // The activity may outlive this view: it holds it weakly.
    const QPointer<VantrelTextView> self(this);
    EditorCommandActivity::Apply apply = [self, source](const QString &output) {
        return self && self->applyCommandOutput(source, output);
    };
    EditorCommandActivity::Keep keep;
    if (m_createCommandDraft)
        keep = m_createCommandDraft;
    // A runner set on the view takes precedence; otherwise scripts run on the shared command pool.
    EditorCommandActivity::ScriptRunner runner = m_commandScriptRunner
        ? m_commandScriptRunner
        : EditorCommandActivity::scriptRunner(m_services.pools.commands());
    openCommandWindow(std::make_unique<EditorCommandActivity>(m_services.commands, tool,
                          std::move(origin), std::move(apply), std::move(keep), std::move(runner)),
        input, directory);
}

// Replaces the captured range with the output and selects it. False means nothing was changed, and
// the caller has to deal with the output itself.
bool VantrelTextView::applyCommandOutput(const CommandSource &source, const QString &output)
{
    if (!hostWindow())
        return false;
    if (!canEdit() || m_document->busy() || hasMarkedText())
        return false;
    // The range holds offsets into the text as it was when the command started. A different
    // document or a newer generation would make them point at other text, so the output is
    // refused.
    if (m_document->id() != source.documentID || m_document->generation() != source.generation)
        return false;
    if (textLength() < source.range.end())
        return false;
    endSnippet();
    // Folds over the range are opened before the edit, while its offsets still match the text.
    m_folding->unfold(source.range);
    return performEdits({EditorChange {source.range, output, std::nullopt}},
        QList<TextRange> {TextRange {source.range.location, output.size()}},
        QStringLiteral("Run Command"));
}

} // namespace vantrel
