/*
 * Decides whether editor tools may be kept, throwing SnippetError at the first broken rule and
 * returning silently otherwise. A catalog is judged in stages: version and count, then distinct
 * identities, then each tool's own rules, then triggers compared pair by pair. The count comes
 * first because it bounds the work of the later stages. Names and triggers are measured in
 * user-perceived characters and scripts in UTF-8 bytes, with a cheap look at the UTF-16 length
 * deciding the easy cases.
 */
#include "toolsmodel/EditorToolValidation.h"

#include "platform/TextBoundaries.h"
#include "platform/Utf8Length.h"
#include "toolsmodel/EditorSnippet.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "toolsmodel/SnippetError.h"

#include <QHash>
#include <QSet>

#include <unicode/uchar.h>

namespace vantrel {

namespace {

constexpr qsizetype maximumNameLength = 100;
constexpr qsizetype maximumTriggerLength = 40;
constexpr qsizetype maximumScriptBytes = 65536;

// "All" and the display names of the editor languages, compared exactly.
const QStringList supportedLanguages {
    QStringLiteral("All"),
    QStringLiteral("Plain Text"),
    QStringLiteral("Markdown"),
    QStringLiteral("Python"),
    QStringLiteral("Swift"),
    QStringLiteral("JavaScript"),
    QStringLiteral("JSON"),
    QStringLiteral("HTML"),
    QStringLiteral("CSS"),
    QStringLiteral("Shell"),
    QStringLiteral("YAML"),
    QStringLiteral("SQL"),
    QStringLiteral("C / C++"),
    QStringLiteral("Rust"),
};

// Counts user-perceived characters, stopping as soon as the limit is passed.
bool hasAtMostCharacters(QStringView text, qsizetype limit)
{
    // A character takes at least one UTF-16 unit.
    if (text.size() <= limit)
        return true;
    // Returning false ends the walk: with a limit of 40, the 41st character makes `41 <= 40`
    // false, and the rest of a long text is never visited.
    qsizetype count = 0;
    return forEachGrapheme(text, [&](TextRange) { return ++count <= limit; });
}

// A letter or a number in the Unicode sense, judged by the character's first
// code point (so a letter with combining marks is a letter), or "_" or "-".
bool isTriggerCharacter(QStringView character)
{
    if (character == u"_" || character == u"-")
        return true;
    char32_t first = character[0].unicode();
    // A character beyond the basic plane arrives as two UTF-16 units, which must be joined before
    // its properties can be looked up; half a pair is neither alphabetic nor numeric.
    if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(character[0], character[1]);
    // The numeric type covers more than decimal digits, so "½" and "²" pass, while an emoji such
    // as "😀" fails both tests.
    return u_isUAlphabetic(UChar32(first))
        || u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isValidTrigger(QStringView trigger)
{
    // The length goes first, so an overlong trigger is refused before its characters are
    // classified.
    if (!hasAtMostCharacters(trigger, maximumTriggerLength))
        return false;
    return forEachGrapheme(trigger, [&](TextRange range) {
        return isTriggerCharacter(trigger.sliced(range.location, range.length));
    });
}

// Trimming serves only the blank test; the size counts the whole script. 30,000 "€" signs pass the
// unit test but take 90,000 bytes, so the second test refuses them.
bool isValidScript(QStringView script)
{
    // UTF-8 never takes fewer bytes than UTF-16 units.
    return !script.trimmed().isEmpty() && script.size() <= maximumScriptBytes
        && utf8Length(script) <= maximumScriptBytes && !script.contains(QChar(u'\0'));
}

} // namespace

void validateEditorTool(const EditorTool &tool)
{
    // Surrounding spaces do not make a name, yet they count towards its length: " a " has three
    // characters.
    if (tool.name.trimmed().isEmpty() || !hasAtMostCharacters(tool.name, maximumNameLength))
        throw SnippetError::invalid(QStringLiteral("Give this tool a name of 1–100 characters."));
    if (!supportedLanguages.contains(tool.language))
        throw SnippetError::invalid(QStringLiteral("Choose a supported language."));
    if (!isValidTrigger(tool.trigger)) {
        throw SnippetError::invalid(QStringLiteral(
            "A trigger may contain up to 40 letters, numbers, underscores or hyphens."));
    }
    switch (tool.kind) {
    case EditorToolKind::snippet:
        // The expanded text is dropped; the call is made for the error it throws on a bad
        // template.
        expandSnippet(tool.body, {}, u"Untitled");
        break;
    case EditorToolKind::command:
        if (!isValidScript(tool.body))
            throw SnippetError::invalid(QStringLiteral("Use a command script of 1–64 KiB."));
        if (tool.input == EditorCommandInput::none && tool.output == EditorCommandOutput::replace) {
            throw SnippetError::invalid(
                QStringLiteral("Commands with no input must send their output to a new draft."));
        }
        break;
    }
}

// The comparison is exact, so "for" and "For" do not meet. One trigger may serve both Python and
// Swift, but a third snippet using it for "All" overlaps with each. Snippets without a trigger
// overlap with nothing.
bool snippetTriggersOverlap(const EditorTool &a, const EditorTool &b)
{
    static const QString all = QStringLiteral("All");
    return a.kind == EditorToolKind::snippet && b.kind == EditorToolKind::snippet
        && !a.trigger.isEmpty() && a.trigger == b.trigger
        && (a.language == b.language || a.language == all || b.language == all);
}

void validateToolCatalog(
    qint64 version, const QList<EditorTool> &tools, const QList<EditorTool> &checked)
{
    bool acceptable = version == EditorToolCatalog::currentVersion
        && tools.size() <= EditorToolCatalog::maximumToolCount;
    if (acceptable) {
        QSet<QUuid> identities;
        identities.reserve(tools.size());
        for (const EditorTool &tool : tools) {
            if (identities.contains(tool.id)) {
                acceptable = false;
                break;
            }
            identities.insert(tool.id);
        }
    }
    if (!acceptable) {
        throw SnippetError::invalid(
            QStringLiteral("The tools catalog has an unsupported version, duplicate identities "
                           "or more than 200 tools."));
    }

    // Holds pointers into `checked`, which must stay unchanged during the call. With the default
    // empty list nothing is known and every tool is validated.
    QHash<QUuid, const EditorTool *> known;
    known.reserve(checked.size());
    for (const EditorTool &tool : checked)
        known.insert(tool.id, &tool);
    for (const EditorTool &tool : tools) {
        const EditorTool *same = known.value(tool.id);
        // The identity only finds the candidate; the whole tool must be equal, so an edited body
        // under an old identity is checked again.
        if (!same || !(*same == tool))
            validateEditorTool(tool);
    }

    // At most 200 tools, so comparing every pair stays cheap.
    for (qsizetype i = 0; i < tools.size(); ++i) {
        // Starting at i + 1 visits each pair once, at most 19,900 pairs for 200 tools. Already
        // checked tools take part too, since an edited tool may clash with an unchanged one.
        for (qsizetype j = i + 1; j < tools.size(); ++j) {
            if (snippetTriggersOverlap(tools[i], tools[j])) {
                throw SnippetError::invalid(
                    QStringLiteral("The catalog contains overlapping snippet triggers. Resolve "
                                   "them before importing."));
            }
        }
    }
}

} // namespace vantrel
