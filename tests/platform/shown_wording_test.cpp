// The program's texts name this computer and Sync, never another platform's
// machine, cloud, file manager or keys: every string literal in the sources is
// read (comments are not shown to anyone) and checked for those words.
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// One literal as written between its quotes, with the line, counted from 1, on which it was
// recorded.
struct Literal
{
    int line = 0;
    QString text;
};

bool isHexDigit(QChar c)
{
    return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
}

// The string literals of a C++ source, comments and character literals
// left out; raw strings included.
QList<Literal> stringLiterals(const QString &source)
{
    QList<Literal> literals;
    int line = 1;
    const qsizetype size = source.size();
    qsizetype at = 0;
    // Past the end this gives a null character, which equals none of those compared below, so the
    // branches can look ahead without checking the size.
    const auto peek = [&](qsizetype offset) {
        return at + offset < size ? source[at + offset] : QChar();
    };
    // The order of the branches matters. Comments are taken before quotes, so an apostrophe or a
    // quote in a comment opens nothing, and a raw string is taken before a plain one, because its
    // text may hold quotes and backslashes that mean nothing there.
    while (at < size) {
        const QChar c = source[at];
        if (c == u'\n') {
            ++line;
            ++at;
        } else if (c == u'/' && peek(1) == u'/') {
            // Stops at the line break without passing it, so the first branch counts the line.
            while (at < size && source[at] != u'\n')
                ++at;
        } else if (c == u'/' && peek(1) == u'*') {
            at += 2;
            while (at < size && !(source[at] == u'*' && peek(1) == u'/')) {
                if (source[at] == u'\n')
                    ++line;
                ++at;
            }
            at += 2;
        } else if (c == u'R' && peek(1) == u'"'
            && (at == 0 || !(source[at - 1].isLetterOrNumber() || source[at - 1] == u'_')
                || source[at - 1] == u'u' || source[at - 1] == u'8' || source[at - 1] == u'L'
                || source[at - 1] == u'U')) {
            // Between the quote and the parenthesis stands an optional delimiter, which the end
            // must repeat: R"x(Reveal in Finder)x" is closed by )x" and not by an earlier quote.
            // The condition above refuses an R that merely ends a longer name, but lets the
            // encoding prefixes through.
            const qsizetype open = source.indexOf(u'(', at + 2);
            if (open < 0)
                break;
            const QString closing
                = u')' + source.mid(at + 2, open - at - 2) + u'"';
            const qsizetype end = source.indexOf(closing, open + 1);
            if (end < 0)
                break;
            const QString text = source.mid(open + 1, end - open - 1);
            // Recorded before the line breaks inside are added, so the literal carries the line it
            // opens on.
            literals.append({line, text});
            line += int(text.count(u'\n'));
            at = end + closing.size();
        } else if (c == u'\'' && at > 0 && isHexDigit(source[at - 1]) && isHexDigit(peek(1))
            && peek(2) != u'\'') {
            // A digit separator (1'000), not a character literal.
            ++at;
        } else if (c == u'"' || c == u'\'') {
            // Character literals take the same path, or the quote in '"' would open a string and
            // turn the rest of the line inside out. They are read but not recorded.
            const QChar quote = c;
            QString text;
            ++at;
            while (at < size && source[at] != quote && source[at] != u'\n') {
                // The backslash is dropped and the next character kept as it is, so an escaped
                // quote does not end the literal. Nothing is decoded: \n leaves the letter n.
                if (source[at] == u'\\' && at + 1 < size) {
                    text.append(source[at + 1]);
                    at += 2;
                } else {
                    text.append(source[at++]);
                }
            }
            ++at;
            if (quote == u'"')
                literals.append({line, text});
        } else {
            ++at;
        }
    }
    return literals;
}

// The words a person on this computer must not meet, with what stands in
// for each.
struct Word
{
    // A regular expression, read as UTF-8 and matched with regard to case.
    const char *pattern;
    // Goes into the failure message alone, to tell whoever wrote the text what to put instead.
    const char *insteadSay;
};
// Word borders keep \bMac\b from matching "Machine" and \bOption\b from matching "Options"; a
// pattern without them also matches inside a longer word.
const Word kForeignWords[] {
    {R"(\bMac\b)", "this computer, your other computer"},
    {R"(iCloud)", "Sync, the sync server"},
    {R"(\bFinder\b)", "the file manager"},
    // Keys by their labels on this computer's keyboard; a bare "Command"
    // names commands ("Run Command…").
    {R"(Command or)", "Ctrl or Meta"},
    {R"(Command\+)", "Ctrl+"},
    {"\u2318", "Ctrl"},
    {"\u2325", "Alt"},
    {R"(\bOption\b)", "Alt"},
    {R"(Return key)", "Enter"},
};

// Gives one hit per literal however often the word occurs in it, in the form name:line: "text".
QStringList hitsIn(const QString &name, const QString &source, const QRegularExpression &word)
{
    QStringList hits;
    for (const Literal &literal : stringLiterals(source)) {
        if (word.match(literal.text).hasMatch())
            hits.append(QStringLiteral("%1:%2: \"%3\"").arg(name).arg(literal.line).arg(literal.text));
    }
    return hits;
}

TEST(ShownWording, TheScannerReadsStringsAndSkipsComments)
{
    const QString sample = QStringLiteral(
        "// Asks the Finder on this Mac\n"
        "/* iCloud\n notes */ auto a = QStringLiteral(\"Saved on this Mac\");\n"
        "auto b = tr(\"Escaped \\\" quote, then iCloud\"); char c = '\"';\n"
        "auto d = R\"x(Reveal in Finder)x\"; auto e = \"Machine\"; int f = 1'000;\n"
        "auto g = u8\"on a Mac\"; char h = u8'a';\n");
    const QList<Literal> literals = stringLiterals(sample);
    QStringList texts;
    for (const Literal &literal : literals)
        texts.append(QString::number(literal.line) + u':' + literal.text);
    EXPECT_EQ(texts,
        (QStringList {"3:Saved on this Mac", "4:Escaped \" quote, then iCloud",
            "5:Reveal in Finder", "5:Machine", "6:on a Mac"}));
    QStringList found;
    for (const Word &word : kForeignWords)
        found += hitsIn(QStringLiteral("sample"), sample, QRegularExpression(QString::fromUtf8(word.pattern)));
    EXPECT_EQ(found,
        (QStringList {"sample:3: \"Saved on this Mac\"",
            "sample:6: \"on a Mac\"", "sample:4: \"Escaped \" quote, then iCloud\"",
            "sample:5: \"Reveal in Finder\""}));
}

TEST(ShownWording, NoTextInTheProgramNamesAnotherPlatformsThings)
{
    const QString sources = QDir::cleanPath(test::fixturePath(QStringLiteral("../../src")));
    ASSERT_TRUE(QDir(sources).exists()) << sources.toStdString();
    QList<std::pair<QString, QString>> files;
    QDirIterator walk(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // Each file is read once here and then scanned for each word; the path is kept relative so
        // that the messages stay short.
        files.append({QDir(sources).relativeFilePath(path), QString::fromUtf8(file.readAll())});
    }
    // A wrong directory would give an empty walk, and the loop below would then pass without
    // having checked anything.
    ASSERT_GT(files.size(), 100) << "the program's sources were not found";
    for (const Word &word : kForeignWords) {
        const QRegularExpression pattern(QString::fromUtf8(word.pattern));
        QStringList hits;
        for (const auto &[name, source] : std::as_const(files))
            hits += hitsIn(name, source, pattern);
        // An expectation rather than an assertion, so one run reports the hits for all the words.
        EXPECT_TRUE(hits.isEmpty()) << word.pattern << " (say " << word.insteadSay << "):\n"
                                    << hits.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace vantrel
