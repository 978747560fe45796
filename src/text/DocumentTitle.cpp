/*
 * Chooses a title for a document: a given title first, then the last part of a path, then
 * something found near the start of the text. For plain text and Markdown that search goes through
 * front matter, headings and the first paragraph; for other languages it takes the first line that
 * is not blank. Lines are views into the caller's text, and titles found in them pass through
 * finishTitle(), which collapses white space and limits the length. A separate check at the end
 * looks for control characters.
 */
#include "text/DocumentTitle.h"

#include "platform/IcuRegex.h"
#include "platform/Json.h"
#include "platform/TextBoundaries.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace vantrel {

namespace {

// The scan and detection limits count UTF-16 units, the title limit counts grapheme clusters.
constexpr qsizetype scannedUnits = 16384;
constexpr qsizetype titleCharacters = 60;
constexpr qsizetype detectionUnits = 256;

QString untitled()
{
    return QStringLiteral("Untitled");
}

// Tab and the Unicode space separators: white space without line breaks.
bool isBlank(char16_t unit)
{
    return unit == u'\t' || u_charType(unit) == U_SPACE_SEPARATOR;
}

// White space including line breaks: the separators (Zs, Zl, Zp), U+0009 to
// U+000D and U+0085. All of them lie in the BMP.
bool isSpaceOrNewline(char16_t unit)
{
    if ((unit >= 0x09 && unit <= 0x0d) || unit == 0x85)
        return true;
    const int8_t type = u_charType(unit);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isNewline(char16_t unit)
{
    return (unit >= 0x0a && unit <= 0x0d) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// Keeps line breaks, which isBlank() leaves out. The result is a view into the argument, so
// blockScalar(), which passes a temporary, copies it within the same expression.
QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start].unicode()))
        ++start;
    while (end > start && isBlank(text[end - 1].unicode()))
        --end;
    return text.sliced(start, end - start);
}

// Whether the scalar at `offset` has the White_Space property.
bool startsWithWhiteSpace(QStringView text, qsizetype offset = 0)
{
    if (offset >= text.size())
        return false;
    qsizetype i = offset;
    UChar32 c;
    U16_NEXT(reinterpret_cast<const UChar *>(text.utf16()), i, text.size(), c);
    return u_isUWhiteSpace(c);
}

// Every newline unit is a separator of its own (CR LF leaves an empty line
// between its parts); a trailing separator leaves an empty last line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text[i].unicode())) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    // Runs even when nothing is left, so the list holds at least one line, for empty text too;
    // automaticTitle() relies on that for lines.first().
    lines.append(text.sliced(start));
    return lines;
}

QStringView firstLine(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text[i].unicode()))
            return text.first(i);
    }
    return text;
}

// False for empty text, so a blank line is not taken for a heading underline.
bool consistsOnlyOf(QStringView text, QChar character)
{
    for (const QChar c : text) {
        if (c != character)
            return false;
    }
    return !text.isEmpty();
}

qsizetype leadingRun(QStringView text, QChar character)
{
    qsizetype run = 0;
    while (run < text.size() && text[run] == character)
        ++run;
    return run;
}

QString withoutFirstMatch(const IcuRegex &regex, QStringView text)
{
    const std::optional<IcuRegexMatch> match = regex.firstMatch(text);
    if (!match)
        return text.toString();
    const TextRange range = match->range();
    QString result = text.first(range.location).toString();
    result.append(text.sliced(range.end()));
    return result;
}

// Needs white space before the hashes: Title ## loses its tail, C# keeps its hash.
const IcuRegex &closingHashes()
{
    static const IcuRegex regex(uR"(\s+#+\s*$)");
    return regex;
}

// Allows at most one sign and a comment after the indicator: >- and | # note match, |2 and |text
// do not.
const IcuRegex &blockScalarHeader()
{
    static const IcuRegex regex(uR"(^[|>][+-]?(?:\s+#.*)?$)");
    return regex;
}

// A hash starts a comment only after white space: Plan # draft is cut to Plan, a#b stays whole.
const IcuRegex &trailingComment()
{
    static const IcuRegex regex(uR"(\s+#.*$)");
    return regex;
}

struct InlineRule
{
    IcuRegex regex;
    QString replacement;
};

// Each rule works on the result of the one before, so [_Plan_](x) first becomes _Plan_ and then
// Plan. The emphasis rule leaves snake_case_name alone, because letters touch its underscores on
// the outside.
const std::array<InlineRule, 6> &inlineRules()
{
    static const std::array<InlineRule, 6> rules = {
        // Inline links and images keep their text.
        InlineRule {IcuRegex(uR"(!?\[([^\]]+)\]\([^)]*\))"), QStringLiteral("$1")},
        // Reference links and images keep their text.
        InlineRule {IcuRegex(uR"(!?\[([^\]]+)\]\[[^\]]*\])"), QStringLiteral("$1")},
        // Code spans keep their content.
        InlineRule {IcuRegex(uR"((`+)(.+?)\1)"), QStringLiteral("$2")},
        // Strong emphasis and strike-through.
        InlineRule {IcuRegex(uR"((\*\*|__|~~)(.+?)\1)"), QStringLiteral("$2")},
        // Emphasis that does not touch a letter or digit on the outside.
        InlineRule {IcuRegex(uR"((?<![\p{L}\p{N}])(\*|_)(\S(?:.*?\S)?)\1(?![\p{L}\p{N}]))"),
            QStringLiteral("$2")},
        // Backslash escapes of Markdown punctuation.
        InlineRule {IcuRegex(uR"(\\([\\`*_{}\[\]()#+.!>~-]))"), QStringLiteral("$1")},
    };
    return rules;
}

// /a/b/ gives b, and // gives / because the first character is kept. Without a slash lastIndexOf()
// is -1, so the slice starts at 0 and takes the whole path; an empty path gives an empty name.
QString lastPathComponent(QStringView path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QStringView stripped = path.first(end);
    if (stripped == u"/")
        return QStringLiteral("/");
    return stripped.sliced(stripped.lastIndexOf(u'/') + 1).toString();
}

// Joins the lines below the header with spaces, for | and > alike, up to the first non-empty line
// that is not indented: the indented lines Big and plan give Big plan.
std::optional<QString> blockScalar(QStringView value, const QList<QStringView> &followingLines)
{
    if (!blockScalarHeader().firstMatch(value))
        return std::nullopt;
    QStringList parts;
    for (const QStringView line : followingLines) {
        if (!line.isEmpty() && !startsWithWhiteSpace(line))
            break;
        parts.append(trimmed(line).toString());
    }
    return trimmed(parts.join(u' ')).toString();
}

// The rest of a quoted scalar after its closing quote may only be a comment.
bool isEmptyOrComment(QStringView rest)
{
    const QStringView t = trimmed(rest);
    return t.isEmpty() || t.startsWith(u'#');
}

// Finds the closing quote and lets the JSON parser undo the escapes. An unclosed string, other
// text after the quote or an escape that the parser refuses gives none.
std::optional<QString> doubleQuotedScalar(QStringView value)
{
    qsizetype closing = -1;
    bool escaped = false;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        // Each backslash flips the flag, so a quote after one backslash is escaped and a quote
        // after two closes the string.
        if (c == u'\\') {
            escaped = !escaped;
            continue;
        }
        if (c == u'"' && !escaped) {
            closing = i;
            break;
        }
        escaped = false;
    }
    if (closing < 0 || !isEmptyOrComment(value.sliced(closing + 1)))
        return std::nullopt;
    try {
        const JsonValue decoded = parseJson(value.first(closing + 1).toUtf8());
        if (!decoded.isString())
            return std::nullopt;
        return decoded.toString();
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// A doubled quote stands for one: 'it''s' gives it's. At the end i is just past the closing quote,
// where only a comment may follow.
std::optional<QString> singleQuotedScalar(QStringView value)
{
    QString collected;
    qsizetype i = 1;
    bool closed = false;
    while (i < value.size()) {
        if (value[i] == u'\'') {
            if (i + 1 < value.size() && value[i + 1] == u'\'') {
                collected.append(u'\'');
                i += 2;
                continue;
            }
            closed = true;
            ++i;
            break;
        }
        collected.append(value[i]);
        ++i;
    }
    if (!closed || !isEmptyOrComment(value.sliced(i)))
        return std::nullopt;
    return collected;
}

// Gives none for values that open as a YAML tag, anchor, alias, collection or comment, and for
// null in any letter case or ~.
std::optional<QString> plainScalar(QStringView value)
{
    if (value.isEmpty() || QStringView(u"!&*[{#").contains(value[0]))
        return std::nullopt;
    const QString withoutComment = withoutFirstMatch(trailingComment(), value);
    const QString result = trimmed(withoutComment).toString();
    const QString lowered = result.toLower();
    if (lowered == u"null" || lowered == u"~")
        return std::nullopt;
    return result;
}

// An open code fence; `run` 0 means none is open (a fence is 3 or more).
struct Fence
{
    QChar character;
    qsizetype run = 0;
};

} // namespace

// Joins the words with single spaces before it measures the length, so dropped white space does
// not use up the limit. Text without a word gives the untitled name.
QString finishTitle(QStringView text)
{
    QString collapsed;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpaceOrNewline(text[i].unicode()))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !isSpaceOrNewline(text[i].unicode()))
            ++i;
        if (i > start) {
            if (!collapsed.isEmpty())
                collapsed.append(u' ');
            collapsed.append(text.sliced(start, i - start));
        }
    }
    if (collapsed.isEmpty())
        return untitled();
    collapsed.truncate(graphemePrefixLength(collapsed, titleCharacters));
    return collapsed;
}

// Takes one to six hashes, then white space and text: ## Plan ## gives Plan, while #tag or hashes
// alone give none.
std::optional<QString> atxHeadingText(QStringView line)
{
    const qsizetype run = leadingRun(line, u'#');
    if (run < 1 || run > 6 || run >= line.size())
        return std::nullopt;
    if (!startsWithWhiteSpace(line, run))
        return std::nullopt;
    const QString heading = withoutFirstMatch(closingHashes(), trimmed(line.sliced(run)));
    if (heading.isEmpty())
        return std::nullopt;
    return heading;
}

QString stripInlineMarkdown(QStringView text)
{
    QString result = text.toString();
    for (const InlineRule &rule : inlineRules())
        result = rule.regex.replaceAll(result, rule.replacement);
    return result;
}

// The first character picks the YAML style, and only a block scalar uses the following lines. An
// empty value reaches plainScalar(), which gives none.
std::optional<QString> frontMatterScalar(
    QStringView value, const QList<QStringView> &followingLines)
{
    const QStringView v = trimmed(value);
    if (v.startsWith(u'|') || v.startsWith(u'>'))
        return blockScalar(v, followingLines);
    if (v.startsWith(u'"'))
        return doubleQuotedScalar(v);
    if (v.startsWith(u'\''))
        return singleQuotedScalar(v);
    return plainScalar(v);
}

QString automaticTitle(QStringView text, EditorLanguage language)
{
    qsizetype pieceLength = qMin(text.size(), scannedUnits);
    // Moves the cut to the end of a composed character it would split. If that reaches the end of
    // the text, the last line is whole and is kept below.
    if (pieceLength < text.size())
        pieceLength = widenToComposedCharacters(text, TextRange {0, pieceLength}).end();
    QList<QStringView> lines = splitLines(text.first(pieceLength));
    // A byte order mark would hide a --- or a hash at the start of the line.
    if (lines.first().startsWith(QChar(0xfeff)))
        lines.first() = lines.first().sliced(1);
    if (pieceLength < text.size())
        lines.removeLast(); // it may be cut

    QStringView fallback;
    bool hasFallback = false;
    for (const QStringView line : lines) {
        if (!trimmed(line).isEmpty()) {
            fallback = line;
            hasFallback = true;
            break;
        }
    }
    const auto finishedFallback = [&] { return hasFallback ? finishTitle(fallback) : untitled(); };
    if (language != EditorLanguage::plain && language != EditorLanguage::markdown)
        return finishedFallback();

    // Front matter: "---" first, closed by the first later "---" or "...".
    bool hasFrontMatter = false;
    qsizetype bodyStart = 0;
    // The list is empty when the first line alone ran past the piece and was removed. Without a
    // closing line bodyStart stays 0, and the opening --- is ordinary text.
    if (!lines.isEmpty() && trimmed(lines.first()) == u"---") {
        for (qsizetype closing = 1; closing < lines.size(); ++closing) {
            const QStringView t = trimmed(lines[closing]);
            if (t != u"---" && t != u"...")
                continue;
            hasFrontMatter = true;
            bodyStart = closing + 1;
            for (qsizetype i = 1; i < closing; ++i) {
                if (!lines[i].startsWith(u"title:"))
                    continue;
                const std::optional<QString> title = frontMatterScalar(
                    trimmed(lines[i].sliced(6)), lines.mid(i + 1, closing - i - 1));
                // An empty or unreadable title does not end the search; later title lines and then
                // the body get their turn.
                if (title && !title->isEmpty())
                    return finishTitle(*title);
            }
            break;
        }
    }

    Fence fence;
    std::optional<QStringView> previous;
    std::optional<QStringView> firstParagraph;
    for (qsizetype i = bodyStart; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        const QStringView t = trimmed(line);
        if (!t.isEmpty() && (t[0] == u'`' || t[0] == u'~')) {
            const qsizetype run = leadingRun(t, t[0]);
            if (run >= 3) {
                // An open fence closes only on its own character, in a run at least as long with
                // nothing after it: three backticks do not close a fence of four.
                if (fence.run == 0)
                    fence = Fence {t[0], run};
                else if (t[0] == fence.character && run >= fence.run
                    && trimmed(t.sliced(run)).isEmpty())
                    fence = Fence {};
                previous.reset();
                continue;
            }
        }
        if (fence.run > 0 || line.startsWith(u"    ") || line.startsWith(u'\t')) {
            // Forgets the line above, so an underline after code cannot make a heading of text
            // from before it.
            previous.reset();
            continue;
        }
        // Returns at once, so a heading wins over a paragraph that came before it.
        if (const std::optional<QString> heading = atxHeadingText(t))
            return finishTitle(stripInlineMarkdown(*heading));
        // An underline needs text directly above: Plan over === gives Plan. After a blank line
        // previous is empty, and --- is a plain rule.
        if (previous && !previous->isEmpty()
            && (consistsOnlyOf(t, u'=') || consistsOnlyOf(t, u'-')))
            return finishTitle(stripInlineMarkdown(*previous));
        if (!t.isEmpty() && t != u"---" && t != u"***" && t != u"___" && !firstParagraph)
            firstParagraph = t;
        previous = t;
    }

    // With front matter the fallback would be the opening --- itself, so the first paragraph
    // serves instead.
    if (hasFrontMatter || language == EditorLanguage::markdown)
        return firstParagraph ? finishTitle(*firstParagraph) : untitled();
    return finishedFallback();
}

// The first source that yields a name wins. A display title and a file name are returned as they
// are, without finishTitle().
QString documentTitle(const std::optional<QString> &displayTitle,
    const std::optional<QString> &externalPath, const std::optional<QString> &languageName,
    QStringView text)
{
    if (displayTitle && !displayTitle->isEmpty())
        return *displayTitle;
    if (externalPath) {
        // An empty path names no file; its title comes from the text instead.
        QString name = lastPathComponent(*externalPath);
        if (!name.isEmpty())
            return name;
    }
    std::optional<EditorLanguage> language;
    if (languageName)
        language = EditorLanguage::fromRawValue(*languageName);
    // Also reached when the given language name is not a known one.
    if (!language) {
        const QStringView head = text.first(qMin(text.size(), detectionUnits));
        language = EditorLanguage::detect(std::nullopt, firstLine(head));
    }
    return automaticTitle(text, *language);
}

// Reads whole scalars, since format characters such as U+E0001 lie outside the BMP; U16_NEXT
// itself moves i by one or two units. Tabs, line breaks and U+200D count as well.
bool containsControlCharacters(QStringView string)
{
    const auto *units = reinterpret_cast<const UChar *>(string.utf16());
    const qsizetype size = string.size();
    for (qsizetype i = 0; i < size;) {
        UChar32 c;
        U16_NEXT(units, i, size, c);
        const int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return true;
    }
    return false;
}

} // namespace vantrel
