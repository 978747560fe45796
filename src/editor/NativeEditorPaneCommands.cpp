// The pane's side of the editing preferences and its menu commands.
#include "editor/NativeEditorPane.h"

#include "editor/EditingPreferences.h"
#include "editor/VantrelTextView.h"
#include "platform/NotificationCenter.h"

#include <QFontDatabase>

namespace vantrel {

namespace {

// The preferences' family at their size, or the system's monospaced font at
// that size when the family is not installed ("System Monospaced" never is).
QFont preferredFont(const EditorOptions &options)
{
    // The family is looked up on each call, so a font installed or removed while the program runs
    // is picked up the next time the preferences are applied.
    QFont font = QFontDatabase::hasFamily(options.fontName)
        ? QFont(options.fontName)
        : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Size, weight and slant are set after the family is chosen, so the fallback font gets them
    // just as a named family does.
    font.setPointSizeF(options.fontSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

} // namespace

void NativeEditorPane::observePreferences()
{
    // The preferences object is the sender filter, so only its own changes arrive here. The
    // appearance is applied before the status is refreshed, because it brings the reading time
    // setting up to date.
    EditingPreferences &preferences = m_editor->services().preferences;
    preferences.notifications().addObserver(
        editorPreferencesChangedNotification,
        [this](const Notification &) {
            applyEditorAppearance();
            updateStatus();
        },
        &preferences, this);
}

EditorFont NativeEditorPane::applyEditingPreferences()
{
    const EditorOptions &options = m_editor->services().preferences.options();
    // Starts from a copy of the view's own options, so fields not assigned below, such as the
    // whitespace markers, keep their current values.
    EditorEditingOptions editing = m_editor->options();
    editing.indentWidth = options.indentWidth;
    editing.useTabs = options.useTabs;
    editing.automaticIndent = options.automaticIndent;
    editing.wrapSelections = options.wrapSelections;
    // setOptions lays the whole text out again, so it is called only if one of the four copied
    // fields differs: a change of font size alone skips it, a change of indent width from 4 to 2
    // does not.
    if (editing.indentWidth != m_editor->options().indentWidth
        || editing.useTabs != m_editor->options().useTabs
        || editing.automaticIndent != m_editor->options().automaticIndent
        || editing.wrapSelections != m_editor->options().wrapSelections)
        m_editor->setOptions(editing);
    m_editor->setTextFont(preferredFont(options));
    m_showsReadingTime = options.showReadingTime.value_or(false);
    // Uses the same installed test as preferredFont, so the view and the font returned for the
    // storage agree on whether the named family is in use.
    const bool installed = QFontDatabase::hasFamily(options.fontName);
    return {installed ? options.fontName : QString(), options.fontSize, 400};
}

bool NativeEditorPane::respondsToCommand(const QByteArray &selector) const
{
    // Keep this set in step with the branches of performCommand: a selector listed only here would
    // be accepted and then do nothing.
    static const QSet<QByteArray> commands {"toggleWrapping:", "toggleLineNumbers:", "foldText:",
        "unfoldText:", "foldAll:", "unfoldAll:"};
    return commands.contains(selector);
}

bool NativeEditorPane::validateCommand(const QByteArray &selector, const QAction *) const
{
    if (selector == "toggleWrapping:" || selector == "toggleLineNumbers:")
        return true;
    // Folding needs a buffer, whereas wrapping and line numbers belong to the pane's state and can
    // be flipped without one.
    return m_document != nullptr;
}

void NativeEditorPane::performCommand(const QByteArray &selector, QAction *)
{
    NativeEditorFolding &folding = m_editor->folding();
    if (selector == "toggleWrapping:")
        toggleWrapping();
    else if (selector == "toggleLineNumbers:")
        toggleLineNumbers();
    else if (selector == "foldText:")
        folding.foldText();
    else if (selector == "unfoldText:")
        folding.unfoldText();
    else if (selector == "foldAll:")
        folding.foldAll();
    else if (selector == "unfoldAll:")
        folding.unfoldAll();
}

} // namespace vantrel
