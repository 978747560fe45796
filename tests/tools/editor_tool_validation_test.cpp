/*
 * Checks the rules for a single tool and for a whole catalog, mostly through tables that pair an
 * input with the exact message expected, where an empty message means valid. Small helpers take a
 * valid tool and spoil one part of it, so a failure points at one rule. Cases that break several
 * rules at once pin down which is reported first. Catalog cases run through both
 * validateToolCatalog and EditorToolCatalog::encode, which must agree, and the last test covers
 * skipping the checks of tools that were checked before.
 */
#include "ToolTestRecords.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "toolsmodel/EditorToolValidation.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// These texts are compared whole, so a change of wording in the validator has to be repeated here.
const QString nameMessage = u"Give this tool a name of 1–100 characters."_s;
const QString languageMessage = u"Choose a supported language."_s;
const QString triggerMessage
    = u"A trigger may contain up to 40 letters, numbers, underscores or hyphens."_s;
const QString scriptMessage = u"Use a command script of 1–64 KiB."_s;
const QString noInputMessage = u"Commands with no input must send their output to a new draft."_s;
// One text covers three rules, so a case that expects it should break just one of the three to
// show which rule fired.
const QString catalogMessage = u"The tools catalog has an unsupported version, duplicate "
                               u"identities or more than 200 tools."_s;
const QString overlapMessage
    = u"The catalog contains overlapping snippet triggers. Resolve them before importing."_s;

// Edits and returns its own copy, so the source tool stays as it was. The id is carried over
// unless the change sets it, which the tests on shared identities and edited tools rely on.
template <typename F> EditorTool changed(EditorTool tool, F &&change)
{
    change(tool);
    return tool;
}

// The other defaults of snippetTool are valid, so the name alone decides the result.
EditorTool named(const QString &name)
{
    return changed(snippetTool(), [&](EditorTool &t) { t.name = name; });
}

EditorTool inLanguage(const QString &language)
{
    return snippetTool({}, language);
}

EditorTool triggered(const QString &trigger)
{
    return snippetTool(trigger);
}

} // namespace

TEST(EditorToolValidationTest, EachRuleHasItsMessage)
{
    // A family emoji is one user-perceived character of several code points.
    const QString family = u"👨‍👩‍👧"_s;
    struct Case
    {
        const char *what;
        EditorTool tool;
        QString message; // empty: valid
    };
    // Limits are tested on both sides. The family emoji is three emoji and two joiners, so 100 of
    // them are 500 code points and still pass as a name. The script limit counts UTF-8 bytes:
    // 32,768 × 2 = 65,536 passes, while one more a makes 65,537 bytes in 32,769 characters and
    // fails. The NUL stays inside its script because the _s literal knows its length and does not
    // stop at a terminator.
    const QList<Case> cases {
        {"name of 100 characters", named(QString(100, u'n')), {}},
        {"name of 101 characters", named(QString(101, u'n')), nameMessage},
        {"name of 100 emoji", named(family.repeated(100)), {}},
        {"name of 101 emoji", named(family.repeated(101)), nameMessage},
        {"name of 100 characters with surrounding space", named(u"  "_s + QString(98, u'n')), {}},
        {"empty name", named({}), nameMessage},
        {"name of spaces only", named(u"   "_s), nameMessage},
        {"name of line breaks and tabs", named(u"\n\t\r\n"_s), nameMessage},

        {"language All", inLanguage(u"All"_s), {}},
        {"language Markdown", inLanguage(u"Markdown"_s), {}},
        {"language C / C++", inLanguage(u"C / C++"_s), {}},
        {"language Plain Text", inLanguage(u"Plain Text"_s), {}},
        {"language in lower case", inLanguage(u"markdown"_s), languageMessage},
        {"unknown language", inLanguage(u"C++"_s), languageMessage},
        {"empty language", inLanguage({}), languageMessage},

        {"empty trigger", triggered({}), {}},
        {"letters, digits, hyphen and underscore", triggered(u"ab12-x_y"_s), {}},
        {"accented and non-Latin letters", triggered(u"héllo日本語"_s), {}},
        {"letter with a combining mark", triggered(u"e\u0301t"_s), {}},
        {"other numbers", triggered(u"\u0663\u216B"_s), {}},
        {"40 characters", triggered(QString(40, u'a')), {}},
        {"41 characters", triggered(QString(41, u'a')), triggerMessage},
        {"space", triggered(u"a b"_s), triggerMessage},
        {"full stop", triggered(u"a.b"_s), triggerMessage},
        {"emoji", triggered(u"a😀"_s), triggerMessage},
        {"dollar sign", triggered(u"$1"_s), triggerMessage},

        {"empty snippet template", snippetTool({}, u"All"_s, {}), {}},
        {"unclosed placeholder", snippetTool({}, u"All"_s, u"${1:abc"_s),
            u"Close the placeholder with }."_s},
        {"two final carets", snippetTool({}, u"All"_s, u"$0$0"_s),
            u"Use a single final cursor position ($0)."_s},

        {"script of spaces only", commandTool(u"  \n "_s), scriptMessage},
        {"empty script", commandTool({}), scriptMessage},
        {"script of 65,536 bytes", commandTool(QString(65536, u'a')), {}},
        {"script of 65,537 bytes", commandTool(QString(65537, u'a')), scriptMessage},
        {"script of 65,536 bytes in two-byte characters", commandTool(u"é"_s.repeated(32768)), {}},
        {"script one byte over in two-byte characters",
            commandTool(u"é"_s.repeated(32768) + u"a"_s), scriptMessage},
        {"NUL in the script", commandTool(u"echo a\0b"_s), scriptMessage},

        {"no input, output replaces",
            commandTool(u"date"_s, EditorCommandInput::none, EditorCommandOutput::replace),
            noInputMessage},
        {"no input, output to a new draft",
            commandTool(u"date"_s, EditorCommandInput::none, EditorCommandOutput::newDraft), {}},
        {"snippet ignores input and output",
            changed(snippetTool(),
                [](EditorTool &t) {
                    // A command with this pair is refused; a snippet that carries it passes, so
                    // the rule depends on the kind.
                    t.input = EditorCommandInput::none;
                    t.output = EditorCommandOutput::replace;
                }),
            {}},
        {"a command's trigger is checked like a snippet's",
            changed(commandTool(), [](EditorTool &t) { t.trigger = u"a b"_s; }), triggerMessage},
        {"a command's body is not a template", commandTool(u"echo ${x"_s), {}},

        // The first broken rule is reported.
        {"name before language", changed(named({}), [](EditorTool &t) { t.language = u"x"_s; }),
            nameMessage},
        {"language before trigger",
            changed(inLanguage(u"x"_s), [](EditorTool &t) { t.trigger = u"a b"_s; }),
            languageMessage},
        {"trigger before template", snippetTool(u"a b"_s, u"All"_s, u"${"_s), triggerMessage},
        {"script before input and output",
            commandTool({}, EditorCommandInput::none, EditorCommandOutput::replace), scriptMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The last cases of the table fix the order: name, language, trigger, then template or
        // script, then input and output. An empty name with language x, for example, reports the
        // name.
        EXPECT_EQ(snippetErrorOf([&] { validateEditorTool(c.tool); }), c.message);
    }
}

TEST(EditorToolValidationTest, CatalogRulesAndTheirOrder)
{
    const EditorTool markdown = snippetTool(u"ref"_s, u"Markdown"_s);
    // Has no trigger, so it cannot overlap with markdown, and the shared id is the one reason to
    // fail.
    const EditorTool duplicate = changed(snippetTool(), [&](EditorTool &t) { t.id = markdown.id; });
    // Triggers t0 to t199 all differ, so the full list is valid right at the limit.
    QList<EditorTool> full;
    for (int i = 0; i < 200; ++i)
        full.append(snippetTool(u"t%1"_s.arg(i)));
    struct Case
    {
        const char *what;
        qint64 version;
        QList<EditorTool> tools;
        QString message;
    };
    // All covers the other languages, so ref in All collides with ref in Markdown in either order,
    // while Markdown and Python can both hold it. In the last case the first two tools overlap,
    // but the third has an unknown language and that is reported, because overlaps are looked for
    // after the tools have been checked.
    const QList<Case> cases {
        {"empty catalog", 1, {}, {}},
        {"200 tools", 1, full, {}},
        {"201 tools", 1, full + QList {snippetTool()}, catalogMessage},
        {"version 2", 2, {markdown}, catalogMessage},
        {"version 0", 0, {}, catalogMessage},
        {"shared identity", 1, {markdown, duplicate}, catalogMessage},

        {"Markdown and All overlap", 1, {markdown, snippetTool(u"ref"_s, u"All"_s)},
            overlapMessage},
        {"All and Markdown overlap", 1, {snippetTool(u"ref"_s, u"All"_s), markdown},
            overlapMessage},
        {"same language overlaps", 1, {markdown, snippetTool(u"ref"_s, u"Markdown"_s)},
            overlapMessage},
        {"Markdown and Python do not overlap", 1, {markdown, snippetTool(u"ref"_s, u"Python"_s)},
            {}},
        {"triggers differing in case do not overlap", 1,
            {markdown, snippetTool(u"Ref"_s, u"All"_s)}, {}},
        {"commands never overlap", 1,
            {changed(commandTool(), [](EditorTool &t) { t.trigger = u"ref"_s; }),
                changed(commandTool(), [](EditorTool &t) { t.trigger = u"ref"_s; }),
                snippetTool(u"ref"_s, u"All"_s)},
            {}},
        {"empty triggers never overlap", 1,
            {snippetTool(), snippetTool(), snippetTool({}, u"Markdown"_s)}, {}},

        // Catalog-wide rule, then tools in order, then overlaps.
        {"version before tools", 2, {named({})}, catalogMessage},
        {"first failing tool", 1, {snippetTool(), named({}), inLanguage(u"x"_s)}, nameMessage},
        {"tool before overlap", 1, {markdown, snippetTool(u"ref"_s, u"All"_s), inLanguage(u"x"_s)},
            languageMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(snippetErrorOf([&] { validateToolCatalog(c.version, c.tools); }), c.message);
        // Encoding validates the same way before it writes anything.
        EXPECT_EQ(
            snippetErrorOf([&] { EditorToolCatalog::encode(c.version, c.tools); }), c.message);
    }
}

// Only a tool the checked catalog holds exactly as it is skips its own
// checks; the catalog-wide rules always run.
TEST(EditorToolValidationTest, ACheckedCatalogSparesOnlyItsUnchangedTools)
{
    const EditorTool kept = snippetTool(u"ref"_s, u"Markdown"_s);
    // Keeps the id of kept but leaves a placeholder open. Matching by id alone would let it
    // through as already checked.
    const EditorTool broken = changed(kept, [](EditorTool &t) { t.body = u"${1"_s; });
    const QList<EditorTool> checked {kept};
    // An edit under the same identity is checked again.
    EXPECT_FALSE(snippetErrorOf([&] { validateToolCatalog(1, {broken}, checked); }).isEmpty());
    QByteArray out;
    // This form writes into out, which must stay empty when validation fails so that the caller
    // does not get part of a catalog.
    EXPECT_FALSE(
        snippetErrorOf([&] { EditorToolCatalog::encode(1, {broken}, out, checked); }).isEmpty());
    EXPECT_TRUE(out.isEmpty());
    // Unchanged tools pass; overlaps and shared identities are still found.
    EXPECT_EQ(snippetErrorOf([&] { validateToolCatalog(1, {kept}, checked); }), QString());
    // kept skips its own checks but still takes part when triggers are compared with the new
    // snippet.
    EXPECT_EQ(snippetErrorOf([&] {
        validateToolCatalog(1, {kept, snippetTool(u"ref"_s, u"All"_s)}, checked);
    }),
        overlapMessage);
    // Both entries equal the checked tool, yet one id used twice breaks the catalog rule. Their
    // triggers overlap too, but the identity is reported first.
    EXPECT_EQ(snippetErrorOf([&] { validateToolCatalog(1, {kept, kept}, checked); }),
        catalogMessage);
    // A checked tool under another identity is a new tool.
    const EditorTool moved = changed(broken, [](EditorTool &t) { t.id = QUuid::createUuid(); });
    EXPECT_FALSE(
        snippetErrorOf([&] { validateToolCatalog(1, {moved}, {broken}); }).isEmpty());
}
