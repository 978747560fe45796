// Resolving a rule's scope to stored texts: every scope kind with its error
// sentence, repeated contents under history, and reads that stay consistent
// while another thread commits.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "searchmodel/TextSearchError.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <QHash>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The query matters little here: none of the stored texts contains "needle", yet the tests get
// sources back, because searchSources resolves the scope and leaves the matching to others.
TextSearchRule ruleFor(TextScopeKind kind, std::optional<QUuid> id = std::nullopt)
{
    TextSearchRule rule;
    rule.query = QStringLiteral("needle");
    rule.scope = TextSearchScope {kind, id};
    return rule;
}

class StoreSearchSources : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
    // Held in memory and handed to searchSources with each call; the fixture does not save it to
    // the store. Sessions and workspaces are therefore resolved from this object, while texts come
    // from the database.
    SessionLibrary library;
    // Documents by title, as stored.
    QHash<QString, RecoveryDocument> documents;
    QUuid checkpointID;

    RecoveryDocument commitAs(const QString &title, const QString &text, bool deleted = false)
    {
        // Continues the document already known under this title, or starts a new one. Storing the
        // result back keeps the map on the latest head, which the next commit under that title
        // builds on.
        RecoveryDocument document = documents.value(title, newDocument());
        document.title = title;
        document.deleted = deleted;
        document = commitText(store, document, text);
        documents.insert(title, document);
        return document;
    }

    // Sessions Work ⊃ Nested, and Other; workspace Desk links Other's window.
    // Alpha and Beta in Work's window, Gamma in Nested, Delta in Other, Note
    // is Work's return note; Gone is deleted; Blank has no revision; Lost is
    // shown but was never stored.
    void SetUp() override
    {
        commitAs("Alpha", "alpha one");
        commitAs("Beta", "beta");
        commitAs("Gamma", "gamma");
        commitAs("Delta", "delta");
        commitAs("Note", "note");
        commitAs("Gone", "gone");
        // Committed a second time with the same text, now marked deleted. The document leaves the
        // live scopes, but its text can still be found in history.
        commitAs("Gone", "gone", true);
        // Inserted by hand because commitAs would give it a head, and the point of this document
        // is to be stored without one.
        RecoveryDocument blank = newDocument();
        blank.title = QStringLiteral("Blank");
        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {uuidString(blank.id)},
            encodeJsonDocument(blank));
        documents.insert(blank.title, blank);

        VantrelSession work;
        work.createdAt = referenceTime(1);
        // The sessions start as copies of work, so they need ids of their own. Without them all
        // three would be the same session to any lookup.
        VantrelSession nested = work;
        nested.id = newUuid();
        nested.parentID = work.id;
        VantrelSession other = work;
        other.id = newUuid();
        auto windowOf = [](const VantrelSession &session, const QList<QUuid> &ids) {
            RecoveryWindow window;
            window.sessionID = session.id;
            window.documents = ids;
            window.normalizeTabIDs();
            return window;
        };
        // Deleted, headless and unknown documents sit beside the two readable ones. The session
        // case expects the last three to be skipped without an error.
        work.windows = {windowOf(work,
            {documents["Alpha"].id, documents["Beta"].id, documents["Gone"].id,
                documents["Blank"].id, newUuid()})};
        work.returnNoteID = documents["Note"].id;
        nested.windows = {windowOf(nested, {documents["Gamma"].id})};
        other.windows = {windowOf(other, {documents["Delta"].id})};
        VantrelWorkspace desk;
        desk.sessionID = other.id;
        desk.name = QStringLiteral("Desk");
        // The workspace points at a window and not at documents, so resolving it has to go through
        // the session that owns the window to reach Delta.
        desk.windowIDs = {other.windows.first().id};
        // Added once windows and links are filled in. The tests use these positions: 0 is Work, 1
        // is Nested, 2 is Other.
        library.sessions = {work, nested, other};
        library.workspaces = {desk};

        // The checkpoint records Alpha's and Beta's heads, then Alpha moves on.
        SessionCheckpoint checkpoint;
        checkpoint.createdAt = referenceTime(2000);
        checkpoint.deviceID = store.deviceID();
        // A reduced copy of Work without return note or unreadable documents, so the checkpoint
        // covers exactly Alpha and Beta.
        VantrelSession shown = work;
        shown.windows = {windowOf(shown, {documents["Alpha"].id, documents["Beta"].id})};
        shown.returnNoteID.reset();
        checkpoint.sessions = {shown};
        checkpoint.documents = {documents["Alpha"], documents["Beta"]};
        checkpointID = checkpoint.id;
        store.transaction([&] { store.saveCheckpoint(checkpoint); });
        // Has to follow the checkpoint. It makes Alpha's recorded revision ("alpha one") differ
        // from its head ("alpha two"), so a checkpoint scope that read current heads would be
        // noticed.
        commitAs("Alpha", "alpha two");
    }

    // Turns sources into lines such as "old Alpha=alpha one" for comparison and, on the way,
    // checks what holds for any stored source: a record and a revision, but no file path or
    // generation.
    QStringList summary(const QList<TextSearchSource> &sources)
    {
        QStringList lines;
        for (const TextSearchSource &source : sources) {
            EXPECT_TRUE(source.record);
            EXPECT_FALSE(source.path);
            EXPECT_FALSE(source.generation);
            // Holds for historical sources too, so their record is presented as it was with that
            // revision and does not point at today's head.
            EXPECT_EQ(source.record->head, source.revisionID);
            const std::optional<RecoveryRevision> revision = store.revision(*source.revisionID);
            EXPECT_TRUE(revision);
            // The expectation above does not end the function, so this avoids dereferencing an
            // empty revision and lets the remaining sources be checked.
            if (!revision)
                continue;
            EXPECT_EQ(source.fingerprint, revision->contentHash);
            // Along with the head, the record's time has to be that of the revision, even when the
            // document has moved on since.
            EXPECT_EQ(source.record->updatedAt, revision->createdAt);
            lines.append(QString(source.kind == TextSearchSourceKind::historical ? "old " : "")
                + source.record->title + u'=' + store.contentText(revision->contentHash));
        }
        return lines;
    }
};

TEST_F(StoreSearchSources, EveryScopeKindResolvesToItsStoredTextsOrItsError)
{
    const VantrelSession &work = library.sessions[0];
    const VantrelSession &nested = library.sessions[1];
    const QUuid desk = library.workspaces[0].id;
    const TextSearchContext none;
    const QString chooseDocument = "Choose a document or activate an editor.";
    const QString chooseSession = "Choose a session.";
    const QString chooseWorkspace
        = "Choose a workspace. Current workspace follows the last workspace you activated.";

    // Either sources or error describes the outcome. When both are empty, the call must succeed
    // and return nothing.
    struct Case
    {
        const char *name;
        TextSearchRule rule;
        TextSearchContext context;
        QStringList sources;
        QString error;
    };
    // The "current" kinds read the context, whose fields are document, session and workspace in
    // that order, and ignore an id in the rule: the cases without a current item pass a valid id
    // and still expect the error. An unknown document gives an empty result, an unknown session or
    // workspace an error.
    const QList<Case> cases {
        {"current file", ruleFor(TextScopeKind::currentFile),
            {documents["Beta"].id, std::nullopt, std::nullopt}, {"Beta=beta"}, {}},
        {"current file without editor", ruleFor(TextScopeKind::currentFile, documents["Beta"].id),
            none, {}, chooseDocument},
        {"specific file", ruleFor(TextScopeKind::document, documents["Alpha"].id), none,
            {"Alpha=alpha two"}, {}},
        {"specific file without id", ruleFor(TextScopeKind::document), none, {}, chooseDocument},
        {"deleted file", ruleFor(TextScopeKind::document, documents["Gone"].id), none, {}, {}},
        {"file never committed", ruleFor(TextScopeKind::document, documents["Blank"].id), none, {},
            {}},
        {"file never stored", ruleFor(TextScopeKind::document, newUuid()), none, {}, {}},
        {"session with nested session and return note", ruleFor(TextScopeKind::session, work.id),
            none, {"Alpha=alpha two", "Beta=beta", "Gamma=gamma", "Note=note"}, {}},
        {"current session", ruleFor(TextScopeKind::currentSession),
            {std::nullopt, nested.id, std::nullopt}, {"Gamma=gamma"}, {}},
        {"current session without one", ruleFor(TextScopeKind::currentSession, work.id), none, {},
            chooseSession},
        {"unknown session", ruleFor(TextScopeKind::session, newUuid()), none, {}, chooseSession},
        {"session without id", ruleFor(TextScopeKind::session), none, {}, chooseSession},
        {"workspace", ruleFor(TextScopeKind::workspace, desk), none, {"Delta=delta"}, {}},
        {"current workspace", ruleFor(TextScopeKind::currentWorkspace),
            {std::nullopt, std::nullopt, desk}, {"Delta=delta"}, {}},
        {"current workspace without one", ruleFor(TextScopeKind::currentWorkspace, desk), none, {},
            chooseWorkspace},
        {"unknown workspace", ruleFor(TextScopeKind::workspace, newUuid()), none, {},
            chooseWorkspace},
        {"project", ruleFor(TextScopeKind::project, newUuid()), none, {}, {}},
        {"checkpoint", ruleFor(TextScopeKind::checkpoint, checkpointID), none,
            {"old Alpha=alpha one", "old Beta=beta"}, {}},
        {"checkpoint without id", ruleFor(TextScopeKind::checkpoint), none, {},
            "Choose a checkpoint."},
        {"all retained documents", ruleFor(TextScopeKind::retained), none,
            {"Alpha=alpha two", "Beta=beta", "Delta=delta", "Gamma=gamma", "Note=note"}, {}},
        {"all retained history", ruleFor(TextScopeKind::history), none,
            {"old Alpha=alpha one", "old Alpha=alpha two", "old Beta=beta", "old Delta=delta",
                "old Gamma=gamma", "old Gone=gone", "old Note=note"},
            {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        try {
            const QList<TextSearchSource> sources
                = store.searchSources(test.rule, test.context, library);
            // Reached when nothing was thrown, so a case that expects an error fails here. The
            // reverse also fails: an unexpected error has a message that does not equal the empty
            // string.
            EXPECT_TRUE(test.error.isEmpty());
            QStringList lines = summary(sources);
            // Equal titles: the history case orders by revision key, not text.
            if (test.rule.scope.kind == TextScopeKind::history)
                lines.sort();
            // For history this means seven lines: two for Alpha, whose text changed, and one for
            // each of the five other documents with a revision, the deleted one included.
            EXPECT_EQ(lines, test.sources);
        } catch (const TextSearchError &error) {
            EXPECT_EQ(error.errorCase(), TextSearchError::Case::invalid);
            EXPECT_EQ(error.message(), test.error);
        }
    }

    // Kept out of the table because the error has another type. A missing checkpoint id is an
    // invalid rule, while an id that matches no checkpoint is reported as missing content by the
    // store.
    EXPECT_EQ(recoveryErrorOf([&] {
        store.searchSources(ruleFor(TextScopeKind::checkpoint, newUuid()), none, library);
    }),
        RecoveryError::missingContent());
}

TEST_F(StoreSearchSources, SourcesAreOrderedByDisplayNameThenKey)
{
    // Delta and Gamma get a path, one as external path and one as origin path. In both cases the
    // path replaces the title as display name, so they sort by it.
    RecoveryDocument linked = documents["Delta"];
    linked.externalPath = QStringLiteral("/Zz/file.txt");
    linked = commitText(store, linked, "delta");
    RecoveryDocument restored = documents["Gamma"];
    restored.originPath = QStringLiteral("/Aa/file.txt");
    restored = commitText(store, restored, "gamma");
    // Two documents under one title: their keys decide.
    RecoveryDocument twin = documents["Beta"];
    // A copy of Beta needs a new id and no head, or the commit would extend Beta's own history
    // instead of creating a second document with the same title.
    twin.id = newUuid();
    twin.head.reset();
    twin = commitText(store, twin, "beta twin");

    const QList<TextSearchSource> sources
        = store.searchSources(ruleFor(TextScopeKind::retained), {}, library);
    QStringList titles;
    for (const TextSearchSource &source : sources)
        titles.append(source.displayTitle());
    // Delta and Gamma lead the list under their paths although their titles would place them after
    // Beta, which shows that the order follows the displayed name.
    EXPECT_EQ(
        titles, QStringList({"/Aa/file.txt", "/Zz/file.txt", "Alpha", "Beta", "Beta", "Note"}));
    // Which of the two comes first depends on their generated ids. The test therefore compares the
    // keys and does not name a document.
    EXPECT_LT(sources[3].key(), sources[4].key());
    EXPECT_EQ(sources[3].key(), "document:" + uuidString(sources[3].record->id));
}

TEST_F(StoreSearchSources, FiveRevisionsWithTwoContentsGiveTwoHistoricalSources)
{
    RecoveryDocument document = newDocument();
    document.title = QStringLiteral("Repeats");
    QHash<QString, QList<QString>> revisionsByText;
    // Neighbouring texts differ, so each commit moves the head to a new revision. "one" ends up
    // with three revision ids and "two" with two.
    for (const char *text : {"one", "two", "one", "two", "one"}) {
        document = commitText(store, document, text);
        revisionsByText[text].append(uuidString(*document.head));
    }

    QList<TextSearchSource> sources;
    for (const TextSearchSource &source :
        store.searchSources(ruleFor(TextScopeKind::history), {}, library)) {
        // The documents from SetUp have history as well and would otherwise be counted.
        if (source.record->id == document.id)
            sources.append(source);
    }
    ASSERT_EQ(sources.size(), 2);
    for (const TextSearchSource &source : sources) {
        EXPECT_EQ(source.kind, TextSearchSourceKind::historical);
        // Historical keys use the revision id, while live sources use the document id, so the two
        // sources of this one document stay distinct.
        EXPECT_EQ(source.key(), "revision:" + uuidString(*source.revisionID));
        // Of the revisions with one text, the first by id is searched.
        const QString text = store.contentText(source.fingerprint);
        const QList<QString> ids = revisionsByText.value(text);
        // Ids are compared in their text form. Choosing the smallest gives the same source on
        // repeated searches, whatever order the revisions were written in.
        EXPECT_EQ(uuidString(*source.revisionID), *std::min_element(ids.begin(), ids.end()));
    }
    EXPECT_NE(sources[0].fingerprint, sources[1].fingerprint);

    // Only the head outside history.
    int heads = 0;
    for (const TextSearchSource &source :
        store.searchSources(ruleFor(TextScopeKind::retained), {}, library))
        heads += source.record->id == document.id ? 1 : 0;
    // The same document with five revisions counts once here, through its head.
    EXPECT_EQ(heads, 1);
}

TEST_F(StoreSearchSources, ARevisionThatDoesNotDecodeFailsTheWholeCall)
{
    // Valid JSON, but not a valid revision, so the failure comes from decoding the record and not
    // from parsing the text.
    store.execute("UPDATE revisions SET json=? WHERE id=?",
        {"{\"id\":1}", uuidString(*documents["Beta"].head)});
    // An incomplete result could pass for a search that covered everything, so the call throws
    // instead of leaving Beta out.
    EXPECT_THROW(store.searchSources(ruleFor(TextScopeKind::retained), {}, library), JsonError);
    EXPECT_THROW(store.searchSources(ruleFor(TextScopeKind::history), {}, library), JsonError);
    // Other documents' heads resolve.
    EXPECT_EQ(
        store.searchSources(ruleFor(TextScopeKind::document, documents["Alpha"].id), {}, library)
            .size(),
        1);
}

TEST_F(StoreSearchSources, AProjectScopeNeverTouchesTheDatabase)
{
    // The lock is held here; a call that used the connection would wait.
    const RecoveryStore::Lock locked = store.lock();
    auto result = std::async(std::launch::async,
        [&] { return store.searchSources(ruleFor(TextScopeKind::project), {}, library).size(); });
    // The limit turns a wait for the lock into a failed check. An answer within five seconds means
    // the call got by without the connection.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
}

// While one thread commits (and rolls back every third change), every source
// read on another names a committed head whose text matches its record, and
// no history source is newer than the record it comes with.
TEST_F(StoreSearchSources, ReadsDuringCommitsAreNeverTornOrRolledBack)
{
    // The step number goes into both the title and the text of a commit. A reader can then compare
    // the two and notice a record paired with the text of another commit.
    auto textOf = [](qint64 step) { return QStringLiteral("step %1").arg(step); };
    RecoveryDocument document = newDocument();
    document.displayTitle = textOf(0);
    document = commitText(store, document, textOf(0));

    // These two are shared between the threads without a lock, hence atomic: the reader sets stop,
    // and the committer publishes its last successful step.
    std::atomic<bool> stop {false};
    std::atomic<qint64> committed {0};
    std::thread committer([&] {
        RecoveryDocument current = document;
        for (qint64 step = 1; !stop.load(); ++step) {
            // Built from the last successful commit. As current changes just after a commit, an
            // abandoned revision never becomes the base of a later one.
            RecoveryDocument next = current;
            next.displayTitle = textOf(step);
            if (step % 3 == 0) {
                try {
                    store.transaction([&] {
                        store.commitRevision(
                            next, "rolled back " + textOf(step), QDateTime::currentDateTimeUtc());
                        // Leaving the lambda by exception makes the transaction roll back a
                        // revision that was already written inside it. A reader that saw
                        // uncommitted data would find it, and its text matches no known step.
                        throw RecoveryError::storage("abandoned");
                    });
                } catch (const RecoveryError &) { }
                continue;
            }
            current = commitText(store, next, textOf(step));
            committed.store(step);
        }
    });

    QHash<QString, qint64> stepOfHash;
    // Fills the map as far as needed. Steps are added in order from 0, so the map's size is also
    // the next missing step: with 3 entries, steps 0 to 2 are present and the loop goes on at 3.
    auto stepOf = [&](const QString &hash, qint64 upTo) -> qint64 {
        for (qint64 step = stepOfHash.size(); step <= upTo; ++step)
            stepOfHash.insert(sha256Hex(QByteArrayView(textOf(step).toUtf8())), step);
        // A hash that is not in the map gives -1, which both scopes count as a failure. The
        // prefixed texts of abandoned changes end up here.
        return stepOfHash.value(hash, -1);
    };
    // Skips the five characters of "step ", so "step 12" gives 12.
    auto titleStep = [](const TextSearchSource &source) {
        return source.record->displayTitle.value_or(QString()).mid(5).toLongLong();
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int reads = 0;
    bool failed = false;
    // Reads for three seconds, or until the first bad source, so that one fault does not fill the
    // output with repeats.
    while (std::chrono::steady_clock::now() < deadline && !failed) {
        ++reads;
        for (const TextScopeKind kind : {TextScopeKind::retained, TextScopeKind::history}) {
            for (const TextSearchSource &source : store.searchSources(ruleFor(kind), {}, library)) {
                if (source.record->id != document.id)
                    continue;
                const qint64 recordStep = titleStep(source);
                const qint64 step = stepOf(source.fingerprint, recordStep);
                // -1: a text newer than its record; every third step after
                // the first was rolled back.
                const bool committedStep = step == 0 || (step > 0 && step % 3 != 0);
                // A live source has to match exactly, as head and record belong to one commit.
                // History may return older steps, so there it is enough that the step was
                // committed.
                if (kind == TextScopeKind::retained)
                    EXPECT_EQ(step, recordStep) << "head out of step with its record";
                else
                    EXPECT_TRUE(committedStep) << "history source newer or undone";
                // The checks above do not stop the test, which matters because the thread still
                // has to be joined. This flag ends the loop instead.
                failed = failed || !committedStep
                    || (kind == TextScopeKind::retained && step != recordStep);
            }
        }
    }
    // Set before the join, since the committer loops until it sees it. The join in turn must come
    // before the locals that the thread uses by reference are destroyed.
    stop.store(true);
    committer.join();
    // Guards against a run that proved nothing. A committed step above 3 means that at least step
    // 4 went through, and so that the rollback at step 3 had taken place before it.
    EXPECT_GT(committed.load(), 3);
    EXPECT_GT(reads, 3);
}

} // namespace
