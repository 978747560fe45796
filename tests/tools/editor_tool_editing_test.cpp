/*
 * Checks the helpers that describe, create and duplicate editor tools, and the list of languages
 * on offer. Records come from the shared test helpers, are adjusted field by field and go to the
 * helper under test. The result is then compared as a whole record, validated, or handed to a
 * store. The stores here are made without a path, so their changes stay in memory, and each test
 * builds its own records.
 */
#include "ToolTestRecords.h"
#include "tools/EditorToolEditing.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolValidation.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Works on its own copy of the tool, so the caller's record stays as it was. A trigger of {}
// leaves the tool without one.
EditorTool withTrigger(EditorTool tool, const QString &language, const QString &trigger)
{
    tool.language = language;
    tool.trigger = trigger;
    return tool;
}

TEST(EditorToolDetailLine, NamesKindLanguageAndOnlyASnippetsTrigger)
{
    // The command rows show that a command's trigger, input and output leave no mark on the line:
    // with the trigger srt it still reads Command · Shell.
    const struct
    {
        const char *what;
        EditorTool tool;
        QString line;
    } cases[] = {
        {"snippet with a trigger", withTrigger(snippetTool(), u"Python"_s, u"pydef"_s),
            u"Snippet · Python · pydef + Tab"_s},
        {"snippet without a trigger", withTrigger(snippetTool(), u"All"_s, {}), u"Snippet · All"_s},
        {"command with a trigger", withTrigger(commandTool(), u"Shell"_s, u"srt"_s),
            u"Command · Shell"_s},
        {"command for new drafts",
            withTrigger(
                commandTool(u"date"_s, EditorCommandInput::none, EditorCommandOutput::newDraft),
                u"C / C++"_s, {}),
            u"Command · C / C++"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editorToolDetailLine(c.tool), c.line) << c.what;
}

TEST(EditorToolStartingValues, NewSnippetAndNewCommandAreValidAndDistinct)
{
    const EditorTool snippet = newEditorTool(EditorToolKind::snippet);
    const EditorTool command = newEditorTool(EditorToolKind::command);
    // The identity is taken from the result because it differs on each call. The other fields are
    // spelled out, so a change to a starting value shows up here.
    const EditorTool expectedSnippet {snippet.id, EditorToolKind::snippet, u"New snippet"_s,
        u"All"_s, {}, u"${1:text}$0"_s, EditorCommandInput::selectionOrDocument,
        EditorCommandOutput::replace};
    const EditorTool expectedCommand {command.id, EditorToolKind::command, u"New command"_s,
        u"All"_s, {}, u"/usr/bin/sort"_s, EditorCommandInput::selectionOrDocument,
        EditorCommandOutput::replace};
    EXPECT_EQ(snippet, expectedSnippet);
    EXPECT_EQ(command, expectedCommand);
    // Each press makes a tool of its own, which the store accepts as it is.
    EXPECT_FALSE(snippet.id.isNull());
    EXPECT_NE(newEditorTool(EditorToolKind::snippet).id, snippet.id);
    EXPECT_EQ(snippetErrorOf([&] { validateEditorTool(snippet); }), QString());
    EXPECT_EQ(snippetErrorOf([&] { validateEditorTool(command); }), QString());
}

TEST(EditorToolDuplicate, AppendsCopyOncePerDuplicationAndDropsIdentityAndTrigger)
{
    const EditorTool command = withTrigger(commandTool(), u"Shell"_s, u"srt"_s);
    const EditorTool copy = duplicateEditorTool(command);
    EXPECT_NE(copy.id, command.id);
    EXPECT_EQ(copy.name, u"Command copy"_s);
    EXPECT_EQ(copy.trigger, QString()) << "commands lose their trigger too";
    // Puts the three fields that may differ back to the source's values, so one comparison of
    // whole records covers the remaining fields.
    EditorTool rest = copy;
    rest.id = command.id;
    rest.name = command.name;
    rest.trigger = command.trigger;
    EXPECT_EQ(rest, command) << "nothing else changes";

    // The suffix is added without looking for an earlier one, so a copy of a copy ends in it
    // twice.
    const EditorTool twice = duplicateEditorTool(copy);
    EXPECT_EQ(twice.name, u"Command copy copy"_s);
    EXPECT_NE(twice.id, copy.id);
}

TEST(EditorToolDuplicate, ALongNameIsRefusedOnSaveAndNothingIsStored)
{
    EditorToolStore store(std::nullopt);
    EditorTool source = snippetTool();
    source.name = QString(96, u'n');
    store.upsert(source);
    const QList<EditorTool> before = store.tools();

    // 96 characters and the five of " copy" make 101, one over the limit. Duplication neither
    // shortens nor refuses the name; that is left to upsert.
    const EditorTool copy = duplicateEditorTool(source);
    EXPECT_EQ(copy.name.size(), 101);
    EXPECT_EQ(snippetErrorOf([&] { store.upsert(copy); }),
        u"Give this tool a name of 1–100 characters."_s);
    EXPECT_EQ(store.tools(), before);
}

TEST(EditorToolDuplicate, ACopyOfASnippetSavedWithoutATriggerNeverClashesWithItsSource)
{
    for (const QString &language : {u"All"_s, u"Markdown"_s}) {
        SCOPED_TRACE(language.toStdString());
        EditorToolStore store(std::nullopt);
        const EditorTool source = withTrigger(snippetTool(), language, u"sig"_s);
        store.upsert(source);
        const EditorTool copy = duplicateEditorTool(source);
        EXPECT_EQ(snippetErrorOf([&] { store.upsert(copy); }), QString());
        EXPECT_EQ(store.tools().last(), copy);
        EXPECT_TRUE(store.tools().contains(source));
        // The source's trigger given back to the copy does clash.
        EXPECT_EQ(snippetErrorOf([&] { store.upsert(withTrigger(copy, language, u"sig"_s)); }),
            u"That snippet trigger is already used in this language."_s);
    }
}

TEST(EditorToolLanguageChoices, AllThenEveryLanguageInListOrder)
{
    // Lists compare by position too, so the order is fixed along with the names.
    EXPECT_EQ(editorToolLanguageChoices(),
        (QStringList {u"All"_s, u"Plain Text"_s, u"Markdown"_s, u"Python"_s, u"Swift"_s,
            u"JavaScript"_s, u"JSON"_s, u"HTML"_s, u"CSS"_s, u"Shell"_s, u"YAML"_s, u"SQL"_s,
            u"C / C++"_s, u"Rust"_s}));
    // Every choice is one the store accepts.
    for (const QString &language : editorToolLanguageChoices()) {
        EditorTool tool = snippetTool();
        tool.language = language;
        EXPECT_EQ(snippetErrorOf([&] { validateEditorTool(tool); }), QString())
            << language.toStdString();
    }
}

} // namespace
