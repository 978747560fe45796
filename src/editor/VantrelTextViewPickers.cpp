// The pickers the text view presents: snippets to insert and the outline
// of headings and symbols to jump to.
#include "editor/VantrelTextView.h"

#include "platform/ShownText.h"
#include "platform/Uuid.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorPickerSheet.h"

namespace vantrel {

void VantrelTextView::presentPicker(
    const EditorPickerContent &content, QList<EditorPickerItem> items)
{
    // The sheet can outlive the view, so the callback holds a QPointer, which turns null when the
    // view is destroyed.
    const QPointer<VantrelTextView> self(this);
    presentEditorPicker(this, content, std::move(items), [self] {
        if (self)
            self->endTypingGroup();
    });
}

void VantrelTextView::chooseSnippet()
{
    if (!m_document)
        return;
    const EditorToolStore &store = m_services.tools;
    QList<EditorPickerItem> items;
    // Each action holds the view weakly: it runs after the sheet has closed.
    const QPointer<VantrelTextView> self(this);
    // The loop's list is gone once this method returns, so each action copies its tool.
    // insertSnippet gets true for useSelection and therefore ignores the {0, 0} range, taking the
    // selection as it stands when the item is chosen.
    for (const EditorTool &tool : store.tools(EditorToolKind::snippet, language())) {
        QString detail = tool.language;
        if (!tool.trigger.isEmpty())
            detail += QStringLiteral(" · ") + tool.trigger + QStringLiteral(" + Tab");
        items.append({uuidString(tool.id), withVisibleControls(tool.name), detail, [self, tool] {
                          if (self)
                              self->insertSnippet(tool, TextRange {0, 0}, true);
                      }});
    }
    // An error from the store takes the place of the hint, so a failed load doesn't read as a lack
    // of snippets.
    const QString empty = store.error().value_or(
        QStringLiteral("No snippets for this language. Add one in Edit → Snippets & Commands…."));
    presentPicker({QStringLiteral("Insert Snippet"), QStringLiteral("insert"),
                      QStringLiteral("Find a snippet"), empty},
        std::move(items));
}

QCoro::Task<void> VantrelTextView::presentSymbolPicker()
{
    if (!m_document)
        co_return;
    // The folding computes a missing structure once per invocation and hands
    // it over only while this view still shows the buffer at the generation
    // it was computed for.
    const QPointer<VantrelTextView> self(this);
    QCoro::Task<void> outlining
        = m_folding->withCurrentStructure([self](const EditorStructure &structure) {
              if (self)
                  self->showOutlinePicker(structure.symbols, structure.limited);
          });
    co_await std::move(outlining);
}

void VantrelTextView::showOutlinePicker(const QList<EditorSymbol> &symbols, bool limited)
{
    if (!m_document)
        return;
    // Symbol ranges are plain offsets into the text as it was outlined. The id and generation are
    // captured with them so that jumpToSymbol can tell a stale offset: after ten units are typed
    // above a heading at 120, it starts at 130.
    const QUuid documentId = m_document->id();
    const qint64 generation = m_document->generation();
    const QPointer<VantrelTextView> self(this);
    QList<EditorPickerItem> items;
    items.reserve(symbols.size());
    for (const EditorSymbol &symbol : symbols) {
        items.append({QString::number(symbol.range.location), symbol.name,
            symbol.kind + QStringLiteral(" · Line ") + QString::number(symbol.line),
            [self, documentId, generation, symbol] {
                jumpToSymbol(self, documentId, generation, symbol);
            }});
    }
    // An empty list has two causes, and limited tells them apart: the document was too long to
    // outline, or it was outlined and held nothing to list.
    const QString empty = limited
        ? QStringLiteral("Outline limit reached. Automatic outlines cover documents up to 2 Mi "
                         "UTF-16 units.")
        : QStringLiteral("No supported declarations or Markdown headings in this document.");
    presentPicker({QStringLiteral("Headings & Symbols"), QStringLiteral("jump"),
                      QStringLiteral("Find a heading or symbol"), empty},
        std::move(items));
}

// The action that calls this has no this pointer, only the weak one, so every member is reached
// through view after the null check.
void VantrelTextView::jumpToSymbol(const QPointer<VantrelTextView> &view, const QUuid &documentId,
    qint64 generation, const EditorSymbol &symbol)
{
    if (!view)
        return;
    const RecoveryBuffer *buffer = view->m_document;
    // The generation alone isn't enough, because another document shown in the same view can have
    // the same number; the id rules that out. The range check keeps an offset past the end from
    // reaching the selection.
    if (!buffer || buffer->id() != documentId || buffer->generation() != generation
        || !symbol.range.isWithin(view->textLength())) {
        view->showNotice(QStringLiteral(
            "The document changed. Reopen Headings & Symbols for the updated outline."));
        return;
    }
    view->m_folding->unfold(symbol.range);
    // setSelections doesn't scroll, so the jump has to do that itself, after unfolding has made
    // the target's rows visible.
    view->setSelections({symbol.range});
    view->scrollRangeToVisible(symbol.range);
}

} // namespace vantrel
