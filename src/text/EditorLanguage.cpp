/*
 * Maps a document to one of thirteen languages and a language back to its names, with one constant
 * table serving both directions. detect() looks up the lower-cased result of pathExtension() in
 * that table first and turns to the content when no extension matches, ending in plain. rawValue()
 * reads the table by the case's number, while fromRawValue() and detect() search it row by row and
 * return the value stored in the row. The functions keep no state apart from the list that
 * allCases() builds once.
 */
#include "text/EditorLanguage.h"

#include <array>

namespace vantrel {

namespace {

// Rows must stand in enum order, because rawValue() uses the case's number as the index: a row out
// of place would give one language another's name.
struct LanguageRow
{
    EditorLanguage::Case value;
    const char16_t *name;
    std::array<const char16_t *, 7> extensions; // unused slots are null
};

// Display names and the extensions that select each language, in list order;
// the first matching extension wins.
const LanguageRow rows[EditorLanguage::caseCount] = {
    {EditorLanguage::plain, u"Plain Text", {}},
    {EditorLanguage::markdown, u"Markdown", {u"md", u"markdown"}},
    {EditorLanguage::python, u"Python", {u"py", u"pyw"}},
    {EditorLanguage::swift, u"Swift", {u"swift"}},
    {EditorLanguage::javascript, u"JavaScript", {u"js", u"jsx", u"ts", u"tsx"}},
    {EditorLanguage::json, u"JSON", {u"json", u"jsonc"}},
    {EditorLanguage::html, u"HTML", {u"html", u"htm", u"xml", u"svg"}},
    {EditorLanguage::css, u"CSS", {u"css", u"scss"}},
    {EditorLanguage::shell, u"Shell", {u"sh", u"bash", u"zsh"}},
    {EditorLanguage::yaml, u"YAML", {u"yaml", u"yml", u"toml"}},
    {EditorLanguage::sql, u"SQL", {u"sql"}},
    {EditorLanguage::c, u"C / C++", {u"c", u"h", u"cc", u"cpp", u"hpp", u"java", u"go"}},
    {EditorLanguage::rust, u"Rust", {u"rs"}},
};

} // namespace

QString EditorLanguage::rawValue() const
{
    return QString::fromUtf16(rows[m_case].name);
}

// This does not undo detect(): a "ts" or "toml" path is detected as javascript or yaml, whose
// default extension here is "js" or "yaml".
QString EditorLanguage::fileExtension() const
{
    switch (m_case) {
    case plain:
        return QStringLiteral("txt");
    case markdown:
        return QStringLiteral("md");
    case python:
        return QStringLiteral("py");
    case swift:
        return QStringLiteral("swift");
    case javascript:
        return QStringLiteral("js");
    case json:
        return QStringLiteral("json");
    case html:
        return QStringLiteral("html");
    case css:
        return QStringLiteral("css");
    case shell:
        return QStringLiteral("sh");
    case yaml:
        return QStringLiteral("yaml");
    case sql:
        return QStringLiteral("sql");
    case c:
        return QStringLiteral("c");
    case rust:
        return QStringLiteral("rs");
    }
    return QStringLiteral("txt");
}

std::optional<EditorLanguage> EditorLanguage::fromRawValue(QStringView name)
{
    for (const LanguageRow &row : rows) {
        if (name == QStringView(row.name))
            return EditorLanguage(row.value);
    }
    return std::nullopt;
}

const std::array<EditorLanguage, EditorLanguage::caseCount> &EditorLanguage::allCases()
{
    static const std::array<EditorLanguage, caseCount> cases = {
        plain,
        markdown,
        python,
        swift,
        javascript,
        json,
        html,
        css,
        shell,
        yaml,
        sql,
        c,
        rust,
    };
    return cases;
}

QString pathExtension(QStringView path)
{
    // Slashes at the end are dropped except for a lone one, so "/a/b.tar.gz/" gives "gz", and "/"
    // leaves an empty name and thus no extension.
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const QStringView trimmed = path.first(end);
    const QStringView name = trimmed.sliced(trimmed.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.sliced(dot + 1).toString();
}

EditorLanguage EditorLanguage::detect(const std::optional<QString> &path, QStringView content)
{
    if (path) {
        // The table holds lower case, so "README.MD" finds markdown through "md".
        const QString extension = pathExtension(*path).toLower();
        if (!extension.isEmpty()) {
            for (const LanguageRow &row : rows) {
                for (const char16_t *candidate : row.extensions) {
                    if (candidate && extension == QStringView(candidate))
                        return row.value;
                }
            }
        }
    }
    // A path whose extension is in no row arrives here too, so a script named "run.x" can still be
    // told by its "#!" line.
    if (!content.startsWith(u"#!"))
        return plain;
    // A plain substring test over the whole line, in this order: "#!/bin/bash"
    // contains "sh", and a line naming both python and node is Python.
    if (content.contains(u"python"))
        return python;
    if (content.contains(u"node"))
        return javascript;
    if (content.contains(u"sh"))
        return shell;
    return plain;
}

} // namespace vantrel
