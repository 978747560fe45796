/*
 * Gives a text view an in-memory buffer whose storage reports replacements through one callback,
 * which updates the line index and raises the generation. applyReplacements is the undoable way
 * in: it checks a batch, registers the inverse, then changes the storage. Tokens and structure do
 * not follow the text; each carries the generation it was set at, so comparing that with the
 * current one shows whether it is stale.
 */
#pragma once

#include "editor/EditorBuffer.h"
#include "platform/UndoManager.h"
#include "text/EditorLineIndex.h"
#include "text/EditorTextStorage.h"

#include <algorithm>

namespace vantrel::test {

// A document buffer for view tests: a text storage whose line index and
// generation follow every replacement, an undo manager of 200 levels, batch
// replacements that register their own inverse, and tokens and structure
// computed on request.
class TestEditorBuffer : public EditorBuffer
{
public:
    explicit TestEditorBuffer(const QString &text, EditorLanguage language = EditorLanguage::plain)
        : m_language(language)
    {
        // Loaded before the callback is set, so it does not count as an edit: the generation stays
        // 0 and the index is built once.
        m_storage.replaceCharacters(TextRange {0, 0}, text);
        m_lines = EditorLineIndex::build(m_storage.string());
        m_storage.setDidReplace([this](TextRange range, qsizetype newLength) {
            m_lines.update(range.location, range.length, newLength, m_storage.string());
            ++m_generation;
        });
        m_undo.setLevelsOfUndo(200);
    }

    EditorTextStorage &storage() override { return m_storage; }
    const EditorLineIndex &lines() const override { return m_lines; }
    UndoManager &undo() override { return m_undo; }
    quint64 generation() const override { return m_generation; }
    bool permitsEditing() const override { return m_permitsEditing; }
    EditorLanguage language() const override { return m_language; }
    const QList<EditorSyntaxToken> &tokens() const override { return m_tokens; }
    qint64 syntaxGeneration() const override { return m_syntaxGeneration; }
    const EditorStructure &structure() const override { return m_structure; }
    qint64 structureGeneration() const override { return m_structureGeneration; }
    void applyStructure(const EditorStructure &structure) override
    {
        m_structure = structure;
        // Stamped before the signal, so a listener comparing generations finds the structure
        // current.
        m_structureGeneration = qint64(m_generation);
        emit structureChanged();
    }

    bool applyReplacements(const QList<EditorChange> &input, const QList<TextRange> &before,
        const QList<TextRange> &after, const QString &actionName) override
    {
        QList<EditorChange> changes = input;
        // Stable, so insertions at the same offset keep their given order, in the text and in the
        // inverse.
        std::stable_sort(
            changes.begin(), changes.end(), [](const EditorChange &a, const EditorChange &b) {
                return a.range.location < b.range.location;
            });
        if (!m_permitsEditing || changes.isEmpty())
            return false;
        qsizetype previousEnd = 0;
        for (const EditorChange &change : std::as_const(changes)) {
            // Ranges may touch but not overlap. The whole batch is checked before anything is
            // registered or changed, so a refusal leaves no trace.
            if (change.range.location < previousEnd || !change.range.isWithin(m_storage.length()))
                return false;
            previousEnd = change.range.end();
        }
        // Inside a group the caller has opened, the batch joins that group instead of closing it
        // early.
        const bool opened = m_undo.groupingLevel() == 0;
        if (opened)
            m_undo.beginUndoGrouping();
        QList<EditorChange> inverse;
        qsizetype delta = 0;
        for (const EditorChange &change : std::as_const(changes)) {
            // Inverse ranges are in the offsets of the finished text. Replacing {2,1} with three
            // characters and {5,2} with none gives {2,3} and {7,0}: the first change adds 2, so 5
            // becomes 7.
            inverse.append(EditorChange {{change.range.location + delta, change.text.size()},
                m_storage.string().mid(change.range.location, change.range.length), std::nullopt});
            delta += change.text.size() - change.range.length;
        }
        // Undo runs this same method with the selections swapped, which registers the inverse of
        // the inverse and so provides redo.
        m_undo.registerUndo([this, inverse, before, after, actionName] {
            applyReplacements(inverse, after, before, actionName);
        });
        m_storage.beginEditing();
        // Back to front, so the offsets of the changes still to come stay valid.
        for (auto it = changes.crbegin(); it != changes.crend(); ++it)
            m_storage.replaceCharacters(it->range, it->text);
        m_storage.endEditing();
        lastUndoSelections = after;
        lastUndoSelection = after.isEmpty() ? std::nullopt : std::optional(after.first());
        m_undo.setActionName(actionName);
        if (opened)
            m_undo.endUndoGrouping();
        return true;
    }

    // Test controls.
    void setPermitsEditing(bool permits) { m_permitsEditing = permits; }
    void setTokens(const QList<EditorSyntaxToken> &tokens)
    {
        m_tokens = tokens;
        m_syntaxGeneration = qint64(m_generation);
        emit syntaxChanged();
    }
    void computeStructure()
    {
        applyStructure(computeEditorStructure(m_storage.string(), m_language));
    }
    // An edit from elsewhere (another pane, sync): not through any view.
    void editElsewhere(TextRange range, const QString &text)
    {
        // Registers no undo and ignores m_permitsEditing; the callback still updates the index and
        // generation.
        m_storage.replaceCharacters(range, text);
    }
    const QString &text() const { return m_storage.string(); }

private:
    EditorTextStorage m_storage;
    EditorLineIndex m_lines;
    UndoManager m_undo;
    quint64 m_generation = 0;
    bool m_permitsEditing = true;
    EditorLanguage m_language;
    QList<EditorSyntaxToken> m_tokens;
    // Equals no generation, so the tokens are out of date even at generation 0 until setTokens
    // runs.
    qint64 m_syntaxGeneration = -1;
    EditorStructure m_structure;
    qint64 m_structureGeneration = -1;
};

} // namespace vantrel::test
