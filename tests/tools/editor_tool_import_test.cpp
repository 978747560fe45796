/*
 * Tests the import of tools from preview to merge to saved file. A preview compares each incoming
 * tool with the existing catalog and gives it a row with its conflicts, the choices on offer and a
 * first choice; merged() carries the choices out. In the store, previewImport publishes a preview,
 * the test changes a copy of it, and applyImport takes that copy, saves the merge and clears the
 * published preview, or throws and keeps it. Tables fix the exact rules and messages, and a seeded
 * random run checks that an apply saves in full or changes nothing.
 */
#include "ToolStoreFiles.h"
#include "ToolTestRecords.h"
#include "platform/DurableFile.h"
#include "platform/Uuid.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "toolsmodel/EditorToolValidation.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Choice = EditorToolImportChoice;

EditorTool importSnippet(const QString &name, const QString &trigger, const QString &language)
{
    EditorTool tool = snippetTool(trigger, language);
    tool.name = name;
    return tool;
}

EditorTool importCommand(const QString &name, const QString &script = u"/usr/bin/sort"_s)
{
    EditorTool tool = commandTool(script);
    tool.name = name;
    return tool;
}

// Same content under a fresh identity, which the preview must still recognise as identical to the
// original.
EditorTool withNewIdentity(EditorTool tool)
{
    tool.id = newUuid();
    return tool;
}

// The catalog every preview case meets.
const QList<EditorTool> &existingTools()
{
    // Built once, so the identities stay the same from call to call. Tests rely on that when they
    // compare a result with the tools that SetUp saved.
    static const QList<EditorTool> tools {
        importCommand(u"Sort lines"_s),
        importSnippet(u"Signature"_s, u"sig"_s, u"Markdown"_s),
        importSnippet(u"Heading"_s, u"h"_s, u"All"_s),
        importCommand(u"Heading"_s, u"/usr/bin/head"_s),
    };
    return tools;
}

TEST(EditorToolImportPreviewTest, RowsTellTheirConflictsAndOfferTheirChoices)
{
    // A tool conflicts with an existing one through its identity, through its name in any case on
    // the same kind, or through a snippet trigger that meets it in a language. Without a conflict
    // the row offers add and skip. One conflict gives skip, replace and copy, while an identical
    // tool or a second conflict takes replace away.
    const QList<EditorTool> &existing = existingTools();
    // Name and script both differ from existing[0], so the shared identity alone makes the
    // conflict.
    EditorTool sameIdentity = importCommand(u"Something else"_s, u"/usr/bin/rev"_s);
    sameIdentity.id = existing[0].id;
    // Identity and name match existing[0] but the script does not, so this is a conflict and not
    // an identical tool.
    EditorTool edited = existing[0];
    edited.body = u"/usr/bin/sort -r"_s;
    // Conflicts with the snippet "Heading" by name and with "Signature" by
    // its trigger in Markdown.
    EditorTool twice = importSnippet(u"HEADING"_s, u"sig"_s, u"Markdown"_s);
    // Conflicts are expected in catalog order. The row with two of them lists Signature, at place
    // 1, before Heading, at place 2, although they match for different reasons.
    const struct
    {
        const char *name;
        EditorTool incoming;
        QList<EditorTool> conflicts;
        bool identical;
        QList<Choice> allowed;
        Choice initial;
    } cases[] = {
        {"new", importCommand(u"Reverse"_s), {}, false, {Choice::add, Choice::skip}, Choice::add},
        {"identical under another identity", withNewIdentity(existing[0]), {existing[0]}, true,
            {Choice::skip, Choice::copy}, Choice::skip},
        {"identical under its own identity", existing[1], {existing[1]}, true,
            {Choice::skip, Choice::copy}, Choice::skip},
        {"the same name in another case", importCommand(u"SORT LINES"_s, u"/usr/bin/tac"_s),
            {existing[0]}, false, {Choice::skip, Choice::replace, Choice::copy}, Choice::skip},
        {"the same name on the other kind", importSnippet(u"sort lines"_s, {}, u"All"_s), {}, false,
            {Choice::add, Choice::skip}, Choice::add},
        {"the same identity", sameIdentity, {existing[0]}, false,
            {Choice::skip, Choice::replace, Choice::copy}, Choice::skip},
        {"an edited copy", edited, {existing[0]}, false,
            {Choice::skip, Choice::replace, Choice::copy}, Choice::skip},
        {"a trigger taken in its language", importSnippet(u"Sign"_s, u"sig"_s, u"All"_s),
            {existing[1]}, false, {Choice::skip, Choice::replace, Choice::copy}, Choice::skip},
        {"a trigger free in its language", importSnippet(u"Sign"_s, u"sig"_s, u"Python"_s), {},
            false, {Choice::add, Choice::skip}, Choice::add},
        {"two conflicts", twice, {existing[1], existing[2]}, false, {Choice::skip, Choice::copy},
            Choice::skip},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EditorToolImportPreview preview({c.incoming}, existing);
        // The rows are indexed next, so a wrong count has to end the test here.
        ASSERT_EQ(preview.rows.size(), 1);
        const EditorToolImportPreview::Row &row = preview.rows[0];
        EXPECT_EQ(row.tool, c.incoming);
        EXPECT_EQ(row.conflicts, c.conflicts);
        EXPECT_EQ(row.identical, c.identical);
        EXPECT_EQ(row.allowedChoices(), c.allowed);
        EXPECT_EQ(row.choice, c.initial);
    }
    // Every preview is a review of its own.
    EXPECT_NE(EditorToolImportPreview({}, existing).id, EditorToolImportPreview({}, existing).id);
}

// The merge of one incoming tool with `choice` against `existing`.
QList<EditorTool> mergedWith(
    const EditorTool &incoming, Choice choice, const QList<EditorTool> &existing)
{
    // Sets the choice directly, without asking whether the row offers it, so callers pass one that
    // fits the conflict.
    EditorToolImportPreview preview({incoming}, existing);
    preview.rows[0].choice = choice;
    return preview.merged();
}

TEST(EditorToolImportPreviewTest, ACopyGetsAFreeImportedNameAndLosesAClashingTrigger)
{
    // A copy of the shared list, so the tool added next does not reach the other tests.
    QList<EditorTool> existing = existingTools();
    existing.append(importCommand(u"sort lines (IMPORTED)"_s));
    const QList<EditorTool> merged
        = mergedWith(withNewIdentity(existing[0]), Choice::copy, existing);
    // A copy is appended and the original stays, so the list grows by one and the copy is its last
    // tool.
    ASSERT_EQ(merged.size(), existing.size() + 1);
    const EditorTool copy = merged.constLast();
    // The added command already holds "Sort lines (imported)", and case does not make it a
    // different name, so the copy moves on to number 2.
    EXPECT_EQ(copy.name, u"Sort lines (imported 2)"_s);
    EXPECT_FALSE(existing.contains(copy));
    EXPECT_EQ(copy.body, existing[0].body);

    // The name keeps its first 75 characters (an emoji is one).
    const QString longName = u"😀"_s + QString(89, u'n');
    // longName has 90 characters, the emoji and 89 times n. In a QString the emoji takes two
    // units, so cutting at 75 units would leave 73 n. The expected 74 show that whole characters
    // are counted.
    QList<EditorTool> withLongName = existingTools();
    withLongName.append(importCommand(longName));
    const EditorTool copiedLong
        = mergedWith(importCommand(longName, u"/bin/cat"_s), Choice::copy, withLongName)
              .constLast();
    EXPECT_EQ(copiedLong.name, u"😀"_s + QString(74, u'n') + u" (imported)"_s);

    // A copy of a snippet whose trigger answers where another's does loses it.
    const EditorTool clashing = importSnippet(u"Signature"_s, u"sig"_s, u"All"_s);
    // The incoming snippet answers to sig in all languages, and the existing Signature already
    // does so in Markdown, so the copy cannot keep the trigger.
    const EditorTool copiedClash = mergedWith(clashing, Choice::copy, existingTools()).constLast();
    EXPECT_EQ(copiedClash.name, u"Signature (imported)"_s);
    EXPECT_EQ(copiedClash.trigger, QString());
    EXPECT_NE(copiedClash.id, clashing.id);
    // Only the name meets an existing snippet here. The trigger hh is free, so the copy keeps it.
    const EditorTool free = importSnippet(u"Heading"_s, u"hh"_s, u"All"_s);
    EXPECT_EQ(mergedWith(free, Choice::copy, existingTools()).constLast().trigger, u"hh"_s);
}

TEST(EditorToolImportPreviewTest, ReplaceTakesTheIdentityAndPlaceOfItsConflict)
{
    const QList<EditorTool> &existing = existingTools();
    const EditorTool incoming = importCommand(u"sort LINES"_s, u"/usr/bin/sort -u"_s);
    const QList<EditorTool> merged = mergedWith(incoming, Choice::replace, existing);
    ASSERT_EQ(merged.size(), existing.size());
    // The result is the incoming tool in all but its identity, which comes from the tool it
    // replaces. Name, script and the rest are the incoming ones, down to the new spelling of the
    // name.
    EditorTool expected = incoming;
    expected.id = existing[0].id;
    EXPECT_EQ(merged[0], expected);
    EXPECT_EQ(merged.mid(1), existing.mid(1));
}

class EditorToolImportTest : public testing::Test
{
protected:
    // A new store without a file starts with the default tools, so the save puts the four known
    // ones in their place and also creates the file that the tests compare.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        store = std::make_unique<EditorToolStore>(path());
        store->save(existingTools());
    }
    QString path() const { return m_folder.filePath(u"editor-tools.json"_s); }

    // Declared before the store, so the store is destroyed first, while its folder still exists.
    QTemporaryDir m_folder;
    std::unique_ptr<EditorToolStore> store;
};

TEST_F(EditorToolImportTest, AFailingApplySavesNothingAndKeepsThePreview)
{
    const QList<EditorTool> &existing = existingTools();
    const struct
    {
        const char *name;
        QList<EditorTool> incoming;
        // Left empty, the rows keep the choices that the preview gave them.
        std::function<void(EditorToolImportPreview &)> choose;
        // Runs after the preview was published.
        std::function<void(EditorToolStore &)> meanwhile;
        QString message;
    } cases[] = {
        {"two rows replacing one tool",
            {importCommand(u"sort lines"_s, u"/usr/bin/sort -r"_s),
                importCommand(u"SORT LINES"_s, u"/usr/bin/sort -u"_s)},
            [](EditorToolImportPreview &preview) {
                // Both rows match "Sort lines" by name, so both replacements would take over the
                // same identity and one would be lost.
                preview.rows[0].choice = Choice::replace;
                preview.rows[1].choice = Choice::replace;
            },
            {}, u"Several imports replace the same tool. Keep a copy or skip one of them."_s},
        {"a choice the row does not offer", {importCommand(u"Sort lines"_s, u"/bin/cat"_s)},
            [](EditorToolImportPreview &preview) { preview.rows[0].choice = Choice::add; }, {},
            u"Choose a supported import action."_s},
        {"replacing without a conflict", {importCommand(u"Reverse"_s)},
            [](EditorToolImportPreview &preview) { preview.rows[0].choice = Choice::replace; }, {},
            u"Choose a supported import action."_s},
        {"201 tools",
            [] {
                QList<EditorTool> tools;
                // 197 new tools and the 4 existing ones make 201, one over the limit. Their names
                // are distinct and free, so each row starts at add and no choice has to be set.
                for (int i = 0; i < 197; ++i)
                    tools.append(importCommand(u"Imported %1"_s.arg(i)));
                return tools;
            }(),
            {}, {},
            u"The tools catalog has an unsupported version, duplicate identities or more than "
            u"200 tools."_s},
        {"tools changed meanwhile", {importCommand(u"Reverse"_s)}, {},
            [](EditorToolStore &store) { store.remove(existingTools()[3].id); },
            u"Your tools changed while this preview was open. Cancel and import again to review "
            u"the current conflicts."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back the same four tools for each case, as an earlier case may have removed one.
        store->save(existing);
        store->previewImport(c.incoming);
        ASSERT_TRUE(store->importPreview());
        // The choices are set on this copy. The preview published by the store stays as it was
        // until an apply succeeds.
        EditorToolImportPreview preview = *store->importPreview();
        if (c.choose)
            c.choose(preview);
        if (c.meanwhile)
            c.meanwhile(*store);
        // Taken after the meanwhile step, so a tool removed there belongs to the starting state
        // and is not mistaken for a change by the failed apply.
        const QList<EditorTool> toolsBefore = store->tools();
        const QByteArray fileBefore = entrySnapshot(path());
        EXPECT_EQ(snippetErrorOf([&] { store->applyImport(preview); }), c.message);
        EXPECT_EQ(store->tools(), toolsBefore);
        EXPECT_EQ(entrySnapshot(path()), fileBefore);
        // The preview outlives the failure, so the choices can be corrected and applied again.
        EXPECT_TRUE(store->importPreview());
    }
}

TEST_F(EditorToolImportTest, ASuccessfulApplySavesTheMergeAndClearsThePreview)
{
    // One tool for each outcome: Reverse is free and stays at add, the second is Signature again
    // under a new identity and gets copied, and SORT LINES replaces "Sort lines".
    const QList<EditorTool> incoming {importCommand(u"Reverse"_s, u"/usr/bin/rev"_s),
        withNewIdentity(existingTools()[1]), importCommand(u"SORT LINES"_s, u"/usr/bin/tac"_s)};
    store->previewImport(incoming);
    EditorToolImportPreview preview = *store->importPreview();
    preview.rows[1].choice = Choice::copy;
    preview.rows[2].choice = Choice::replace;
    store->applyImport(preview);
    EXPECT_FALSE(store->importPreview());
    const QList<EditorTool> saved = store->tools();
    // Four existing tools, the added one and the copy make six. The replacement goes into place 0
    // and adds nothing to the count.
    ASSERT_EQ(saved.size(), 6);
    EXPECT_EQ(saved[0].body, u"/usr/bin/tac"_s);
    EXPECT_EQ(saved[0].id, existingTools()[0].id);
    // An added tool keeps its own identity, so the whole record matches the incoming one.
    EXPECT_EQ(saved[4], incoming[0]);
    EXPECT_EQ(saved[5].name, u"Signature (imported)"_s);
    EXPECT_EQ(saved[5].trigger, QString());
    // The merge's own encoding is what was written.
    EXPECT_EQ(DurableFile::readAll(path()),
        EditorToolCatalog::encode(EditorToolCatalog::currentVersion, saved));
    // A merge leaves the encoding of its own result (copies get new identities
    // each time).
    QByteArray encoded;
    const QList<EditorTool> again = preview.merged(encoded);
    EXPECT_EQ(encoded, EditorToolCatalog::encode(EditorToolCatalog::currentVersion, again));
}

TEST_F(EditorToolImportTest, AnInvalidImportPublishesNoPreview)
{
    // These two clash with each other and not with the catalog: All includes Rust, so x would have
    // two answers there.
    const QList<EditorTool> overlapping {
        importSnippet(u"A"_s, u"x"_s, u"All"_s), importSnippet(u"B"_s, u"x"_s, u"Rust"_s)};
    EXPECT_EQ(snippetErrorOf([&] { store->previewImport(overlapping); }),
        u"The catalog contains overlapping snippet triggers. Resolve them before importing."_s);
    EXPECT_FALSE(store->importPreview());
    // The script is two spaces, which does not count as content, so the tool falls below the
    // smallest size.
    EditorTool broken = importCommand(u"Empty"_s, u"  "_s);
    EXPECT_EQ(snippetErrorOf([&] { store->previewImport({broken}); }),
        u"Use a command script of 1–64 KiB."_s);
    EXPECT_FALSE(store->importPreview());
}

// ---- Random imports: an apply either saves exactly what the file then
// holds, or changes nothing.

class RandomTools
{
public:
    // The seed fixes each draw made here, so a seed named in a failure gives the same pattern of
    // choices again. Fresh identities come from newUuid and are not part of that sequence.
    explicit RandomTools(quint32 seed)
        : m_random(seed)
    { }

    // From 0 to bound - 1, so the size of a list that is not empty can be passed to draw an index
    // into it.
    int below(int bound) { return int(m_random.bounded(bound)); }

    EditorTool tool()
    {
        // The pools are small so that tools often meet. Some names differ only in case, and "Sort
        // (imported)" can already be taken when a copy of "Sort" looks for a name.
        static const QStringList names {u"Sort"_s, u"sort"_s, u"Wrap"_s, u"Quote"_s, u"QUOTE"_s,
            u"Date"_s, u"Sort (imported)"_s, u"List"_s};
        static const QStringList triggers {QString(), u"q"_s, u"d"_s, u"li"_s};
        static const QStringList languages {u"All"_s, u"Markdown"_s, u"Python"_s};
        EditorTool tool = below(2) == 0 ? snippetTool() : commandTool();
        tool.name = names[below(names.size())];
        tool.trigger = triggers[below(triggers.size())];
        tool.language = languages[below(languages.size())];
        tool.body = tool.kind == EditorToolKind::snippet ? u"${1:x}$0"_s : u"/bin/cat"_s;
        // In about a third of the tools the body gets a blank at its end, so two tools with the
        // same name and kind can still differ in content.
        if (below(3) == 0)
            tool.body += u" "_s;
        return tool;
    }

    // A valid catalog of up to `most` tools, some drawn from `others` (the
    // same tool, or its content under a new identity).
    QList<EditorTool> catalog(int most, const QList<EditorTool> &others = {})
    {
        QList<EditorTool> tools;
        const int wanted = below(most + 1);
        // A refused candidate uses up an attempt, so the catalog can end up shorter than wanted.
        // Three attempts for each wanted tool keep the loop finite when the small pools have
        // little left that fits. With wanted at 0 the list stays empty.
        for (int attempt = 0; attempt < wanted * 3 && tools.size() < wanted; ++attempt) {
            EditorTool candidate = tool();
            // The emptiness check has to come first, as an empty list has no index to draw.
            if (!others.isEmpty() && below(3) == 0) {
                candidate = others[below(others.size())];
                if (below(2) == 0)
                    candidate.id = newUuid();
            }
            // The rules concern the list as a whole, such as identities and triggers that meet, so
            // the candidate is appended before the check. The list was valid without it, so taking
            // the last tool away makes it valid again.
            tools.append(candidate);
            try {
                validateToolCatalog(1, tools);
            } catch (const SnippetError &) {
                tools.removeLast();
            }
        }
        return tools;
    }

private:
    QRandomGenerator m_random;
};

TEST(EditorToolImportPropertyTest, AnApplySavesWhatTheFileGivesBackOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"editor-tools.json"_s);
    // Durability is not what is checked here: skip the disk flushes.
    FileSystemCalls calls;
    // Replaces this one call; the file is still written and can be read back below.
    calls.fsync = [](int) { return 0; };
    int applied = 0;
    int refused = 0;
    for (quint32 seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        RandomTools random(seed);
        // All seeds use one path, so the last seed's file goes first and the new store does not
        // load it.
        DurableFile::removeQuietly(path);
        EditorToolStore store(path, DurableFile(calls));
        const QList<EditorTool> existing = random.catalog(8);
        store.save(existing);
        // Drawing from the existing tools produces rows that are identical or share an identity,
        // next to those that meet by name or trigger.
        const QList<EditorTool> incoming = random.catalog(6, existing);
        store.previewImport(incoming);
        ASSERT_TRUE(store.importPreview());
        EditorToolImportPreview preview = *store.importPreview();
        // Mostly a choice the row offers, sometimes any.
        for (EditorToolImportPreview::Row &row : preview.rows) {
            const QList<Choice> offered = row.allowedChoices();
            // In about one row of four the choice comes from the full list. It may then be one
            // that the row does not offer, which the apply must refuse. Offered choices can be
            // refused too, for instance when two rows replace the same tool.
            row.choice = random.below(4) == 0 ? allEditorToolImportChoices[random.below(4)]
                                              : offered[random.below(offered.size())];
        }
        const QByteArray before = entrySnapshot(path);
        try {
            store.applyImport(preview);
        } catch (const SnippetError &) {
            ++refused;
            // A refusal is a valid outcome, but list, file and preview must all be as they were
            // before the apply.
            EXPECT_EQ(store.tools(), existing);
            EXPECT_EQ(entrySnapshot(path), before);
            EXPECT_TRUE(store.importPreview());
            continue;
        }
        ++applied;
        const QList<EditorTool> saved = store.tools();
        EXPECT_EQ(EditorToolCatalog::decode(DurableFile::readAll(path)).tools, saved);
        EXPECT_FALSE(store.importPreview());
        // What the rows asked for: skipped rows add nothing, replacing rows
        // keep the count and put the incoming content under the conflict's
        // identity, copies and additions come last in row order.
        int appended = 0;
        for (const EditorToolImportPreview::Row &row : preview.rows) {
            if (row.choice == Choice::replace) {
                // Replace is offered only where there is a conflict, and an apply refuses choices
                // that are not offered, so after a success the list of conflicts is not empty
                // here.
                const QUuid target = row.conflicts.constFirst().id;
                const auto place = std::find_if(saved.cbegin(), saved.cend(),
                    [&](const EditorTool &tool) { return tool.id == target; });
                // Must hold before place is dereferenced in the next lines.
                ASSERT_NE(place, saved.cend());
                EXPECT_EQ(place->body, row.tool.body);
                EXPECT_EQ(place->name, row.tool.name);
            } else if (row.choice == Choice::add || row.choice == Choice::copy) {
                // Only rows that append move the counter on. With five existing tools and the
                // choices skip, add, copy, the added tool is at 5 and the copy at 6.
                const EditorTool &added = saved.at(existing.size() + appended++);
                EXPECT_EQ(added.kind, row.tool.kind);
                EXPECT_EQ(added.body, row.tool.body);
                // An added tool keeps the incoming identity and a copy must have another, so the
                // two sides are equal for both choices.
                EXPECT_EQ(added.id == row.tool.id, row.choice == Choice::add);
            }
        }
        // Catches tools that were lost or appended beyond what the rows asked for.
        EXPECT_EQ(saved.size(), existing.size() + appended);
    }
    // Both outcomes were reached often enough to mean something.
    EXPECT_GT(applied, 30);
    EXPECT_GT(refused, 30);
}

} // namespace
