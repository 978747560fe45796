/*
 * Works out what a rule really searches for and which sources it admits, and converts rules to and
 * from JSON. The stored query keeps its quotes; they are dropped only when the effective query is
 * asked for. Path admission parses the file types anew on each call, then applies the path filter.
 */
#include "searchmodel/TextSearchRule.h"

#include <QLocale>
#include <QSet>

#include <unicode/ubrk.h>

#include <memory>

namespace vantrel {

namespace {

constexpr char16_t straightQuote = u'"';

// The first and the last grapheme cluster are each a lone straight double
// quote, and they are two different clusters. A quote carrying a combining
// mark, or one that a prepended character joins to, is another character.
bool enclosedInStraightQuotes(const QString &query)
{
    const qsizetype length = query.size();
    // The length test comes first because front() and back() need a non-empty string, and because
    // a lone quote must not count as both ends.
    if (length < 2 || query.front() != straightQuote || query.back() != straightQuote)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // ICU iterates over the query's own buffer without copying it, so the query must stay alive
    // and unchanged while the iterator exists.
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(query.utf16()),
            int32_t(length), &status),
        &ubrk_close);
    if (U_FAILURE(status) || !breaks)
        return false;
    const int32_t firstEnd = ubrk_following(breaks.get(), 0);
    const int32_t lastStart = ubrk_preceding(breaks.get(), int32_t(length));
    // For "ab" typed with its quotes, the length is 4, the first cluster ends at 1 and the last
    // starts at 3, so it counts as enclosed. A combining mark after the opening quote would move
    // the first end to 2 and fail the test.
    return firstEnd == 1 && lastStart == int32_t(length) - 1;
}

} // namespace

QString TextSearchRule::effectiveQuery() const
{
    if (mode == TextMatchMode::regex || !enclosedInStraightQuotes(query))
        return query;
    // Two quotes with nothing between them give mid(1, 0), an empty query.
    return query.mid(1, query.size() - 2);
}

bool TextSearchRule::acceptsPath(const QString &path) const
{
    const QLocale locale;
    QSet<QString> extensions;
    qsizetype pieceStart = 0;
    // The index runs one past the last character so that the end closes the final piece. With "md,
    // .TXT" the pieces are "md", an empty one between comma and space, which is skipped, and
    // ".TXT", stored as "txt".
    for (qsizetype i = 0; i <= fileTypes.size(); ++i) {
        if (i < fileTypes.size() && fileTypes[i] != u',' && !fileTypes[i].isSpace())
            continue;
        QStringView piece = QStringView(fileTypes).sliced(pieceStart, i - pieceStart);
        pieceStart = i + 1;
        if (piece.isEmpty())
            continue;
        while (piece.startsWith(u'.'))
            piece = piece.sliced(1);
        while (piece.endsWith(u'.'))
            piece.chop(1);
        // A piece such as "." is empty by now but is still inserted, and that empty entry is what
        // matches a path without an extension.
        extensions.insert(piece.toString().toLower());
    }
    if (!extensions.isEmpty()) {
        // The extension follows the last dot of the last path component.
        QStringView name(path);
        // Trailing slashes go first, or the last component would be empty; a path of "/" alone is
        // kept.
        while (name.size() > 1 && name.endsWith(u'/'))
            name.chop(1);
        // Without a slash lastIndexOf gives -1, so the slice starts at 0 and keeps the whole name.
        name = name.sliced(name.lastIndexOf(u'/') + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        // "a.tar.gz" yields "gz", ".profile" yields "profile", and a name ending in a dot yields
        // the empty extension.
        const QString extension = dot < 0 ? QString() : name.sliced(dot + 1).toString().toLower();
        if (!extensions.contains(extension))
            return false;
    }
    return pathFilter.isEmpty() || locale.toLower(path).contains(locale.toLower(pathFilter));
}

JsonValue toJson(const TextSearchRule &rule)
{
    JsonObjectWriter writer;
    writer.set(u"query", rule.query);
    writer.set(u"scope", rule.scope);
    writer.set(u"mode", rule.mode);
    writer.set(u"field", rule.field);
    writer.set(u"caseSensitive", rule.caseSensitive);
    writer.set(u"wholeWord", rule.wholeWord);
    writer.set(u"fileTypes", rule.fileTypes);
    writer.set(u"pathFilter", rule.pathFilter);
    writer.set(u"includeHidden", rule.includeHidden);
    writer.set(u"includeIgnored", rule.includeIgnored);
    writer.set(u"largeFiles", rule.largeFiles);
    return writer.take();
}

TextSearchRule fromJson(const JsonValue &value, JsonTag<TextSearchRule>)
{
    const JsonObjectReader reader(value, u"TextSearchRule");
    TextSearchRule rule;
    rule.query = reader.required<QString>(u"query");
    rule.scope = reader.required<TextSearchScope>(u"scope");
    rule.mode = reader.required<TextMatchMode>(u"mode");
    rule.field = reader.required<TextSearchField>(u"field");
    rule.caseSensitive = reader.required<bool>(u"caseSensitive");
    rule.wholeWord = reader.required<bool>(u"wholeWord");
    rule.fileTypes = reader.required<QString>(u"fileTypes");
    rule.pathFilter = reader.required<QString>(u"pathFilter");
    rule.includeHidden = reader.required<bool>(u"includeHidden");
    rule.includeIgnored = reader.required<bool>(u"includeIgnored");
    rule.largeFiles = reader.optional<bool>(u"largeFiles");
    return rule;
}

} // namespace vantrel
