#pragma once

#include "platform/NotificationCenter.h"
#include "platform/TextRange.h"
#include "platform/VantrelError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

// A font as the text model names it; the editor view resolves it to a real
// font. An empty family stands for the system's monospaced font.
struct EditorFont
{
    QString family;
    double pointSize = 14;
    int weight = 400; // regular

    friend bool operator==(const EditorFont &, const EditorFont &) = default;
};

// The default editor font: the system's monospaced font, 14 points, regular.
// Made once and shared by every storage.
const EditorFont &defaultEditorFont();

// The paragraph style given to inserted text when one is set.
struct EditorParagraphStyle
{
    double defaultTabInterval = 0; // points
    QList<double> tabStops; // points

    friend bool operator==(const EditorParagraphStyle &, const EditorParagraphStyle &) = default;
};

// Attribute names of the storage's runs. Values are QVariants: an EditorFont,
// an EditorParagraphStyle, or whatever the view puts under its own names.
namespace EditorTextAttribute {
inline const QString font = QStringLiteral("font");
inline const QString paragraphStyle = QStringLiteral("paragraphStyle");
} // namespace EditorTextAttribute

// A range that does not lie inside the text. Nothing was changed.
class TextRangeError : public VantrelError
{
public:
    TextRangeError(TextRange range, qsizetype textLength)
        : m_range(range)
        , m_textLength(textLength)
    { }
    QString userMessage() const override;
    TextRange range() const { return m_range; }

private:
    TextRange m_range;
    qsizetype m_textLength;
};

// The text of one loaded document and the attributes of its runs. Every
// change of the text passes through replaceCharacters(), which announces it
// before it happens ("Vantrel.editorWillChangeText") and reports it to the
// owner through two hooks. The text is kept exactly as given: line breaks are
// never rewritten.
//
// Edits are grouped between beginEditing() and endEditing(); when the
// outermost group ends, `textEdited` reports the whole group at once, so the
// view lays out only after the owner's line index is current.
//
// Main thread only. A replacement never runs inside another one: the hooks
// and observers must not edit the storage.
class EditorTextStorage : public QObject
{
    Q_OBJECT

public:
    enum EditAction { editedAttributes = 1, editedCharacters = 2 };
    Q_DECLARE_FLAGS(EditActions, EditAction)
    Q_FLAG(EditActions)

    // Before each replacement: the range, the text it holds now, the new text.
    using WillReplaceHook
        = std::function<void(TextRange range, const QString &oldText, const QString &newText)>;
    // After each replacement, before the edit is reported: the replaced range
    // (in the old text) and the new text's length.
    using DidReplaceHook = std::function<void(TextRange range, qsizetype newLength)>;

    // Posts "Vantrel.editorWillChangeText" to `notifications`, which outlives
    // it.
    explicit EditorTextStorage(
        NotificationCenter &notifications = NotificationCenter::defaultCenter(),
        QObject *parent = nullptr);
    ~EditorTextStorage() override;

    static QString willChangeTextNotification()
    {
        return QStringLiteral("Vantrel.editorWillChangeText");
    }

    // The whole text, contiguous: a reference to the storage's own buffer,
    // valid and current until the next edit. Edits keep a gap in the buffer
    // at the place typed in, so that a keystroke in the middle of a long
    // line moves no more than the keystroke; reading the whole text closes
    // that gap, which moves the text after it once. Code that runs on every
    // keystroke reads through length(), mid() and appendUnits() instead.
    const QString &string() const;
    qsizetype length() const { return m_text.size() - m_gapLength; }
    // The unit at `offset` (0 <= offset < length).
    QChar at(qsizetype offset) const
    {
        return m_text.at(offset < m_gapStart ? offset : offset + m_gapLength);
    }
    // A copy of `length` units from `location`, clamped to the text; the gap
    // stays where it is.
    QString mid(qsizetype location, qsizetype length) const;
    // Appends the units of `range` (inside the text) to `out`.
    void appendUnits(QString &out, TextRange range) const;
    // The units of `range` (inside the text) in place, moving the gap out of
    // the range when it lies inside: the view is valid until the next edit
    // or read of the storage.
    QStringView units(TextRange range) const;

    const EditorFont &editorFont() const { return m_editorFont; }
    void setEditorFont(EditorFont font)
    {
        m_editorFont = std::move(font);
        m_editorFontValue = QVariant::fromValue(m_editorFont);
    }
    const std::optional<EditorParagraphStyle> &defaultParagraphStyle() const
    {
        return m_defaultParagraphStyle;
    }
    void setDefaultParagraphStyle(std::optional<EditorParagraphStyle> style)
    {
        m_defaultParagraphStyle = std::move(style);
        m_paragraphStyleValue
            = m_defaultParagraphStyle ? QVariant::fromValue(*m_defaultParagraphStyle) : QVariant();
    }

    const WillReplaceHook &willReplace() const { return m_willReplace; }
    void setWillReplace(WillReplaceHook hook) { m_willReplace = std::move(hook); }
    const DidReplaceHook &didReplace() const { return m_didReplace; }
    void setDidReplace(DidReplaceHook hook) { m_didReplace = std::move(hook); }

    // The attributes of the unit at `location` (0 <= location < length) and,
    // when asked, the whole run that has them. Throws TextRangeError.
    QVariantMap attributes(qsizetype location, TextRange *effectiveRange = nullptr) const;

    // Replaces `range` by `replacement`:
    //  1. posts "Vantrel.editorWillChangeText" (object: this storage; user info
    //     "range": the range as a TextRange, "length": the new length);
    //  2. calls willReplace with the old text;
    //  3. replaces the characters; inserted text takes the attributes of the
    //     first replaced unit, else of the unit before, else of the unit after,
    //     plus editorFont and defaultParagraphStyle (when set);
    //  4. calls didReplace;
    //  5. reports a character edit, within its own editing group.
    // Throws TextRangeError, changing and announcing nothing, when the range
    // does not lie inside the text.
    void replaceCharacters(TextRange range, const QString &replacement);

    // One replacement of a batch.
    struct Replacement
    {
        TextRange range;
        QString text;
    };
    // Applies replacements given in ascending order, none overlapping another
    // (they may touch), as one edit that moves the text once, however many
    // there are (1,000 carets type at once):
    //  1. each is announced and handed to willReplace as by replaceCharacters(),
    //     from the last to the first, so that each range is in the text as it
    //     is at that moment, and its attributes are replaced likewise;
    //  2. the text between them moves once, in one pass;
    //  3. didReplace is called once, and one character edit reported, for the
    //     range from the first replacement's start to the last one's end and
    //     its new length: the text between them is unchanged.
    // Throws TextRangeError, changing and announcing nothing, when a range
    // does not lie inside the text or the order is broken.
    void replaceCharactersInRanges(const QList<Replacement> &replacements);

    // Replaces the whole text by `text` as replaceCharacters() does, but takes
    // the string over instead of copying it: for a text just loaded, which
    // its loader lets go. Kept shared with a caller that does not, the first
    // edit copies it.
    void adoptText(QString text);
    // Gives a text about to be adopted room to grow at its end, so that the
    // first keystrokes after loading do not reallocate it on the main thread.
    // Meant for the thread that loads the text.
    static void reserveEditingRoom(QString &text);

    // Sets the attributes of `range` (replacing all of them) and reports an
    // attribute edit; the hooks are not called. Throws TextRangeError.
    void setAttributes(const QVariantMap &attributes, TextRange range);
    // Adds or replaces one attribute over `range`, through setAttributes() on
    // each run that does not have it yet.
    void addAttribute(const QString &name, const QVariant &value, TextRange range);

    void beginEditing();
    void endEditing();
    bool isEditing() const { return m_editingDepth > 0; }
    // Records an edit; `range` is in the text before the edit. Reported at the
    // end of the open group, or at once outside a group.
    void edited(EditActions actions, TextRange range, qsizetype changeInLength);

    // Units moved so far to place, grow or close the gap: what the storage's
    // edits and whole-text reads have cost beyond the text they replaced.
    qsizetype movedUnits() const { return m_movedUnits; }

    // Number of attribute runs (adjacent runs always differ).
    qsizetype attributeRunCount() const { return qsizetype(m_runs.size()); }

signals:
    // The combined edits of one editing group: what changed, the edited range
    // in the text as it now is, and the total change in length.
    void textEdited(vantrel::EditorTextStorage::EditActions actions, vantrel::TextRange editedRange,
        qsizetype changeInLength);

private:
    struct Run
    {
        qsizetype length;
        QVariantMap attributes;
    };

    std::size_t splitRunsAt(qsizetype offset);
    void mergeRuns(std::size_t from, std::size_t to);
    void replaceRuns(TextRange range, qsizetype newLength, const QVariantMap &inherited);
    void rewriteRanges(const QList<Replacement> &replacements, qsizetype growth);
    void putAttribute(const QString &name, const QVariant &value, TextRange range);
    void writeAttributes(const QVariantMap &attributes, TextRange range);
    void checkRange(TextRange range) const;
    void moveGap(qsizetype to) const;
    void closeGap() const;
    void replaceAtGap(TextRange range, const QString &replacement);

    // The text with a gap of m_gapLength units at m_gapStart, which holds no
    // text; without a gap, the text itself.
    NotificationCenter &m_notifications;
    mutable QString m_text;
    mutable qsizetype m_gapStart = 0;
    mutable qsizetype m_gapLength = 0;
    mutable qsizetype m_movedUnits = 0;
    EditorFont m_editorFont;
    std::optional<EditorParagraphStyle> m_defaultParagraphStyle;
    // The two as attribute values, made once rather than per keystroke.
    QVariant m_editorFontValue;
    QVariant m_paragraphStyleValue;
    WillReplaceHook m_willReplace;
    DidReplaceHook m_didReplace;
    std::vector<Run> m_runs; // lengths sum to the text length; none is empty

    int m_editingDepth = 0;
    bool m_replacing = false;
    bool m_adopting = false;
    EditActions m_pendingActions;
    TextRange m_editedRange;
    qsizetype m_changeInLength = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(EditorTextStorage::EditActions)

} // namespace vantrel

Q_DECLARE_METATYPE(vantrel::EditorFont)
Q_DECLARE_METATYPE(vantrel::EditorParagraphStyle)
