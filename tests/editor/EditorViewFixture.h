#pragma once

#include "EditorTestEvents.h"
#include "EditorTestBuffers.h"
#include "editor/VantrelTextView.h"

#include <memory>

namespace vantrel::test {

// A text view over a test buffer, with a clock the test moves by hand.
struct EditorViewFixture
{
    explicit EditorViewFixture(const QString &text, EditorLanguage language = EditorLanguage::plain)
        : buffer(makeBuffer(text, language))
        , view(std::make_unique<VantrelTextView>(EditorServices::current()))
    {
        view->setTypingClock([this] { return now; });
        view->setDocument(buffer.get());
        view->resize(640, 400);
    }

    // Members are destroyed in reverse order: the view before its buffer.
    std::unique_ptr<RecoveryBuffer> buffer;
    std::unique_ptr<VantrelTextView> view;
    double now = 1000;

    const QString &text() const { return buffer->text(); }
    UndoManager &undo() { return buffer->undo(); }
    void type(const QString &text) { typeText(view.get(), text); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        pressKey(view.get(), key, modifiers);
    }
    // A menu command sent by its selector, as the menu items send it; answers
    // whether it was enabled.
    bool command(const char *selector)
    {
        if (!view->respondsToCommand(selector) || !view->validateCommand(selector, nullptr))
            return false;
        view->performCommand(selector, nullptr);
        return true;
    }
    void carets(const QList<qsizetype> &offsets)
    {
        QList<TextRange> ranges;
        for (qsizetype offset : offsets)
            ranges.append(TextRange {offset, 0});
        view->setSelections(ranges);
    }
};

inline QList<TextRange> caretList(const QList<qsizetype> &offsets)
{
    QList<TextRange> ranges;
    for (qsizetype offset : offsets)
        ranges.append(TextRange {offset, 0});
    return ranges;
}

} // namespace vantrel::test
