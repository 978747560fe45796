/*
 * Turns a text into foldable regions and a list of its headings or declarations.
 * computeEditorStructure() answers plain and overlong texts itself and hands others to a
 * StructureScan. Markdown takes one pass over its lines; other languages get a copy with comments
 * and strings blanked, then a bracket pass if they use brackets and a line pass over that copy.
 * The copy keeps length and line breaks, so its offsets hold in the text. finish() reduces the
 * regions to one per header in rising order, which fold() needs for its binary search.
 * Cancellation travels as an exception and yields an empty structure.
 */
#include "text/EditorStructure.h"

#include "platform/Async.h"
#include "platform/IcuRegex.h"
#include "text/EditorLineIndex.h"

#include <algorithm>
#include <numeric>

namespace vantrel {

namespace {

// One limit shared by the regions, the symbols and the stack of open brackets. Reaching it stops
// the collecting, not the scan, and marks the result as limited.
constexpr qsizetype cap = EditorStructure::maximumCount;
// The engine's work allowed for one line's declaration search, in its units
// of about 10,000 steps: far above what any line of code of the longest
// length read needs, and a few milliseconds at most.
constexpr qint32 symbolSearchStepLimit = 100;

// Thrown inside the scan when its task was cancelled; caught at the entry.
struct ScanCancelled
{ };

// Units that may begin a comment or a string in some language.
bool startsConstruct(char16_t unit)
{
    // This is a cheap first filter with no regard to the language; the branches in
    // blankCommentsAndStrings() decide what the unit really opens. A new opener has to be added
    // here too, or its branch is never reached.
    return unit == u'#' || unit == u'<' || unit == u'-' || unit == u'/' || unit == u'\''
        || unit == u'"' || unit == u'`';
}

bool isLineBreak(char16_t unit)
{
    // This must be the same set of units that EditorLineIndex splits lines at. If a break were
    // missing here, blanking would overwrite it and a line comment would run on into the next
    // line.
    return unit == u'\n' || unit == u'\r' || unit == u'\u2028' || unit == u'\u2029';
}

// White space and line breaks (Unicode separators, U+0009 to U+000D, U+0085).
bool isSpace(char16_t unit)
{
    return QChar::isSpace(unit);
}

// Unicode space separators and the tab.
bool isHorizontalSpace(char16_t unit)
{
    return unit == u'\t' || QChar::category(unit) == QChar::Separator_Space;
}

template <typename Predicate> QStringView trimmedWhere(QStringView text, Predicate isTrimmed)
{
    // The second loop stops at `begin`, so a text made up wholly of trimmed units gives an empty
    // view.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

qsizetype leadingCount(QStringView text, char16_t unit)
{
    qsizetype count = 0;
    while (count < text.size() && text[count] == unit)
        ++count;
    return count;
}

// The per-line declaration pattern of a language; empty when it has none.
QString symbolPattern(EditorLanguage language)
{
    // findSymbol() relies on the groups of these patterns: the last group that took part is the
    // name, and the first, if it is a different one, is the keyword that becomes the kind.
    switch (language.value()) {
    case EditorLanguage::python:
        return QStringLiteral(R"re(^\s*(?:async\s+)?(def|class)\s+([\p{L}_][\p{L}\p{N}_]*))re");
    case EditorLanguage::swift:
        // "class" is both a modifier and a keyword. In "class func make" it is taken as a modifier
        // and the symbol is the func "make"; in "class Foo" the modifier match fails at "Foo" and
        // is given back, so the keyword is "class".
        return QStringLiteral(
            R"re(^\s*(?:(?:public|private|fileprivate|internal|open|final|static|class|override|mutating|nonisolated)\s+)*(func|class|struct|enum|protocol|actor|extension|typealias)\s+([\p{L}_][\p{L}\p{N}_.]*))re");
    case EditorLanguage::javascript:
        return QStringLiteral(
            R"re(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?(function|class|interface|type|const|let)\s+([\p{L}_$][\p{L}\p{N}_$]*))re");
    case EditorLanguage::css:
        return QStringLiteral(R"re(^\s*()([^{}]+)\s*\{)re");
    case EditorLanguage::shell:
        // "function go" fills groups 1 and 2, while "go()" fills 3 and 4, with 3 matching no text.
        // The empty group leaves the kind at its default, so both forms are listed as "Function".
        return QStringLiteral(R"re(^\s*(?:(function)\s+)([\w]+)|^\s*()([\w]+)\s*\(\))re");
    case EditorLanguage::c:
        // The second form needs a word before the name and a "{" or the end after the parentheses.
        // So "int f(int a) {" gives "f", while "int f(int a);" and a bare "run(x)" give nothing.
        return QStringLiteral(
            R"re(^\s*(?:(class|struct|enum|interface)\s+([\w]+)|(?:[\w:*<>]+\s+)+([\w]+)\s*\([^;]*\)\s*(?:\{|$)))re");
    case EditorLanguage::rust:
        return QStringLiteral(
            R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:async\s+)?(fn|struct|enum|trait|impl|mod|type)\s+([\p{L}_][\p{L}\p{N}_:]*))re");
    // With an empty pattern scanLines() builds no searcher, but it still walks the lines, which
    // yaml needs for its indentation blocks.
    default:
        return {};
    }
}

// The first letter upper case, the rest lower case.
QString capitalized(QStringView word)
{
    // sliced(1) below needs at least one unit.
    if (word.isEmpty())
        return {};
    return word.first(1).toString().toUpper() + word.sliced(1).toString().toLower();
}

// Holds one scan of one text. The passes add to m_regions and m_symbols and finish() moves the
// symbols out, so run() is meant for a single call. The text is kept as a view and must outlive
// the object; the cancellation flag may be null.
class StructureScan
{
public:
    StructureScan(QStringView text, EditorLanguage language, const CancellationFlag *cancellation)
        : m_text(text)
        , m_language(language)
        , m_cancellation(cancellation)
        , m_starts(EditorLineIndex::build(text).starts)
    { }

    EditorStructure run()
    {
        if (m_language == EditorLanguage::markdown) {
            scanHeadings();
        } else {
            // Blanking has to come first: a brace inside a string or a "class" inside a comment
            // would otherwise count as code in the two passes that follow.
            const QString blanked = blankCommentsAndStrings();
            if (usesBrackets())
                scanBrackets(blanked);
            scanLines(blanked);
        }
        return finish();
    }

private:
    struct OpenLine
    {
        qsizetype line;
        qsizetype value; // a heading's level or a block's indentation width
    };

    qsizetype lineCount() const { return m_starts.size(); }
    qsizetype lineEnd(qsizetype line) const
    {
        // The end includes the line's break, and the last line ends with the text.
        return line + 1 < lineCount() ? m_starts[line + 1] : m_text.size();
    }
    // The line holding `offset`.
    qsizetype lineOf(qsizetype offset) const
    {
        return qsizetype(
                   std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset) - m_starts.cbegin())
            - 1;
    }

    // Throwing leaves all nested loops at once. The loops call this at intervals of lines or
    // units, so that the test costs little beside the work itself.
    void checkCancelled() const
    {
        if (m_cancellation && m_cancellation->isCancelled())
            throw ScanCancelled {};
    }

    bool isHashCommentLanguage() const
    {
        return m_language == EditorLanguage::python || m_language == EditorLanguage::shell
            || m_language == EditorLanguage::yaml;
    }
    bool usesBrackets() const { return !isHashCommentLanguage(); }
    bool usesIndentation() const
    {
        return m_language == EditorLanguage::python || m_language == EditorLanguage::yaml;
    }

    // A region that keeps line a visible, hides lines a+1 to b-1 and keeps
    // line b visible (b past the last line: everything to the end).
    void addRegion(qsizetype a, qsizetype b)
    {
        if (a >= b || a + 1 >= lineCount())
            return;
        const qsizetype bodyStart = m_starts[a + 1];
        const qsizetype bodyEnd = b < lineCount() ? m_starts[b] : m_text.size();
        if (bodyEnd <= bodyStart)
            return;
        if (m_regions.size() >= cap) {
            m_capReached = true; // the outline is incomplete from here on
            return;
        }
        m_regions.append(EditorFoldRegion {m_starts[a], {bodyStart, bodyEnd - bodyStart}});
    }

    // Markdown: sections between headings, and code fences.
    void scanHeadings()
    {
        // A stack of open sections whose levels rise strictly from bottom to top.
        QList<OpenLine> sections;
        struct Fence
        {
            char16_t unit = 0;
            qsizetype run = 0; // 0: no fence is open
            qsizetype line = 0;
        };
        Fence fence;
        for (qsizetype i = 0; i < lineCount(); ++i) {
            if (i % 1024 == 0)
                checkCancelled();
            const QStringView line
                = trimmedWhere(m_text.sliced(m_starts[i], lineEnd(i) - m_starts[i]), isSpace);
            if (line.startsWith(u'`') || line.startsWith(u'~')) {
                const char16_t unit = line.front().unicode();
                const qsizetype run = leadingCount(line, unit);
                if (run >= 3) {
                    // A fence is closed by a run of the same unit that is at least as long as the
                    // opening one, so three backticks inside a fence of four are content. Such a
                    // line is skipped either way and never tested as a heading.
                    if (fence.run == 0) {
                        fence = Fence {unit, run, i};
                    } else if (fence.unit == unit && run >= fence.run) {
                        addRegion(fence.line, i);
                        fence = Fence {};
                    }
                    continue;
                }
            }
            // Inside a fence a line such as "# install" is code, not a heading.
            if (fence.run > 0)
                continue;
            const qsizetype level = leadingCount(line, u'#');
            // One to six "#" must be followed by a space, so "#tag" is no heading. Neither is "##"
            // alone: the line is trimmed, so nothing follows the run.
            if (level < 1 || level > 6 || level >= line.size() || !isSpace(line[level].unicode()))
                continue;
            while (!sections.isEmpty() && sections.last().value >= level) {
                addRegion(sections.last().line, i);
                sections.removeLast();
            }
            sections.append(OpenLine {i, level});
            if (m_symbols.size() < cap) {
                m_symbols.append(
                    EditorSymbol {trimmedWhere(line.sliced(level), isHorizontalSpace).toString(),
                        QStringLiteral("Heading %1").arg(level), i + 1,
                        {m_starts[i], lineEnd(i) - m_starts[i]}});
            }
        }
        for (const OpenLine &section : std::as_const(sections))
            addRegion(section.line, lineCount());
        if (fence.run > 0)
            addRegion(fence.line, lineCount());
    }

    // Pass one of code: a copy of the text with every comment and string
    // replaced by spaces (line breaks kept), so later passes see only code.
    // Multi-line constructs and runs of standalone line comments fold.
    QString blankCommentsAndStrings()
    {
        const qsizetype size = m_text.size();
        const char16_t *in = m_text.utf16();
        // Tests read the original through `in` and blanks are written to this separate copy
        // through `out`, so what was blanked earlier never affects a later decision.
        QString blanked = m_text.toString();
        char16_t *out = reinterpret_cast<char16_t *>(blanked.data());

        const bool hashComments = isHashCommentLanguage();
        // In html a "//" is ordinary content, as in the address of a link, and must not blank the
        // rest of its line.
        const bool slashComments = !hashComments && m_language != EditorLanguage::html;
        const bool blockComments = !hashComments;
        const auto startsWithAt = [&](qsizetype at, QStringView what) {
            return size - at >= what.size() && m_text.sliced(at, what.size()) == what;
        };

        // Standalone line comments on consecutive lines form one block.
        qsizetype blockFirst = -1;
        // Both ends are -1 while no block is open. The block stays open across code and is closed
        // when a standalone comment turns up that is not on the next line, or at the end of the
        // text.
        qsizetype blockLast = -1;
        const auto closeCommentBlock = [&] {
            if (blockFirst >= 0 && blockFirst < blockLast)
                addRegion(blockFirst, blockLast + 1);
            blockFirst = blockLast = -1;
        };

        const auto blank = [&](qsizetype from, qsizetype to) {
            for (qsizetype k = from; k < to; ++k) {
                if (!isLineBreak(in[k]))
                    out[k] = u' ';
            }
        };
        const auto lineComment = [&](qsizetype start) {
            qsizetype end = start;
            while (end < size && !isLineBreak(in[end])) {
                if (end % 4096 == 0)
                    checkCancelled();
                ++end;
            }
            blank(start, end);
            const qsizetype line = lineOf(start);
            // The original text is examined, not the blanked copy, so a comment that follows code
            // or another comment on its line does not count as standalone.
            const QStringView before = m_text.sliced(m_starts[line], start - m_starts[line]);
            if (trimmedWhere(before, isHorizontalSpace).isEmpty()) {
                if (blockFirst >= 0 && line == blockLast + 1) {
                    blockLast = line;
                } else {
                    closeCommentBlock();
                    blockFirst = blockLast = line;
                }
            }
            // This is the offset of the line break itself, which the main loop then steps over as
            // an ordinary unit.
            return end;
        };
        // A multi-line construct folds up to the line holding its last unit.
        const auto spanned = [&](qsizetype start, qsizetype end) {
            blank(start, end);
            addRegion(lineOf(start), lineOf(end - 1));
            return end;
        };
        const auto blockComment = [&](qsizetype start, QStringView open, QStringView close) {
            qsizetype end = start + open.size();
            for (;; ++end) {
                if (end >= size) {
                    end = size;
                    break;
                }
                if (end % 4096 == 0)
                    checkCancelled();
                if (in[end] == close.front() && startsWithAt(end, close)) {
                    end += close.size();
                    break;
                }
            }
            return spanned(start, end);
        };
        // Strings end after their delimiter; a backslash escapes one unit.
        const auto string = [&](qsizetype start, QStringView delimiter) {
            qsizetype end = start + delimiter.size();
            for (;;) {
                if (end >= size) {
                    // An escape in the last position moves `end` one past the size, so it is
                    // brought back before anything is blanked.
                    end = size;
                    break;
                }
                if (end % 4096 == 0)
                    checkCancelled();
                if (in[end] == u'\\') {
                    end += 2;
                } else if (in[end] == delimiter.front() && startsWithAt(end, delimiter)) {
                    end += delimiter.size();
                    break;
                } else {
                    ++end;
                }
            }
            return spanned(start, end);
        };

        qsizetype position = 0;
        while (position < size) {
            if (position % 4096 == 0)
                checkCancelled();
            const char16_t unit = in[position];
            // The backtick is the highest unit that startsConstruct() accepts, so lower-case
            // letters and everything above are passed over by one comparison. An opener with a
            // higher value would need this bound raised.
            if (unit > u'`' || !startsConstruct(unit)) {
                ++position;
                continue;
            }
            // The first branch that fits wins, so longer or language-bound openers come before the
            // general quotes. In rust 'a' and '\n' are blanked as literals, told by the third unit
            // or the backslash, while the quote of a lifetime such as 'a in "&'a str" is stepped
            // over and opens no string.
            if (unit == u'#' && hashComments) {
                position = lineComment(position);
            } else if (m_language == EditorLanguage::html && startsWithAt(position, u"<!--")) {
                position = blockComment(position, u"<!--", u"-->");
            } else if (m_language == EditorLanguage::sql && startsWithAt(position, u"--")) {
                position = lineComment(position);
            } else if (slashComments && startsWithAt(position, u"//")) {
                position = lineComment(position);
            } else if (blockComments && startsWithAt(position, u"/*")) {
                position = blockComment(position, u"/*", u"*/");
            } else if (unit == u'\'' && m_language == EditorLanguage::rust && size - position > 2) {
                // A character literal, or else a lifetime, which stays code.
                if (in[position + 1] == u'\\' || in[position + 2] == u'\'')
                    position = string(position, u"'");
                else
                    ++position;
            } else if (m_language == EditorLanguage::python
                && (startsWithAt(position, u"\"\"\"") || startsWithAt(position, u"'''"))) {
                // The delimiter is cut from the text, so the string closes with the same kind of
                // quote. Were this tested after the single quotes, three quotes would read as an
                // empty string and the start of another.
                position = string(position, m_text.sliced(position, 3));
            } else if (unit == u'"' || unit == u'\'') {
                position = string(position, m_text.sliced(position, 1));
            } else if (unit == u'`' && m_language == EditorLanguage::javascript) {
                position = string(position, u"`");
            } else {
                ++position;
            }
        }
        // A comment block that reaches the end of the text has no later comment to close it.
        closeCommentBlock();
        return blanked;
    }

    // Pass two: matching "{}" and "[]" pairs over several lines fold.
    void scanBrackets(const QString &blanked)
    {
        QList<std::pair<char16_t, qsizetype>> openers; // unit and line
        qsizetype line = 0;
        const qsizetype size = blanked.size();
        for (qsizetype k = 0; k < size; ++k) {
            // The line moves forward along with k, so the whole pass stays linear without a search
            // for each bracket.
            while (line + 1 < lineCount() && m_starts[line + 1] <= k)
                ++line;
            const char16_t unit = blanked[k].unicode();
            if (unit == u'{' || unit == u'[') {
                if (openers.size() < cap)
                    openers.append(std::pair {unit, line});
                else
                    m_capReached = true;
            } else if ((unit == u'}' || unit == u']') && !openers.isEmpty()) {
                const char16_t opener = unit == u'}' ? u'{' : u'[';
                // A closer of the other kind is ignored and the opener stays, so in "{ ] }" the
                // braces still pair.
                if (openers.last().first == opener) {
                    addRegion(openers.last().second, line);
                    openers.removeLast();
                }
            }
        }
    }

    // Pass three: indentation blocks and one declaration per line.
    void scanLines(const QString &blanked)
    {
        std::optional<IcuRegexSearcher> pattern;
        if (const QString source = symbolPattern(m_language); !source.isEmpty()) {
            try {
                pattern.emplace(IcuRegex(source), blanked);
                // Some lines make a pattern backtrack for long (the rule
                // pattern over a line of blanks before a "}" is cubic in its
                // length): such a line is given up like a line too long to
                // read, and a cancelled task stops even inside one search.
                pattern->setStepLimit(symbolSearchStepLimit);
                pattern->setProgress(
                    [this] { return !(m_cancellation && m_cancellation->isCancelled()); });
            } catch (const IcuRegexError &) {
                pattern.reset(); // the language gets no symbols
            }
        }
        QList<OpenLine> blocks;
        for (qsizetype i = 0; i < lineCount(); ++i) {
            if (i % 1024 == 0)
                checkCancelled();
            const TextRange lineRange {m_starts[i], lineEnd(i) - m_starts[i]};
            // The length includes the break. A skipped line adds no symbol and leaves the open
            // indentation blocks as they are.
            if (lineRange.length > EditorStructure::maximumLineLength) {
                m_lineSkipped = true;
                continue;
            }
            const QStringView line
                = QStringView(blanked).sliced(lineRange.location, lineRange.length);
            if (usesIndentation())
                trackIndentation(blocks, line, i);
            if (pattern && m_symbols.size() < cap)
                findSymbol(*pattern, blanked, lineRange, i);
        }
        // Blocks still open here run to the end of the text.
        for (const OpenLine &block : std::as_const(blocks))
            addRegion(block.line, lineCount());
    }

    void trackIndentation(QList<OpenLine> &blocks, QStringView line, qsizetype index)
    {
        // The line comes from the blanked copy, so in "if x:  # note" the content still ends with
        // the colon.
        const QStringView content = trimmedWhere(line, isSpace);
        if (content.isEmpty())
            return; // blank, or only comments and strings
        qsizetype width = 0;
        for (const QChar c : line) {
            if (c == u' ')
                width += 1;
            else if (c == u'\t')
                width = (width / 8 + 1) * 8;
            else
                break;
        }
        // A line at the same width or less ends a block. With "def f:" at 0 and "if x:" at 4, a
        // line at width 4 closes the inner block and one at 0 closes both. Blank lines returned
        // earlier, so those before the closing line are hidden with the block.
        while (!blocks.isEmpty() && width <= blocks.last().value) {
            addRegion(blocks.last().line, index);
            blocks.removeLast();
        }
        if (content.endsWith(u':'))
            blocks.append(OpenLine {index, width});
    }

    void findSymbol(
        IcuRegexSearcher &pattern, const QString &blanked, TextRange lineRange, qsizetype index)
    {
        // A rule needs its "{": without one on the line there is no match.
        if (m_language == EditorLanguage::css
            && !QStringView(blanked).sliced(lineRange.location, lineRange.length).contains(u'{'))
            return;
        std::optional<IcuRegexMatch> match;
        try {
            match = pattern.firstMatch(lineRange);
        } catch (const IcuRegexError &error) {
            // A cancelled search must end the whole scan, whereas any other error costs this one
            // line its symbol.
            if (error.kind() == IcuRegexError::Kind::cancelled)
                throw ScanCancelled {};
            m_lineSkipped = true; // the engine gave up on this line
            return;
        }
        if (!match)
            return;
        // Alternatives leave some groups unmatched, so the name's number varies. In c, "struct P"
        // fills groups 1 and 2 and is listed as "Struct", while "int f() {" fills group 3 alone
        // and keeps the default kind.
        QList<int> taking;
        for (int group = 1; group < match->groups.size(); ++group) {
            if (match->group(group).isFound())
                taking.append(group);
        }
        if (taking.isEmpty())
            return;
        const TextRange name = match->group(taking.last());
        if (name.isEmpty())
            return;
        QString kind = QStringLiteral("Function");
        if (taking.size() > 1) {
            const TextRange keyword = match->group(taking.first());
            if (!keyword.isEmpty())
                kind = capitalized(QStringView(blanked).sliced(keyword.location, keyword.length));
        }
        // The name is trimmed for display, because a css selector is captured with the blanks
        // before its "{". The range is stored as matched, and the line number counts from 1.
        m_symbols.append(EditorSymbol {
            QStringView(blanked).sliced(name.location, name.length).trimmed().toString(), kind,
            index + 1, name});
    }

    // Keeps the longest region per header (the first added among equals),
    // sorted by header.
    EditorStructure finish()
    {
        // Indices are sorted rather than the regions, and stably, so regions that share a header
        // stay in the order in which the passes added them.
        QList<qsizetype> order(m_regions.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
            [this](qsizetype a, qsizetype b) { return m_regions[a].header < m_regions[b].header; });
        EditorStructure structure;
        for (const qsizetype index : std::as_const(order)) {
            const EditorFoldRegion &region = m_regions[index];
            if (!structure.folds.isEmpty() && structure.folds.last().header == region.header) {
                // Two constructs can begin on one line, each with its own region. For bodies of 40
                // and 90 units under the same header, the one of 90 remains.
                if (region.body.length > structure.folds.last().body.length)
                    structure.folds.last() = region;
            } else {
                structure.folds.append(region);
            }
        }
        structure.symbols = std::move(m_symbols);
        // Symbols stop being added at the limit without a flag, so reaching it is read as
        // incomplete, even if the text held exactly that many.
        structure.limited = m_lineSkipped || m_capReached || structure.symbols.size() >= cap
            || structure.folds.size() >= cap;
        return structure;
    }

    QStringView m_text;
    EditorLanguage m_language;
    const CancellationFlag *m_cancellation;
    QList<qsizetype> m_starts;
    QList<EditorFoldRegion> m_regions;
    QList<EditorSymbol> m_symbols;
    bool m_lineSkipped = false;
    bool m_capReached = false;
};

} // namespace

std::optional<EditorFoldRegion> EditorStructure::fold(qsizetype header) const
{
    // The header must be the exact start offset of a line; an offset inside the line finds
    // nothing.
    const auto found = std::lower_bound(folds.cbegin(), folds.cend(), header,
        [](const EditorFoldRegion &region, qsizetype offset) { return region.header < offset; });
    if (found == folds.cend() || found->header != header)
        return std::nullopt;
    return *found;
}

EditorStructure computeEditorStructure(
    QStringView text, EditorLanguage language, const CancellationFlag *cancellation)
{
    // This is tested before the scan is constructed, since the constructor already walks the whole
    // text for its line starts.
    if (text.size() > EditorStructure::maximumTextLength) {
        EditorStructure tooLong;
        tooLong.limited = true;
        return tooLong;
    }
    if (language == EditorLanguage::plain)
        return {};
    try {
        return StructureScan(text, language, cancellation).run();
    } catch (const ScanCancelled &) {
        // Whatever was collected before the cancellation is discarded. The result looks the same
        // as that of a plain text, so it does not tell the caller which of the two happened.
        return {};
    }
}

} // namespace vantrel
