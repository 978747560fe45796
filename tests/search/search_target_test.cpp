/*
 * Checks how the scope of a text search rule becomes a concrete target: a key, a title, a detail
 * line, a coverage line and, when there is nothing to search, a problem. Fixture builds a small
 * library in memory, and its resolve() hands that library, the documents and the checkpoints to
 * ResolvedSearchTarget::resolve. The tests on targets compare found and missing choices, then what
 * changes a key and what unresolved() keeps. TextSearchScope::resolved is tested on its own, with
 * bare ids and no library. The last test passes a rule and its target to ViewScopeSaveDraft::make
 * and checks which rule a View would save.
 */
#include "SearchModelFakes.h"

#include "platform/Uuid.h"
#include "searchmodel/ResolvedSearchTarget.h"
#include "searchmodel/ViewScopeSaveDraft.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::StringLiterals;

namespace {

// One library with one of each item, plus ids that name nothing.
struct Fixture
{
    // Holds sessions, workspaces and projects; documents and checkpoints are passed to resolve()
    // as lists of their own.
    FakeLibrary library;
    QList<FakeDocument> documents;
    QList<FakeCheckpoint> checkpoints;
    FakeDocument stored; // no file
    FakeDocument linked; // linked to a user's file
    FakeDocument deleted; // marked deleted
    FakeSession session;
    FakeWorkspace workspace; // in `session`
    FakeWorkspace orphanWorkspace; // its session is gone
    FakeProject project;
    FakeProject unlocated; // empty path
    FakeCheckpoint named;
    FakeCheckpoint unnamed;
    FakeCheckpoint emptyName;
    QUuid unknown = QUuid::createUuid();

    // The lists take copies, so each item is completed before it is put in its list. Changing
    // `project` later would not change library.projects.
    Fixture()
    {
        stored.title = u"Ideas"_s;
        linked.title = u"Plan"_s;
        linked.externalPath = u"/home/me/plan.md"_s;
        deleted.title = u"Gone"_s;
        deleted.deleted = true;
        documents = {stored, linked, deleted};
        session.name = u"Writing"_s;
        workspace = {QUuid::createUuid(), session.id, u"Desk"_s};
        // The second id is a session id that no listed session has: the workspace itself is found,
        // but there is no session name to show for it.
        orphanWorkspace = {QUuid::createUuid(), QUuid::createUuid(), u"Loose"_s};
        project = {QUuid::createUuid(), u"Site"_s, u"/home/me/site"_s};
        // Found by its id like any project, but the empty path leaves no folder to search, so its
        // target carries a problem.
        unlocated = {QUuid::createUuid(), u"Moved"_s, QString()};
        library.sessions = {session};
        library.workspaces = {workspace, orphanWorkspace};
        library.projects = {project, unlocated};
        // An afternoon time, so that the 12-hour clock of the US English locale shows in the
        // title: 15:04 becomes 3:04.
        const QDateTime created(QDate(2026, 3, 5), QTime(15, 4), QTimeZone::utc());
        named = {QUuid::createUuid(), created, u"Before edits"_s};
        unnamed = {QUuid::createUuid(), created, std::nullopt};
        // An empty name is still a name. Only std::nullopt makes the title fall back to the
        // creation time; this one gives "Checkpoint: " with nothing after it.
        emptyName = {QUuid::createUuid(), created, u""_s};
        checkpoints = {named, unnamed, emptyName};
    }

    // Sets only the scope and the field of the rule; the query keeps its default. The locale and
    // the time zone are fixed, since the title of an unnamed checkpoint contains a formatted date
    // that would otherwise depend on the machine.
    ResolvedSearchTarget resolve(TextScopeKind kind, std::optional<QUuid> id = std::nullopt,
        TextSearchContext context = {}, TextSearchField field = TextSearchField::content) const
    {
        TextSearchRule rule;
        rule.scope = {kind, id};
        rule.field = field;
        return ResolvedSearchTarget::resolve(rule, context, library, documents, checkpoints,
            QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    }
};

// The ending shared by the coverage texts. It must stay above currentText, which is built from it.
const QString here = u" \u00B7 On this computer"_s;
// Coverage expected here for a content search in every kind of scope except checkpoints; history
// is tested with both fields and reads "Stored text" as well.
const QString currentText = u"Current text, including unsaved edits"_s + here;

// The expected key of a scope with an id. The kind is the one in the rule, so a current file and a
// fixed document with the same id have different keys. A found project adds another colon and its
// folder, which the cases append themselves.
QString key(TextScopeKind kind, const QUuid &id)
{
    return title(kind) + u':' + uuidString(id);
}

} // namespace

TEST(ResolvedSearchTargetTest, FoundTargets)
{
    const Fixture f;
    struct Case
    {
        const char *what;
        ResolvedSearchTarget actual;
        // The values stand in the order key, title, detail, coverage, problem.
        ResolvedSearchTarget expected;
    };
    // Ends the detail of a current file or a current session. The current workspace has an ending
    // of its own, about the last activated workspace.
    const QString follows = u" \u00B7 Follows the active editor"_s;
    // Scopes without an id have "all" in their key. The current file case gives the rule an
    // unknown id and still finds `stored`, because a following kind takes its id from the context.
    // The workspace without a session has a detail that starts with the separator, as the session
    // name before it is empty. The unlocated project shows the same sentence as detail and as
    // problem, and its key ends in a bare colon. The named checkpoints borrow the detail of the
    // unnamed one, which has the same creation time.
    const Case cases[] = {
        {"retained", f.resolve(TextScopeKind::retained),
            {u"All retained documents:all"_s, u"All retained documents"_s,
                u"Current versions, including closed sessions"_s, currentText, std::nullopt}},
        {"retained, names", f.resolve(TextScopeKind::retained, {}, {}, TextSearchField::path),
            {u"All retained documents:all"_s, u"All retained documents"_s,
                u"Current versions, including closed sessions"_s, u"Names and paths"_s + here,
                std::nullopt}},
        {"history, both", f.resolve(TextScopeKind::history, {}, {}, TextSearchField::both),
            {u"All retained history:all"_s, u"All retained history"_s,
                u"Revisions, including discarded documents"_s,
                u"Stored text \u00B7 Read-only"_s + here, std::nullopt}},
        {"document without a file", f.resolve(TextScopeKind::document, f.stored.id),
            {key(TextScopeKind::document, f.stored.id), u"File: Ideas"_s, u"Stored in Vantrel"_s,
                currentText, std::nullopt}},
        {"current file without a file",
            f.resolve(TextScopeKind::currentFile, f.unknown, {f.stored.id, {}, {}}),
            {key(TextScopeKind::currentFile, f.stored.id), u"File: Ideas"_s,
                u"Stored in Vantrel"_s + follows, currentText, std::nullopt}},
        {"linked document", f.resolve(TextScopeKind::document, f.linked.id),
            {key(TextScopeKind::document, f.linked.id), u"File: Plan"_s, u"/home/me/plan.md"_s,
                currentText, std::nullopt}},
        {"session", f.resolve(TextScopeKind::session, f.session.id),
            {key(TextScopeKind::session, f.session.id), u"Session: Writing"_s,
                u"Includes nested sessions"_s, currentText, std::nullopt}},
        {"current session", f.resolve(TextScopeKind::currentSession, {}, {{}, f.session.id, {}}),
            {key(TextScopeKind::currentSession, f.session.id), u"Session: Writing"_s,
                u"Includes nested sessions"_s + follows, currentText, std::nullopt}},
        {"workspace", f.resolve(TextScopeKind::workspace, f.workspace.id),
            {key(TextScopeKind::workspace, f.workspace.id), u"Workspace: Desk"_s,
                u"Writing \u00B7 Linked windows and tabs"_s, currentText, std::nullopt}},
        {"workspace whose session is missing",
            f.resolve(TextScopeKind::workspace, f.orphanWorkspace.id),
            {key(TextScopeKind::workspace, f.orphanWorkspace.id), u"Workspace: Loose"_s,
                u" \u00B7 Linked windows and tabs"_s, currentText, std::nullopt}},
        {"current workspace",
            f.resolve(TextScopeKind::currentWorkspace, {}, {{}, {}, f.workspace.id}),
            {key(TextScopeKind::currentWorkspace, f.workspace.id), u"Workspace: Desk"_s,
                u"Writing \u00B7 Follows the last activated workspace"_s, currentText,
                std::nullopt}},
        {"project", f.resolve(TextScopeKind::project, f.project.id),
            {key(TextScopeKind::project, f.project.id) + u":/home/me/site"_s, u"Project: Site"_s,
                u"/home/me/site"_s, currentText, std::nullopt}},
        {"project without a folder", f.resolve(TextScopeKind::project, f.unlocated.id),
            {key(TextScopeKind::project, f.unlocated.id) + u":"_s, u"Project: Moved"_s,
                u"Locate this folder on this computer to search it."_s, currentText,
                u"Locate this folder on this computer to search it."_s}},
        {"named checkpoint, contents", f.resolve(TextScopeKind::checkpoint, f.named.id),
            {key(TextScopeKind::checkpoint, f.named.id), u"Checkpoint: Before edits"_s,
                f.resolve(TextScopeKind::checkpoint, f.unnamed.id).detail,
                u"Stored text \u00B7 Read-only"_s + here, std::nullopt}},
        {"checkpoint named with the empty string",
            f.resolve(TextScopeKind::checkpoint, f.emptyName.id),
            {key(TextScopeKind::checkpoint, f.emptyName.id), u"Checkpoint: "_s,
                f.resolve(TextScopeKind::checkpoint, f.unnamed.id).detail,
                u"Stored text \u00B7 Read-only"_s + here, std::nullopt}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.actual.key, c.expected.key) << c.what;
        EXPECT_EQ(c.actual.title, c.expected.title) << c.what;
        EXPECT_EQ(c.actual.detail, c.expected.detail) << c.what;
        EXPECT_EQ(c.actual.coverage, c.expected.coverage) << c.what;
        EXPECT_EQ(c.actual.problem, c.expected.problem) << c.what;
    }

    // An unnamed checkpoint is titled by its creation time, in the locale's
    // abbreviated date and short time.
    const ResolvedSearchTarget unnamed = f.resolve(TextScopeKind::checkpoint, f.unnamed.id);
    // Only the date and the digits of the time are checked. The characters between and after them,
    // such as the space before PM, can differ with the locale data behind QLocale.
    EXPECT_TRUE(unnamed.title.startsWith(u"Checkpoint: Mar 5, 2026"_s))
        << unnamed.title.toStdString();
    EXPECT_TRUE(unnamed.title.contains(u"3:04"_s)) << unnamed.title.toStdString();
    // "Checkpoint: " is 12 characters long, so mid(12) leaves just the date and time, which the
    // detail must repeat exactly.
    EXPECT_EQ(unnamed.detail, u"Snapshot from "_s + unnamed.title.mid(12));
}

// A choice can be missing in two ways: no id at all gives "Not selected", and an id that cannot be
// used gives "Unavailable". The problem text is the same for both, as it tells the user what to
// choose.
TEST(ResolvedSearchTargetTest, MissingChoices)
{
    const Fixture f;
    struct Case
    {
        TextScopeKind kind;
        // The id stored in the rule. A following kind ignores it and reads the context instead.
        std::optional<QUuid> scopeID;
        TextSearchContext context;
        QString title;
        QString problem;
    };
    const QString activate = u"Activate an editor to choose the current file."_s;
    // The first case has a valid document id in the rule but an empty context, so the current file
    // counts as not selected. A deleted document is in the list and is still unavailable. A
    // current workspace is not derived from an active document, and a session's id given for a
    // workspace finds nothing, since each kind is looked up among its own items.
    const Case cases[] = {
        {TextScopeKind::currentFile, f.stored.id, {}, u"File: Not selected"_s, activate},
        {TextScopeKind::currentFile, {}, {f.unknown, {}, {}}, u"File: Unavailable"_s, activate},
        {TextScopeKind::currentFile, {}, {f.deleted.id, {}, {}}, u"File: Unavailable"_s, activate},
        {TextScopeKind::document, {}, {}, u"File: Not selected"_s, u"Choose an available file."_s},
        {TextScopeKind::document, f.deleted.id, {}, u"File: Unavailable"_s,
            u"Choose an available file."_s},
        {TextScopeKind::currentSession, f.session.id, {}, u"Session: Not selected"_s,
            u"Choose an available session."_s},
        {TextScopeKind::session, f.unknown, {}, u"Session: Unavailable"_s,
            u"Choose an available session."_s},
        {TextScopeKind::currentWorkspace, f.workspace.id, {f.stored.id, {}, {}},
            u"Workspace: Not selected"_s,
            u"Show or focus a workspace to choose the current workspace."_s},
        {TextScopeKind::workspace, f.session.id, {}, u"Workspace: Unavailable"_s,
            u"Choose an available workspace."_s},
        {TextScopeKind::project, {}, {}, u"Project: Not selected"_s,
            u"Choose an available project."_s},
        {TextScopeKind::project, f.unknown, {}, u"Project: Unavailable"_s,
            u"Choose an available project."_s},
        {TextScopeKind::checkpoint, f.unknown, {}, u"Checkpoint: Unavailable"_s,
            u"Choose an available checkpoint."_s},
    };
    for (const Case &c : cases) {
        const ResolvedSearchTarget target = f.resolve(c.kind, c.scopeID, c.context);
        const std::string what = c.title.toStdString();
        EXPECT_EQ(target.title, c.title) << what;
        EXPECT_EQ(target.problem, c.problem) << what;
        // A null and an empty QString compare equal, so either passes here.
        EXPECT_EQ(target.detail, QString()) << what;
        // Coverage depends on the kind and the field, not on whether the target was found.
        EXPECT_EQ(target.coverage,
            c.kind == TextScopeKind::checkpoint ? u"Stored text \u00B7 Read-only"_s + here
                                                : currentText)
            << what;
        // The key names the choice even when it names nothing.
        const std::optional<QUuid> chosen = followsContext(c.kind)
            ? (c.kind == TextScopeKind::currentFile           ? c.context.documentID
                    : c.kind == TextScopeKind::currentSession ? c.context.sessionID
                                                              : c.context.workspaceID)
            : c.scopeID;
        // With nothing chosen the key ends in "all"; with a deleted document it ends in that
        // document's id. A project that is not found has no folder part in its key, unlike a found
        // one.
        EXPECT_EQ(target.key, title(c.kind) + u':' + (chosen ? uuidString(*chosen) : u"all"_s))
            << what;
    }
}

// The same rule can come to mean another target, when another editor becomes active or a project's
// folder moves. The key must differ then, or the two targets could not be told apart by it.
TEST(ResolvedSearchTargetTest, KeysFollowTheContextAndTheProjectFolder)
{
    Fixture f;
    const ResolvedSearchTarget first
        = f.resolve(TextScopeKind::currentFile, {}, {f.stored.id, {}, {}});
    const ResolvedSearchTarget second
        = f.resolve(TextScopeKind::currentFile, {}, {f.linked.id, {}, {}});
    EXPECT_NE(first.key, second.key);
    // Resolving again in the same context gives an equal target, so the difference above comes
    // from the context alone.
    EXPECT_EQ(first, f.resolve(TextScopeKind::currentFile, {}, {f.stored.id, {}, {}}));

    const QString before = f.resolve(TextScopeKind::project, f.project.id).key;
    // Index 0 is the library's own copy of f.project. The id stays the same, so only the path can
    // account for the new key.
    f.library.projects[0].path = u"/home/me/site-2"_s;
    const QString after = f.resolve(TextScopeKind::project, f.project.id).key;
    EXPECT_NE(before, after);
    EXPECT_TRUE(after.endsWith(u":/home/me/site-2"_s));
}

TEST(ResolvedSearchTargetTest, UnresolvedKeepsKeyAndCoverage)
{
    // The title and detail hold "ignored" so that a copy of either would show in the result; just
    // the key and the coverage should come through.
    const ResolvedSearchTarget base {
        u"Session:all"_s, u"ignored"_s, u"ignored"_s, u"cov"_s, std::nullopt};
    const ResolvedSearchTarget none
        = ResolvedSearchTarget::unresolved(u"Session"_s, u"Pick one."_s, base, std::nullopt);
    // The parentheses around the expected value keep the commas inside its braces from splitting
    // the macro's arguments.
    EXPECT_EQ(none,
        (ResolvedSearchTarget {
            u"Session:all"_s, u"Session: Not selected"_s, QString(), u"cov"_s, u"Pick one."_s}));
    // unresolved() gets no library to look in: the mere presence of an id turns "Not selected"
    // into "Unavailable".
    const ResolvedSearchTarget gone
        = ResolvedSearchTarget::unresolved(u"Session"_s, u"Pick one."_s, base, QUuid::createUuid());
    EXPECT_EQ(gone.title, u"Session: Unavailable"_s);
}

// A following kind becomes its fixed kind with the id from the context, or std::nullopt when the
// context lacks that id. Other kinds come back unchanged in any context, even a document scope
// that has no id.
TEST(TextSearchScopeTest, ResolvingInAContext)
{
    // `own` is the id stored in the scope itself. It differs from the ids in the context, so the
    // result shows which of them was used.
    const QUuid document = QUuid::createUuid(), session = QUuid::createUuid(),
                workspace = QUuid::createUuid(), own = QUuid::createUuid();
    const TextSearchContext full {document, session, workspace};
    const TextSearchContext empty;
    using K = TextScopeKind;
    struct Case
    {
        TextSearchScope scope;
        TextSearchContext context;
        std::optional<TextSearchScope> expected;
    };
    // In the first case {currentFile, own} becomes {document, document}: the stored id is dropped.
    // With the empty context {currentSession, own} gives std::nullopt, so the stored id is no
    // fallback either.
    const Case cases[] = {
        {{K::currentFile, own}, full, TextSearchScope {K::document, document}},
        {{K::currentSession, {}}, full, TextSearchScope {K::session, session}},
        {{K::currentWorkspace, {}}, full, TextSearchScope {K::workspace, workspace}},
        {{K::currentFile, {}}, empty, std::nullopt},
        {{K::currentSession, own}, empty, std::nullopt},
        {{K::currentWorkspace, {}}, {document, session, std::nullopt}, std::nullopt},
        {{K::project, own}, full, TextSearchScope {K::project, own}},
        {{K::project, own}, empty, TextSearchScope {K::project, own}},
        {{K::document, {}}, full, TextSearchScope {K::document, {}}},
        {{K::history, {}}, full, TextSearchScope {K::history, {}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.scope.resolved(c.context), c.expected) << title(c.scope.kind).toStdString();
}

// make() offers a fixed rule when the target can be searched. The draft starts out following when
// the scope is a following kind and either the View was loaded or there is no fixed rule to keep;
// in the other cases it starts with the fixed rule.
TEST(ViewScopeSaveDraftTest, PinsAFollowingScopeAndChoosesWhatANewOrLoadedViewKeeps)
{
    const Fixture f;
    using K = TextScopeKind;
    const TextSearchContext active {f.stored.id, f.session.id, std::nullopt};
    struct Case
    {
        const char *name;
        TextSearchScope scope;
        TextSearchContext context;
        bool viewLoaded;
        // Is std::nullopt when the target has a problem, which includes a project without a
        // folder.
        std::optional<TextSearchScope> fixed; // the fixed rule's scope
        bool followsContext;
    };
    const Case cases[] = {
        // A new View keeps the current target when there is one.
        {"new, current file", {K::currentFile, {}}, active, false,
            TextSearchScope {K::document, f.stored.id}, false},
        {"new, current session", {K::currentSession, {}}, active, false,
            TextSearchScope {K::session, f.session.id}, false},
        // Updating a View keeps it following.
        {"loaded, current session", {K::currentSession, {}}, active, true,
            TextSearchScope {K::session, f.session.id}, true},
        // Nothing active: nothing to keep, the View follows.
        {"new, no document", {K::currentFile, {}}, {}, false, std::nullopt, true},
        // A workspace in the context is not enough when its target cannot be
        // searched.
        {"new, unknown workspace", {K::currentWorkspace, {}},
            {std::nullopt, std::nullopt, f.unknown}, false, std::nullopt, true},
        // Other kinds never follow; their rule stays as it is.
        {"project", {K::project, f.project.id}, {}, false,
            TextSearchScope {K::project, f.project.id}, false},
        {"unlocated project", {K::project, f.unlocated.id}, {}, true, std::nullopt, false},
        {"history", {K::history, {}}, active, true, TextSearchScope {K::history, {}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextSearchRule rule;
        // A query that is not the default shows that the fixed rule keeps the rest of the rule.
        rule.query = u"todo"_s;
        rule.scope = c.scope;
        // The default locale and time zone will do here, as no date text is compared.
        const ResolvedSearchTarget target
            = ResolvedSearchTarget::resolve(rule, c.context, f.library, f.documents, f.checkpoints);
        const ViewScopeSaveDraft draft
            = ViewScopeSaveDraft::make(rule, target, c.context, c.viewLoaded);
        EXPECT_EQ(draft.rule, rule);
        EXPECT_EQ(draft.target, target);
        EXPECT_EQ(draft.followsContext, c.followsContext);
        // Must be an ASSERT, since the fixed rule is dereferenced below. A mismatch ends the whole
        // test, not just this case.
        ASSERT_EQ(draft.fixedRule.has_value(), c.fixed.has_value());
        if (c.fixed) {
            // The fixed rule may differ from the original in its scope alone.
            TextSearchRule fixed = rule;
            fixed.scope = *c.fixed;
            EXPECT_EQ(*draft.fixedRule, fixed);
        }
        // The sheet saves the following rule or the fixed one; keeping a
        // target that is not there saves nothing.
        ViewScopeSaveDraft choice = draft;
        // Set for every case, also for kinds that make() never marks as following: the flag alone
        // decides that the original rule is saved.
        choice.followsContext = true;
        EXPECT_EQ(choice.ruleToSave(), rule);
        choice.followsContext = false;
        EXPECT_EQ(choice.ruleToSave(), draft.fixedRule);
    }
}
