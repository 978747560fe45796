/*
 * Derives the names a document is shown and saved under from its record and text. A file path in
 * the record takes precedence in the summary and the suggested file name; without one they fall
 * back on the title or the text. The suggested name is cleaned in steps whose order matters, with
 * the language's extension added last.
 */
#include "registry/RecoveryBuffer.h"

#include "platform/TextBoundaries.h"
#include "text/DocumentTitle.h"
#include "text/SplitOnWhitespace.h"

#include <QFileInfo>
#include <QStringList>

#include <array>

namespace vantrel {

namespace {

constexpr qsizetype displayTitleLimit = 200;
constexpr qsizetype fileNameLimit = 70;

// Counts whole graphemes, so a cut does not split an emoji or a letter from its accent. The result
// can hold more QChars than the count.
QString firstCharacters(const QString &text, qsizetype count)
{
    return text.left(graphemePrefixLength(text, count));
}

// Extensions that a title may end in and that the proposed name drops,
// because the language's own extension follows.
bool isKnownExtension(const QString &extension)
{
    static const std::array<QStringView, 21> known
        = {u"txt", u"md", u"py", u"swift", u"js", u"json", u"html", u"css", u"sh", u"yaml", u"sql",
            u"c", u"rs", u"markdown", u"pyw", u"ts", u"tsx", u"jsx", u"yml", u"cpp", u"hpp"};
    for (QStringView each : known) {
        if (extension == each)
            return true;
    }
    return false;
}

// Control and format characters and the path separators of the platforms a
// file may travel to become spaces.
bool isSeparator(char32_t character)
{
    const QChar::Category category = QChar::category(character);
    return category == QChar::Other_Control || category == QChar::Other_Format || character == U'/'
        || character == U':' || character == U'\\';
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

void RecoveryBuffer::setDisplayTitle(const QString &title)
{
    const QString trimmed = firstCharacters(title.trimmed(), displayTitleLimit);
    // Copied before the title changes, because recordChanged needs the old record. A blank title
    // clears the display title.
    const RecoveryDocument previous = m_record;
    m_record.displayTitle = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    recordChanged(previous);
    recordEdit();
}

QString RecoveryBuffer::summaryLine() const
{
    if (m_record.externalPath) {
        return QStringLiteral("File: ") + lastComponent(*m_record.externalPath)
            + QStringLiteral("\nLocation: ") + *m_record.externalPath;
    }
    if (text().isEmpty())
        return QStringLiteral("Draft: Empty untitled draft");
    return QStringLiteral("Draft: ") + automaticTitle(text(), language());
}

// For example, "## Q1/Q2 plan.md" loses its extension, then the marks, then the slash, and gives
// "Q1 Q2 plan" plus the language's extension.
QString RecoveryBuffer::suggestedFileName()
{
    if (m_record.externalPath)
        return lastComponent(*m_record.externalPath);

    QString name = title().trimmed();
    const QString extension = pathExtension(name).toLower();
    // The extra one is the dot. An unknown ending such as "v2" in "notes.v2" stays.
    if (!extension.isEmpty() && isKnownExtension(extension))
        name.chop(extension.size() + 1);

    // Leading marks are dropped only from a derived title, where they are likely a heading; a
    // title the user set keeps them, and so does a "#!" line.
    const bool hasDisplayTitle = m_record.displayTitle && !m_record.displayTitle->isEmpty();
    if (!hasDisplayTitle && name.startsWith(u'#') && !name.startsWith(QStringLiteral("#!"))) {
        qsizetype start = 0;
        while (start < name.size() && (name[start] == u'#' || name[start] == u' '))
            ++start;
        name = name.mid(start);
    }

    QString separated;
    separated.reserve(name.size());
    for (qsizetype i = 0; i < name.size();) {
        // Pairs are joined first, since the category of a half says nothing about the character.
        const bool pair
            = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        const char32_t code
            = pair ? QChar::surrogateToUcs4(name[i], name[i + 1]) : char32_t(name[i].unicode());
        const qsizetype width = pair ? 2 : 1;
        if (isSeparator(code))
            separated.append(u' ');
        else
            separated.append(name.sliced(i, width));
        i += width;
    }

    QStringList words;
    for (QStringView piece : splitOnWhitespace(separated))
        words.append(piece.toString());
    name = words.join(u' ');

    qsizetype begin = 0;
    qsizetype end = name.size();
    // A leading dot would hide the file on Unix, and Windows drops trailing dots and spaces.
    while (begin < end && (name[begin] == u'.' || name[begin] == u' '))
        ++begin;
    while (end > begin && (name[end - 1] == u'.' || name[end - 1] == u' '))
        --end;
    // The limit applies before the extension is added, so the full name can be longer.
    name = firstCharacters(name.sliced(begin, end - begin), fileNameLimit);

    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    return name + u'.' + language().fileExtension();
}

} // namespace vantrel
