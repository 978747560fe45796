#pragma once

#include "text/EditorLanguage.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

// A document's title derived from its text: a front-matter `title:` (Plain
// Text and Markdown), else the first heading outside code, else the first
// paragraph line or non-empty line, white space collapsed and cut to 60
// characters; "Untitled" when nothing is left. Reads at most the first
// automaticTitleReach UTF-16 units. Pure; any thread.
QString automaticTitle(QStringView text, EditorLanguage language);
// The units scanned and a little room to finish a character cut there.
inline constexpr qsizetype automaticTitleReach = 16384 + 64;

// The title shown for a document: its own `displayTitle` when not empty, else
// the file name of `externalPath`, else automaticTitle() with the language
// `languageName` names, or the language detected from the text's first line.
QString documentTitle(const std::optional<QString> &displayTitle,
    const std::optional<QString> &externalPath, const std::optional<QString> &languageName,
    QStringView text);

// The same for any document record with those three fields.
template <typename Document>
requires requires(const Document &document)
{
    document.displayTitle;
    document.externalPath;
    document.languageName;
}
QString documentTitle(const Document &document, QStringView text)
{
    return documentTitle(document.displayTitle, document.externalPath, document.languageName, text);
}

// Whether any scalar of `string` is a control or format character (general
// category Cc or Cf); false for the empty string.
bool containsControlCharacters(QStringView string);

// Inline Markdown removed from a heading: links and images keep their text,
// code spans, strong, emphasis and strike-through keep their content,
// backslash escapes keep the escaped character.
QString stripInlineMarkdown(QStringView text);

// The text of an ATX heading ("## Title ##" gives "Title") in a trimmed line,
// or none when the line is no such heading.
std::optional<QString> atxHeadingText(QStringView line);

// The YAML scalar of a front-matter `title:` entry: block (| or >), double-
// quoted (JSON escapes), single-quoted ('' for ') or plain; none when the value
// is not a string title. `followingLines` are the lines after the entry up to
// the closing line, used by block scalars.
std::optional<QString> frontMatterScalar(
    QStringView value, const QList<QStringView> &followingLines);

// White space collapsed to single blanks, cut to the first 60 characters;
// "Untitled" when empty.
QString finishTitle(QStringView text);

} // namespace vantrel
