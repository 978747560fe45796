#include "toolsmodel/EditorSnippet.h"

#include "platform/TextBoundaries.h"
#include "platform/Utf8Length.h"
#include "toolsmodel/SnippetError.h"

#include <QHash>

namespace vantrel {

namespace {

const QString tooLargeTemplateMessage = QStringLiteral("Keep a snippet under 64 KiB.");
const QString nestedMessage
    = QStringLiteral("Nested placeholders are not supported. Use separate numbered fields.");
const QString unclosedMessage = QStringLiteral("Close the placeholder with }.");
const QString syntaxMessage
    = QStringLiteral("Use $1, ${1:default}, $0, ${SELECTION} or ${FILENAME}.");
const QString tooManyOccurrencesMessage
    = QStringLiteral("Use at most 256 placeholder occurrences.");
const QString conflictingDefaultsMessage
    = QStringLiteral("Repeated fields must have the same default.");
const QString tooLargeExpansionMessage
    = QStringLiteral("The expanded snippet is too large (256 Ki UTF-16 units maximum).");
const QString finalCursorMessage = QStringLiteral("Use a single final cursor position ($0).");

const QString selectionName = QStringLiteral("SELECTION");
const QString fileNameName = QStringLiteral("FILENAME");

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The field number of a placeholder, or -1 unless it is one or more ASCII
// digits (leading zeros allowed) with a value in 0…99.
int fieldNumber(QStringView digits)
{
    if (digits.isEmpty())
        return -1;
    int value = 0;
    for (QChar c : digits) {
        if (!isAsciiDigit(c))
            return -1;
        value = value * 10 + (c.unicode() - u'0');
        if (value > EditorSnippet::maximumFieldNumber)
            return -1;
    }
    return value;
}

class TemplateParser
{
public:
    explicit TemplateParser(QStringView source)
        : m_source(source)
        , m_clusters(TextBreakIterator::Kind::character, source)
    { }

    QList<EditorSnippet::Part> run()
    {
        const qsizetype n = m_source.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = m_source[i];
            if (c == u'\\') {
                // Outside braces "\$", "\\" and "\}" stand for the second
                // character; any other backslash is itself.
                if (i + 1 < n && isEscapableOutside(m_source[i + 1])) {
                    m_literal += m_source[i + 1];
                    i += 2;
                } else {
                    m_literal += c;
                    ++i;
                }
            } else if (c == u'$') {
                flushLiteral();
                i = placeholder(i);
            } else {
                const qsizetype end = literalRunEnd(i);
                m_literal += m_source.sliced(i, end - i);
                i = end;
            }
        }
        flushLiteral();
        return std::move(m_parts);
    }

private:
    static bool isEscapableOutside(QChar c) { return c == u'$' || c == u'\\' || c == u'}'; }

    // Where literal text that starts at `from` (not at a dollar sign or a
    // backslash) ends: at the next dollar sign or backslash that begins a
    // user-perceived character or, when one sits inside a character (after a
    // prepended mark), at that character's end, so it stays literal. Only the
    // run's end is looked up, never one boundary per character.
    qsizetype literalRunEnd(qsizetype from)
    {
        const qsizetype n = m_source.size();
        qsizetype special = from;
        while (special < n && m_source[special] != u'$' && m_source[special] != u'\\')
            ++special;
        if (special == n || m_clusters.isBoundary(special))
            return special;
        const qsizetype end = m_clusters.following(special);
        return end == TextBreakIterator::done || end > n ? n : end;
    }

    void flushLiteral()
    {
        if (!m_literal.isEmpty()) {
            m_parts.append(EditorSnippet::Part::literal(m_literal));
            m_literal.clear();
        }
    }

    // Reads the placeholder whose dollar sign stands at `dollar`; returns
    // where the scan goes on.
    qsizetype placeholder(qsizetype dollar)
    {
        const qsizetype n = m_source.size();
        if (dollar + 1 < n && m_source[dollar + 1] == u'{') {
            QString content;
            qsizetype j = dollar + 2;
            while (true) {
                if (j >= n)
                    throw SnippetError::invalid(unclosedMessage);
                const QChar d = m_source[j];
                if (d == u'}')
                    break;
                if (d == u'\\' && j + 1 < n
                    && (m_source[j + 1] == u'\\' || m_source[j + 1] == u'}')) {
                    content += m_source[j + 1];
                    j += 2;
                    continue;
                }
                if (d == u'$' && j + 1 < n && m_source[j + 1] == u'{')
                    throw SnippetError::invalid(nestedMessage);
                content += d;
                ++j;
            }
            interpret(content);
            return j + 1;
        }
        qsizetype j = dollar + 1;
        while (j < n && isAsciiDigit(m_source[j]))
            ++j;
        if (j == dollar + 1) {
            // A dollar sign that starts nothing is literal text.
            m_literal += u'$';
            return dollar + 1;
        }
        interpret(m_source.sliced(dollar + 1, j - dollar - 1));
        return j;
    }

    void interpret(QStringView content)
    {
        if (content == selectionName || content == fileNameName) {
            m_parts.append(EditorSnippet::Part::variable(content.toString()));
            return;
        }
        const qsizetype colon = content.indexOf(u':');
        const int number = fieldNumber(colon < 0 ? content : content.first(colon));
        if (number < 0)
            throw SnippetError::invalid(syntaxMessage);
        if (m_occurrences >= EditorSnippet::maximumOccurrences)
            throw SnippetError::invalid(tooManyOccurrencesMessage);
        ++m_occurrences;
        std::optional<QString> defaultText;
        if (colon >= 0) {
            defaultText = content.sliced(colon + 1).toString();
            const auto recorded = m_defaults.constFind(number);
            if (recorded != m_defaults.cend() && *recorded != *defaultText)
                throw SnippetError::invalid(conflictingDefaultsMessage);
            m_defaults.insert(number, *defaultText);
        }
        m_parts.append(EditorSnippet::Part::stop(number, std::move(defaultText)));
    }

    QStringView m_source;
    TextBreakIterator m_clusters;
    QList<EditorSnippet::Part> m_parts;
    QString m_literal;
    QHash<int, QString> m_defaults;
    int m_occurrences = 0;
};

} // namespace

QList<EditorSnippet::Part> EditorSnippet::parse(QStringView snippetTemplate)
{
    // UTF-8 never takes fewer bytes than UTF-16 units, so the unit count
    // rules out most oversized templates before converting.
    if (snippetTemplate.size() > maximumTemplateBytes
        || utf8Length(snippetTemplate) > maximumTemplateBytes)
        throw SnippetError::invalid(tooLargeTemplateMessage);
    return TemplateParser(snippetTemplate).run();
}

EditorSnippet::Expansion expandSnippet(
    QStringView snippetTemplate, QStringView selection, QStringView fileName)
{
    const QList<EditorSnippet::Part> parts = EditorSnippet::parse(snippetTemplate);

    // A field shows the default of whichever occurrence carries one; parsing
    // has made sure they all agree.
    QHash<int, QString> defaults;
    for (const EditorSnippet::Part &part : parts) {
        if (part.kind == EditorSnippet::Part::Kind::stop && part.defaultText)
            defaults.insert(part.number, *part.defaultText);
    }

    EditorSnippet::Expansion result;
    // Checked before appending, so a huge selection is refused without being copied.
    auto append = [&](QStringView value) {
        if (value.size() > EditorSnippet::maximumExpandedLength - result.text.size())
            throw SnippetError::invalid(tooLargeExpansionMessage);
        result.text += value;
    };
    for (const EditorSnippet::Part &part : parts) {
        switch (part.kind) {
        case EditorSnippet::Part::Kind::text:
            append(part.text);
            break;
        case EditorSnippet::Part::Kind::variable:
            append(part.text == selectionName ? selection : fileName);
            break;
        case EditorSnippet::Part::Kind::stop: {
            const QString value = defaults.value(part.number);
            const qsizetype location = result.text.size();
            append(value);
            result.stops[part.number].append(TextRange {location, value.size()});
            break;
        }
        }
    }

    QList<TextRange> &finalCaret = result.stops[0];
    if (finalCaret.isEmpty())
        finalCaret.append(TextRange {result.text.size(), 0});
    else if (finalCaret.size() > 1)
        throw SnippetError::invalid(finalCursorMessage);
    return result;
}

} // namespace vantrel
