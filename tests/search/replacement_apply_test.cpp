/*
 * Takes previews of replacing "tea" with "coffee" through the replacement service and checks the
 * store, the registry's headers, the open editor and the project files afterwards. The fixture
 * prepares four kinds of source, makes hits from their current text and turns them into a preview;
 * a test may then change something before it applies that preview. Failure tests compare a
 * snapshot of the state from before and after the apply. Tests of overlapping work hold the commit
 * with a gate, act on the main thread, then open the gate and wait for the apply to end.
 */
#include "search/ReplacementTestSupport.h"

#include "registry/LibraryNotOpen.h"
#include "registry/RegistryNotifications.h"

#include "platform/NotificationCenter.h"
#include "records/RecoveryEncoding.h"

#include <QMetaObject>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Case-sensitive, so the "Tea" in the open document's heading is no match and must survive each
// replacement.
const TextSearchRule teaRule = literalRule(QStringLiteral("tea"));

// Counts "Vantrel.textSearchChanged" posts of one registry.
struct SearchChangedCounter
{
    int posts = 0;
    NotificationCenter::Token token;

    // The registry is passed as the observed object, so posts by another registry are not counted.
    // The callback holds this counter's address, so the destructor has to remove the observer
    // before the counter goes away.
    explicit SearchChangedCounter(DocumentRegistry &registry)
        : token(NotificationCenter::defaultCenter().addObserver(
            RegistryNotification::textSearchChanged, [this](const Notification &) { ++posts; },
            &registry))
    { }
    ~SearchChangedCounter() { NotificationCenter::defaultCenter().removeObserver(token); }
};

// A library with a stored document, an open one, a project file the library
// already holds and one it does not, each with "tea" in it, and a preview of
// replacing "tea" with "coffee" in all four.
struct ApplyFixture : ReplacementFixture
{
    // The members below depend on their order: texts come before the documents made from them, the
    // open document is stored before its window opens, and the list file is on disk before
    // linkedRecord hashes it.
    const QString storedText = QStringLiteral("tea at five\nmore tea\n");
    const QString openText = QStringLiteral("# Tea\ngreen tea, black tea");
    const QString importedText = QStringLiteral("tea list");
    const QString newText = QStringLiteral("no tea here? tea!");
    // Encoded with a byte order mark, so the tests can see that the encoding is detected and
    // recorded on import.
    const QByteArray newBytes = RecoveryEncoding::encode(newText, RecoveryEncoding::utf8BOM);

    RecoveryDocument stored = addDocument(storedText);
    RecoveryDocument openRecord = addDocument(openText);
    std::shared_ptr<RecoveryBuffer> buffer = openInWindow(openRecord.id);
    QString importedPath = projectFile(QStringLiteral("list.md"), importedText.toUtf8());
    RecoveryDocument imported = addDocument(importedText, linkedRecord(importedPath));
    QString newPath = projectFile(QStringLiteral("new.txt"), newBytes);

    RecoveryDocument linkedRecord(const QString &path)
    {
        RecoveryDocument record;
        record.title = QStringLiteral("list.md");
        record.externalPath = path;
        // The digest of the file's present bytes marks the library copy as matching the file. It
        // equals the fingerprint fileSource gives the hits for as long as the file is unchanged.
        record.externalDigest = sha256Hex(QByteArrayView(contents(path)));
        return record;
    }

    QList<TextSearchHit> allHits()
    {
        // Gives seven hits in four sources: two stored, two open, one in the linked file and two
        // in the new one. The open document's source also carries its buffer's generation, so
        // typing after this call leaves the hits behind.
        return hitsFor(documentSource(stored, storedText), storedText, teaRule)
            + hitsFor(documentSource(openRecord, openText, buffer->generation()), openText, teaRule)
            + hitsFor(fileSource(importedPath), importedText, teaRule)
            + hitsFor(fileSource(newPath), newText, teaRule);
    }

    TextReplacementPreview coffee()
    {
        return preview(allHits(), teaRule, QStringLiteral("coffee"));
    }

    std::optional<RecoveryDocument> headerAt(const QString &path)
    {
        for (const RecoveryDocument &header : registry->headers()) {
            if (header.externalPath == path)
                return header;
        }
        return std::nullopt;
    }

    // What the library and the editor hold, to show nothing changed.
    QStringList state()
    {
        // The row count reveals a document added by a half-finished import, and the undo count an
        // edit made to the editor even if its text ends up the same.
        return {storedHeadText(stored.id), storedHeadText(openRecord.id),
            storedHeadText(imported.id), buffer->text(),
            QString::number(rowCount(store(), QStringLiteral("documents"))),
            QString::number(buffer->undo().undoCount()), QString::fromUtf8(contents(newPath))};
    }
};

TEST(ReplacementApply, WritesEveryDocumentAndUpdatesOpenEditors)
{
    ApplyFixture fixture;
    const TextReplacementPreview preview = fixture.coffee();
    // Hits are grouped by source, so seven of them make four changes.
    ASSERT_EQ(preview.changes.size(), 4);
    // Taken after the preview, which reads the files as well, so the later difference belongs to
    // the apply alone.
    const int reads = fixture.reader.reads->load();
    SearchChangedCounter searches(*fixture.registry);

    fixture.apply(preview);

    EXPECT_EQ(
        fixture.storedHeadText(fixture.stored.id), QStringLiteral("coffee at five\nmore coffee\n"));
    EXPECT_EQ(fixture.revisionCount(fixture.stored.id), 2);
    EXPECT_EQ(fixture.storedHeadText(fixture.imported.id), QStringLiteral("coffee list"));

    // A file the library lacked becomes a document with two revisions; the
    // file itself is never written.
    const std::optional<RecoveryDocument> added = fixture.headerAt(fixture.newPath);
    // An assertion, because the lines below dereference the header.
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->title, QStringLiteral("new.txt"));
    // The digest stays that of the file's original bytes, not of the replaced text, since the file
    // on disk keeps them.
    EXPECT_EQ(added->externalDigest, sha256Hex(QByteArrayView(fixture.newBytes)));
    EXPECT_EQ(added->encoding, RecoveryEncoding::utf8BOM);
    EXPECT_FALSE(added->deleted);
    EXPECT_EQ(fixture.revisionCount(added->id), 2);
    EXPECT_EQ(fixture.storedHeadText(added->id), QStringLiteral("no coffee here? coffee!"));
    {
        const auto lock = fixture.store().lock();
        // Walks from the head to its parent, which must hold the file's text as it was before the
        // replacement. The inner scope drops the lock before the test goes on to store the buffer.
        const auto first
            = fixture.store().revision(*fixture.store().revision(*added->head)->parent);
        EXPECT_EQ(fixture.store().contentText(first->contentHash), fixture.newText);
    }
    EXPECT_EQ(contents(fixture.newPath), fixture.newBytes);
    // Each file read once more, the headers and the search told.
    EXPECT_EQ(fixture.reader.reads->load() - reads, 2);
    // A header left at the old head would make the registry disagree with the store about the
    // current revision.
    EXPECT_EQ(fixture.registry->header(fixture.stored.id)->head,
        fixture.store().document(fixture.stored.id)->head);
    // (The open editor's edit tells it too.)
    EXPECT_GE(searches.posts, 1);
    EXPECT_FALSE(fixture.registry->transitioning());

    // The open editor shows the text at once, as one undo step that counts
    // as stored, and undo gives back the text byte for byte.
    RecoveryBuffer &buffer = *fixture.buffer;
    EXPECT_EQ(buffer.text(), QStringLiteral("# Tea\ngreen coffee, black coffee"));
    EXPECT_EQ(fixture.storedHeadText(fixture.openRecord.id), buffer.text());
    EXPECT_EQ(buffer.undo().undoActionName(), QStringLiteral("Replace Matches"));
    EXPECT_EQ(buffer.undo().undoCount(), 1);
    EXPECT_FALSE(buffer.needsStoring());
    EXPECT_EQ(buffer.retention(), DocumentRetention::stored);
    // The buffer has to follow the new head, because its next save builds on the revision it
    // knows.
    EXPECT_EQ(buffer.record().head, fixture.store().document(fixture.openRecord.id)->head);
    ASSERT_TRUE(buffer.undo().undo());
    EXPECT_EQ(buffer.text(), fixture.openText);
    // The undone text is stored like any edit.
    runFallible(fixture.registry->storeBuffer(fixture.buffer));
    EXPECT_EQ(fixture.storedHeadText(fixture.openRecord.id), fixture.openText);
}

TEST(ReplacementApply, AppliesOnlyTheSelectedEdits)
{
    ApplyFixture fixture;
    TextReplacementPreview preview = fixture.coffee();
    // Built with an empty text, so the fingerprint differs from the one in the preview; the lookup
    // relies on the key not depending on it.
    const QString storedKey = documentSource(fixture.stored, {}).key();
    const QString openKey = documentSource(fixture.openRecord, {}).key();
    // Without an edit id the call switches off all edits of the source with that key.
    preview.setIncluded(false, std::nullopt, fileSource(fixture.newPath).key());
    preview.setIncluded(false, std::nullopt, fileSource(fixture.importedPath).key());
    preview.setIncluded(false, std::nullopt, openKey);
    // "0:3" is the edit at location 0 with length 3, the first "tea"; the one on the second line
    // stays selected.
    preview.setIncluded(false, QStringLiteral("0:3"), storedKey);

    fixture.apply(preview);
    EXPECT_EQ(
        fixture.storedHeadText(fixture.stored.id), QStringLiteral("tea at five\nmore coffee\n"));
    // A source with no selected edit gets no new revision, and an unselected file is not brought
    // into the library.
    EXPECT_EQ(fixture.revisionCount(fixture.openRecord.id), 1);
    EXPECT_EQ(fixture.revisionCount(fixture.imported.id), 1);
    EXPECT_FALSE(fixture.headerAt(fixture.newPath).has_value());
    EXPECT_EQ(fixture.buffer->undo().undoCount(), 0);

    // With every edit off the apply writes nothing and still tells the search.
    preview.setIncluded(false, std::nullopt, storedKey);
    // Created after the first apply, so the single post expected below comes from the empty one.
    SearchChangedCounter searches(*fixture.registry);
    const QStringList before = fixture.state();
    fixture.apply(preview);
    EXPECT_EQ(fixture.state(), before);
    EXPECT_EQ(searches.posts, 1);
}

TEST(ReplacementApply, AStoreFailureAppliesNothingAnywhere)
{
    ApplyFixture fixture;
    const TextReplacementPreview preview = fixture.coffee();
    const QStringList before = fixture.state();
    SearchChangedCounter searches(*fixture.registry);
    // Makes the commit itself fail, after the apply has done its checks and prepared its changes.
    CommitFailure failure(fixture.store());
    failure.set(true);

    EXPECT_EQ(failureOf([&] { fixture.apply(preview); }),
        RecoveryError::storage(QStringLiteral("disk full")).userMessage());
    EXPECT_EQ(fixture.state(), before);
    EXPECT_FALSE(fixture.headerAt(fixture.newPath).has_value());
    EXPECT_EQ(searches.posts, 0);
    EXPECT_FALSE(fixture.registry->transitioning());

    // The same preview applies once the store works again.
    failure.set(false);
    // Works without a new preview because the failed apply moved no revision and no buffer
    // generation, so the sources still match.
    fixture.apply(preview);
    EXPECT_EQ(fixture.storedHeadText(fixture.imported.id), QStringLiteral("coffee list"));
}

// Something that changed since the preview; after any of them the apply
// fails and applies nothing anywhere.
struct ChangeSincePreview
{
    // Becomes part of the test's name, so it may hold only characters GoogleTest accepts there,
    // and must differ from case to case.
    const char *name;
    // A plain function pointer: the lambdas below can capture nothing and reach everything through
    // the fixture.
    void (*change)(ApplyFixture &);
};

class ReplacementApplyAfterAChange : public testing::TestWithParam<ChangeSincePreview>
{ };

TEST_P(ReplacementApplyAfterAChange, AppliesNothing)
{
    ApplyFixture fixture;
    const TextReplacementPreview preview = fixture.coffee();
    GetParam().change(fixture);
    // Stores what a case typed before the snapshot is taken; otherwise an autosave could alter the
    // stored text between the two snapshots and look like a partial apply.
    runFallible(fixture.registry->storeAllBuffers());
    const QStringList before = fixture.state();

    EXPECT_EQ(failureOf([&] { fixture.apply(preview); }), changedSentence);
    EXPECT_EQ(fixture.state(), before);
    EXPECT_FALSE(fixture.headerAt(fixture.newPath).has_value());
    EXPECT_FALSE(fixture.registry->transitioning());
}

INSTANTIATE_TEST_SUITE_P(ReplacementApply, ReplacementApplyAfterAChange,
    testing::Values(ChangeSincePreview {"AByteOutsideEveryMatchOfAFile",
                        [](ApplyFixture &f) {
                            QByteArray bytes = f.newBytes;
                            // Turns the final "!" into "?". Length and match positions stay the
                            // same, so only a check of the whole file's content can notice.
                            bytes[bytes.size() - 1] = '?';
                            put(f.newPath, bytes);
                        }},
        ChangeSincePreview {"TypingIntoAnOpenEditor",
            [](ApplyFixture &f) { typeAtEnd(*f.buffer, QStringLiteral(".")); }},
        ChangeSincePreview {"ARevisionStoredElsewhere",
            [](ApplyFixture &f) { f.addDocument(QStringLiteral("tea time"), f.stored); }},
        ChangeSincePreview {"ADiscardedDocument",
            [](ApplyFixture &f) {
                RecoveryDocument record = f.stored;
                record.deleted = true;
                // The text is the same and the registry's header is not updated, so the deleted
                // mark is found in the store alone.
                commitText(f.store(), record, f.storedText);
            }},
        ChangeSincePreview {"ADocumentThatLeftTheLibrary",
            [](ApplyFixture &f) {
                QList<RecoveryDocument> headers = f.registry->headers();
                // The reverse case: the store still holds the document, but the registry no longer
                // lists it.
                headers.removeIf(
                    [&](const RecoveryDocument &header) { return header.id == f.stored.id; });
                f.registry->setHeaders(headers);
            }}),
    [](const testing::TestParamInfo<ChangeSincePreview> &info) { return info.param.name; });

TEST(ReplacementApply, RefusesWhileBusyOrWithoutALibraryAndBoundsTheOutput)
{
    ApplyFixture fixture;
    const TextReplacementPreview preview = fixture.coffee();
    fixture.registry->setTransitioning(true);
    EXPECT_EQ(failureOf([&] { fixture.apply(preview); }),
        QStringLiteral("Finish the current operation first."));
    // A refused apply must not clear a flag that another operation set.
    EXPECT_TRUE(fixture.registry->transitioning());
    fixture.registry->setTransitioning(false);

    // A second apply while the first waits for the store is refused at once.
    DocumentCommitGate gate(fixture.store());
    // Closed before the apply starts, so its commit is sure to be held.
    gate.close();
    const auto first = startApply(fixture.service, preview);
    // Waits until the first apply is inside its commit; a second one started earlier might not
    // meet the busy state.
    ASSERT_TRUE(waitUntil([&] { return gate.holding(); }));
    EXPECT_EQ(failureOf([&] { fixture.apply(preview); }),
        QStringLiteral("Finish the current operation first."));
    // Must come before the wait for the end, since the held commit cannot finish while the gate is
    // closed.
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_FALSE(first->failure);
    EXPECT_FALSE(fixture.registry->transitioning());

    DocumentRegistry closed;
    TextReplacementService service(closed, countingReplacementSupport());
    EXPECT_EQ(failureOf([&] { runFallible(service.applyReplacements(preview)); }),
        libraryNotOpen().userMessage());

    // Selected outputs over the limit together.
    const RecoveryDocument small = fixture.addDocument(QStringLiteral("ab"));
    TextReplacementChange change;
    change.source = documentSource(small, QStringLiteral("ab"));
    change.before = QStringLiteral("ab");
    // The limit is 65536, so each edit yields 32769 characters: within the limit alone, but 65538
    // together. The message speaks of 20 MiB although the fixture's limit is smaller.
    for (const qsizetype location : {0, 1}) {
        TextReplacementEdit edit;
        edit.range = TextRange {location, 1};
        edit.before = change.before.mid(location, 1);
        edit.after = QString(ReplacementFixture::limit / 2 + 1, u'x');
        change.edits.append(edit);
    }
    TextReplacementPreview large;
    large.changes = {change};
    EXPECT_EQ(failureOf([&] { fixture.apply(large); }),
        QStringLiteral("Selected replacement output exceeds 20 MiB. Narrow the scope."));
    // With the first edit off, "a" stays and "b" becomes 32769 characters, 32770 in all, which is
    // limit / 2 + 2.
    large.changes.first().edits.first().included = false;
    fixture.apply(large);
    EXPECT_EQ(fixture.storedHeadText(small.id).size(), ReplacementFixture::limit / 2 + 2);
}

TEST(ReplacementApply, AnEditorEditedDuringTheApplyKeepsItsEditAndStoresItCleanly)
{
    ApplyFixture fixture;
    // Short enough for the autosave to fire while the gate still holds the transaction.
    fixture.registry->autosaveInterval = std::chrono::milliseconds(20);
    const TextReplacementPreview preview = fixture.coffee();
    DocumentCommitGate gate(fixture.store());
    gate.close();
    const auto running = startApply(fixture.service, preview);
    // The transaction waits at its commit while the user types.
    ASSERT_TRUE(waitUntil([&] { return gate.holding(); }));
    // The held transaction was built from the text before this edit, so its result no longer fits
    // the editor.
    typeAtEnd(*fixture.buffer, QStringLiteral(" and milk"));
    // Its autosave starts while the transaction still holds the store.
    ASSERT_TRUE(waitUntil([&] { return !fixture.buffer->timer.has_value(); }));
    // An empty timer shows that the autosave has fired; the extra time lets it reach the store and
    // queue behind the transaction.
    spinFor(std::chrono::milliseconds(50));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    ASSERT_FALSE(running->failure);

    const QString typed = fixture.openText + QStringLiteral(" and milk");
    // The replacement goes into the store but not over the typed text, so the editor still says
    // "tea" and has no undo step for the replacement.
    EXPECT_EQ(fixture.buffer->text(), typed);
    EXPECT_NE(fixture.buffer->undo().undoActionName(), QStringLiteral("Replace Matches"));
    EXPECT_EQ(
        fixture.storedHeadText(fixture.stored.id), QStringLiteral("coffee at five\nmore coffee\n"));

    // Its autosave builds on the replacement's revision.
    ASSERT_TRUE(waitUntil(
        [&] {
            return fixture.buffer->retention() == DocumentRetention::stored
                && !fixture.buffer->needsStoring();
        },
        std::chrono::seconds(3)));
    // The autosave began while the old head was current, and must not end in a conflict shown to
    // the user.
    EXPECT_FALSE(fixture.buffer->error().has_value());
    EXPECT_FALSE(fixture.registry->error().has_value());
    EXPECT_EQ(fixture.storedHeadText(fixture.openRecord.id), typed);
    // The original, the replacement and the autosave on top of it, so the replaced text stays in
    // the history although the head holds the typed one.
    EXPECT_EQ(fixture.revisionCount(fixture.openRecord.id), 3);
}

TEST(ReplacementApply, AFileChangedOutsideSinceItsImportIsBroughtInFirst)
{
    ApplyFixture fixture;
    // The library holds the imported version; the file moved on since.
    const QString changedText = QStringLiteral("tea list, with more tea");
    const QByteArray changedBytes
        = RecoveryEncoding::encode(changedText, RecoveryEncoding::utf16BE);
    // Written before the hits are made, because fileSource hashes the file as it is at that
    // moment.
    put(fixture.importedPath, changedBytes);
    // The editor opens on the library's older "tea list", while the hits lie in the longer text on
    // disk.
    const auto open = fixture.openInWindow(fixture.imported.id);
    const QList<TextSearchHit> hits
        = hitsFor(fileSource(fixture.importedPath), changedText, teaRule);
    const TextReplacementPreview preview = fixture.preview(hits, teaRule, QStringLiteral("coffee"));

    fixture.apply(preview);
    const QString replaced = QStringLiteral("coffee list, with more coffee");
    EXPECT_EQ(fixture.storedHeadText(fixture.imported.id), replaced);
    // The first import, the file's newer version and the replacement. Keeping the middle one gives
    // the replacement a parent with exactly the text that was searched.
    EXPECT_EQ(fixture.revisionCount(fixture.imported.id), 3);
    const std::optional<RecoveryDocument> record = fixture.store().document(fixture.imported.id);
    EXPECT_EQ(record->externalDigest, sha256Hex(QByteArrayView(changedBytes)));
    EXPECT_EQ(record->encoding, RecoveryEncoding::utf16BE);
    {
        const auto lock = fixture.store().lock();
        const auto middle
            = fixture.store().revision(*fixture.store().revision(*record->head)->parent);
        EXPECT_EQ(fixture.store().contentText(middle->contentHash), changedText);
    }
    EXPECT_EQ(open->text(), replaced);
    EXPECT_EQ(open->record(), *record);
    EXPECT_FALSE(open->needsStoring());
    ASSERT_TRUE(open->undo().undo());
    // One undo takes back the replacement alone and lands on the file's newer text, not on the
    // older library text the editor opened with.
    EXPECT_EQ(open->text(), changedText);

    // A library copy with edits of its own is no earlier version of the file.
    ApplyFixture edited;
    // Adds a revision but keeps the linked record's digest, so the head's text is no longer what
    // was imported from the file. Bringing in the file's newer version would bury this edit.
    edited.addDocument(QStringLiteral("tea list, edited"), edited.imported);
    put(edited.importedPath, changedBytes);
    EXPECT_EQ(failureOf([&] {
        // The preview is made inside the guarded call, so a refusal at either step gives the
        // expected sentence.
        edited.apply(edited.preview(hitsFor(fileSource(edited.importedPath), changedText, teaRule),
            teaRule, QStringLiteral("coffee")));
    }),
        changedSentence);
}

} // namespace
} // namespace vantrel::test
