#include "text/EditorSyntaxHighlighter.h"

#include "platform/IcuRegex.h"
#include "platform/ProcessorTime.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <chrono>

namespace vantrel {

namespace {

// The parts every pattern is assembled from (ICU syntax).
constexpr QStringView hashComment = uR"re(#[^\r\n]*)re";
constexpr QStringView sqlComments = uR"re(--[^\r\n]*|/\*(?s:.*?)\*/)re";
constexpr QStringView htmlComment = uR"re(<!--(?s:.*?)-->)re";
constexpr QStringView slashComments = uR"re(//[^\r\n]*|/\*(?s:.*?)\*/)re";
constexpr QStringView quotedStrings = uR"re("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')re";
constexpr QStringView tripleQuotedStrings
    = uR"re((?s:""".*?"""|'''.*?''')|"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')re";
constexpr QStringView numberPart
    = uR"re(\b(?:0[xX][0-9a-fA-F]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)\b)re";
constexpr QStringView htmlTags = uR"re(</?[A-Za-z][^>]*>)re";
// One word list for every language that has keywords; it deliberately mixes
// their vocabularies, case-sensitively.
constexpr QStringView keywordPart
    = uR"re(\b(?:as|async|await|break|case|catch|class|const|continue|def|defer|del|do|elif|else|enum|except|export|extends|false|False|finally|fn|for|from|func|function|guard|if|import|in|is|let|match|mut|nil|None|null|of|pass|private|public|raise|return|self|static|struct|super|switch|throw|throws|trait|true|True|try|type|use|var|void|while|with|yield|SELECT|FROM|WHERE|JOIN|INSERT|UPDATE|DELETE|INTO|VALUES|AND|OR|NOT|NULL)\b)re";

constexpr QStringView markdownHead
    = uR"re((?<comment><!--(?s:.*?)-->)|(?<string>```(?s:.*?)```|`[^`\r\n]+`)|(?<markup>)re";
constexpr QStringView markdownMarkup
    = uR"re((?m:^#{1,6}\s[^\r\n]*|^\s*[-*+]\s)|\*\*[^*\r\n]+\*\*|\[[^\]\r\n]+\]\([^\)\r\n]+\))re";

// The group names in the order a match's kind is decided by.
constexpr std::array<QStringView, 5> groupNames {
    u"comment", u"string", u"keyword", u"number", u"markup"};

QString concatenated(std::initializer_list<QStringView> parts)
{
    QString result;
    for (const QStringView part : parts)
        result.append(part);
    return result;
}

bool isAsciiWordUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z')
        || (unit >= u'0' && unit <= u'9') || unit == u'_';
}

// The line terminators after which "^" matches in the engine's multi-line mode.
bool isLineTerminator(char16_t unit)
{
    return (unit >= u'\n' && unit <= u'\r') || unit == u'\u0085' || unit == u'\u2028'
        || unit == u'\u2029';
}

// Where a match of a language's pattern can begin, so the scan skips the
// positions where none can. It errs only on the side of trying: any unit
// outside ASCII is a candidate, and so is a word that runs into one.
class MatchStarts
{
public:
    explicit MatchStarts(EditorLanguage language)
        : m_lineStarts(language == EditorLanguage::markdown)
    {
        const auto mark = [this](QStringView units) {
            for (const QChar unit : units)
                m_anywhere[unit.unicode()] = true;
        };
        switch (language.value()) {
        case EditorLanguage::plain:
            return;
        case EditorLanguage::markdown:
            mark(u"<`*[");
            return;
        case EditorLanguage::python:
        case EditorLanguage::shell:
        case EditorLanguage::yaml:
            mark(u"#");
            break;
        case EditorLanguage::sql:
            mark(u"-/");
            break;
        case EditorLanguage::html:
            mark(u"<");
            break;
        default:
            mark(u"/");
            break;
        }
        mark(u"\"'");
        m_words = true;
        const QStringView words = keywordPart.sliced(5, keywordPart.size() - 8); // "\b(?:…)\b"
        for (const QStringView word : words.tokenize(u'|'))
            m_keywords.append(word);
        std::sort(m_keywords.begin(), m_keywords.end());
    }

    qsizetype next(QStringView text, qsizetype from) const
    {
        const char16_t *units = text.utf16();
        const qsizetype size = text.size();
        qsizetype at = from;
        while (at < size) {
            const char16_t unit = units[at];
            if (unit >= 0x80)
                return at;
            const char16_t previous = at > 0 ? units[at - 1] : u'\n';
            if (m_anywhere[unit] || (m_lineStarts && isLineTerminator(previous)))
                return at;
            const bool boundary = at == 0 || previous >= 0x80 || !isAsciiWordUnit(previous);
            if (!m_words || !boundary || !isAsciiWordUnit(unit)) {
                ++at;
                continue;
            }
            if (unit >= u'0' && unit <= u'9')
                return at; // a number may start here
            // A word: the keyword alternative matches here only when the whole
            // word is a keyword, and nothing can start inside the word.
            qsizetype end = at + 1;
            while (end < size && units[end] < 0x80 && isAsciiWordUnit(units[end]))
                ++end;
            if (end < size && units[end] >= 0x80)
                return at;
            if (std::binary_search(
                    m_keywords.cbegin(), m_keywords.cend(), text.sliced(at, end - at)))
                return at;
            at = end;
        }
        return -1; // no pattern matches an empty string
    }

private:
    std::array<bool, 128> m_anywhere {};
    bool m_lineStarts;
    bool m_words = false;
    QList<QStringView> m_keywords;
};

} // namespace

double systemUptimeSeconds()
{
    // CLOCK_MONOTONIC on Linux: seconds since boot, never set back.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

QString editorSyntaxPattern(EditorLanguage language)
{
    QStringView comment;
    QStringView string = quotedStrings;
    switch (language.value()) {
    case EditorLanguage::plain:
        return {};
    case EditorLanguage::markdown:
        return concatenated({markdownHead, markdownMarkup, u")"});
    case EditorLanguage::python:
        comment = hashComment;
        string = tripleQuotedStrings;
        break;
    case EditorLanguage::shell:
    case EditorLanguage::yaml:
        comment = hashComment;
        break;
    case EditorLanguage::sql:
        comment = sqlComments;
        break;
    case EditorLanguage::html:
        comment = htmlComment;
        break;
    case EditorLanguage::swift:
    case EditorLanguage::javascript:
    case EditorLanguage::json:
    case EditorLanguage::css:
    case EditorLanguage::c:
    case EditorLanguage::rust:
        comment = slashComments;
        break;
    }
    QString pattern = concatenated({u"(?<comment>", comment, u")|(?<string>", string,
        u")|(?<keyword>", keywordPart, u")|(?<number>", numberPart, u")"});
    if (language == EditorLanguage::html)
        pattern.append(concatenated({u"|(?<markup>", htmlTags, u")"}));
    return pattern;
}

QList<EditorSyntaxToken> highlightSyntax(
    QStringView text, EditorLanguage language, const EditorSyntaxClock &clock)
{
    if (language == EditorLanguage::plain || text.size() > editorSyntaxMaximumLength)
        return {};

    std::optional<IcuRegex> regex;
    try {
        regex.emplace(editorSyntaxPattern(language));
    } catch (const IcuRegexError &) {
        return {};
    }
    // Group number per kind; -1 for a kind the pattern has no group for.
    std::array<int, groupNames.size()> groups {};
    for (size_t kind = 0; kind < groupNames.size(); ++kind)
        groups[kind] = regex->groupNumber(groupNames[kind]);

    const auto now
        = [&clock] { return clock ? clock() : double(threadProcessorTimeNS()) / 1'000'000'000; };
    const double deadline = now() + editorSyntaxTimeLimit;

    QList<EditorSyntaxToken> tokens;
    IcuRegexScan scan;
    const MatchStarts starts(language);
    scan.nextCandidate = [&](qsizetype from) { return starts.next(text, from); };
    // Called while the engine searches between matches and inside long match
    // attempts, so the time limit also holds where nothing matches.
    scan.progress = [&] { return now() <= deadline; };
    const auto visit = [&](const IcuRegexMatch &match) {
        if (now() > deadline || tokens.size() >= editorSyntaxMaximumTokens)
            return false;
        for (size_t kind = 0; kind < groups.size(); ++kind) {
            const TextRange range = match.group(groups[kind]);
            if (groups[kind] >= 0 && range.isFound()) {
                tokens.append({range, EditorSyntaxToken::Kind(kind)});
                break;
            }
        }
        return true;
    };
    try {
        regex->enumerateMatches(text, visit, scan);
    } catch (const IcuRegexError &) {
        // The engine gave up (its backtracking memory ran out at some
        // position): like a stopped run, keep the leading part found so far.
    }
    return tokens;
}

} // namespace vantrel
