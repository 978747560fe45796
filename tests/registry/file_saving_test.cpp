/*
 * Runs save, reload and discard requests against a real library and real files in a temporary
 * root, then compares three places that must agree: the bytes on disk, the open buffer with its
 * record, and the record and text in the store. Tests start from a document committed to the store
 * and opened in a window, edit it with typeAtEnd and drive the registry's tasks through
 * runFallible. The last two tests form a pair: one starts this same executable as a child that
 * saves in an endless loop, kills it, and checks the file against the digests the child printed.
 * Those printed lines are the one channel between the two processes, so their format and flushing
 * must stay in step on both sides.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/DurableFile.h"
#include "platform/Sha256.h"
#include "records/RecoveryEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>

namespace vantrel {
namespace {

using namespace test;

// Compared word for word with the failure of a Save that has neither a destination nor a recorded
// file.
const QString kNoLocation = QStringLiteral("Choose Save As to give this document a location.");

// A file that cannot be opened gives "(missing)" instead of an empty array, so an absent file and
// an empty one compare as different. The refusal test relies on this to show that a file that did
// not exist before still does not exist.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The file closes when this returns, so the bytes are on disk for whatever reads them next. The
// ASSERT macros leave only this helper, not the test that called it; the test runs on with the
// failure recorded.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Adds a folder for the user's own files to the open library of the base. The folder's initialiser
// reads `root`, which is valid because a base is built before the members of the derived struct.
struct SavingRegistry : OpenRegistry
{
    QString folder = root.containerPath() + QStringLiteral("/user");

    SavingRegistry() { QDir().mkpath(folder); }

    QString file(const QString &name) const { return folder + u'/' + name; }

    // A stored document with `text`, loaded and shown in a window.
    std::shared_ptr<RecoveryBuffer> document(
        const QString &text, RecoveryEncoding encoding = RecoveryEncoding::utf8)
    {
        // The commit goes straight to the store, past the registry, so the registry has to be
        // given the header before the window opens the document by its id. The record is
        // reassigned because commitText returns the committed form, and its id is used from there.
        RecoveryDocument record;
        record.encoding = encoding;
        record = commitText(store(), record, text, QDateTime::currentDateTimeUtc());
        registry->updateHeader(record);
        return openInWindow(record.id);
    }

    // Reads the store and not the registry's headers, so a test can tell what was really stored
    // from what is only in memory. The lock is held until the result has been built.
    std::optional<RecoveryDocument> stored(const QUuid &id)
    {
        const auto lock = store().lock();
        return store().document(id);
    }
};

// Takes each encoding through a Save As to a new file and then a plain Save over it. After the
// first save the path and digest must be the same in the buffer's record and in the store, or a
// later save would check the file against the wrong digest.
TEST(SaveToFile, WritesTheTextInItsEncodingAndRecordsTheFile)
{
    SavingRegistry open;
    // Holds all three line endings (CR LF, LF and a lone CR) and an emoji that needs a surrogate
    // pair in UTF-16, so normalised line endings or a split pair would show in the byte
    // comparison.
    const QString text = QStringLiteral("first line\r\nsecond ünïcode\nthird 🙂\r");
    const struct
    {
        RecoveryEncoding encoding;
        // The byte order mark the file must begin with. For plain UTF-8 it is empty and startsWith
        // holds for any bytes; there the exact comparison that follows is what rules out an
        // unwanted mark.
        QByteArray mark;
    } cases[] = {
        {RecoveryEncoding::utf8, {}},
        {RecoveryEncoding::utf8BOM, "\xEF\xBB\xBF"},
        {RecoveryEncoding::utf16LE, "\xFF\xFE"},
        {RecoveryEncoding::utf16BE, "\xFE\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding.name().toStdString());
        auto buffer = open.document(text, c.encoding);
        const QString path = open.file(c.encoding.name() + QStringLiteral(".txt"));
        // Through a spelling that is not canonical.
        runFallible(open.registry->save(
            buffer->id(), open.folder + QStringLiteral("/./") + c.encoding.name() + ".txt"));

        const QByteArray bytes = contents(path);
        EXPECT_TRUE(bytes.startsWith(c.mark));
        EXPECT_EQ(bytes, RecoveryEncoding::encode(text, c.encoding));
        EXPECT_EQ(RecoveryEncoding::decode(bytes).text, text) << "line endings kept as typed";
        // The save was given a path with "/./" in it, yet the record holds the plain one.
        // Comparing paths to find a file's owner works only if each file has one spelling.
        EXPECT_EQ(buffer->record().externalPath, path);
        EXPECT_EQ(buffer->record().externalDigest, sha256Hex(QByteArrayView(bytes)))
            << "the digest covers the byte order mark";
        EXPECT_FALSE(buffer->busy());
        EXPECT_FALSE(buffer->error());
        EXPECT_EQ(buffer->retention(), DocumentRetention::stored);
        EXPECT_EQ(buffer->originalAvailability(), OriginalFileAvailability::current);
        EXPECT_TRUE(buffer->fileMatchesSavedVersion());
        const auto record = open.stored(buffer->id());
        ASSERT_TRUE(record);
        EXPECT_EQ(record->externalPath, path);
        EXPECT_EQ(record->externalDigest, buffer->record().externalDigest);
        EXPECT_EQ(open.registry->header(buffer->id())->externalPath, path);

        // Save then writes the edited text over the file it now names.
        typeAtEnd(*buffer, QStringLiteral(" more"));
        // With no destination, the save takes the path from the record and compares the file with
        // the digest that the first save left there.
        runFallible(open.registry->save(buffer->id()));
        EXPECT_EQ(contents(path), RecoveryEncoding::encode(text + " more", c.encoding));
        EXPECT_EQ(open.storedHeadText(buffer->id()), text + " more");
    }
}

// Each refused save must leave the destination's bytes, the buffer's text and the absence of a
// recorded path as they were. The cases share buffers and run in order, so a refusal that left a
// buffer busy or gave it a path would also upset the cases after it.
TEST(SaveToFile, RefusalsWriteNothingAndKeepTheText)
{
    // Save shows a storage error's own words, as for its other refusals.
    const QString kUnstorable
        = QStringLiteral("The text holds a character that cannot be stored (an unpaired "
                         "surrogate). The text stays open; delete that character to store it.");
    SavingRegistry open;
    DocumentRegistry &registry = *open.registry;

    // Another library document, open in no window, already names a file.
    RecoveryDocument other;
    // The title appears in the expected refusal, which names the document that already has the
    // file.
    other.title = QStringLiteral("Shopping list");
    other.externalPath = open.file("taken.txt");
    other = commitText(open.store(), other, QStringLiteral("eggs"));
    registry.updateHeader(other);
    put(open.file("taken.txt"), "eggs");

    auto buffer = open.document(QStringLiteral("draft"));
    auto broken = open.document(QStringLiteral("half pair"), RecoveryEncoding::utf16LE);
    // U+D800 is the first half of a surrogate pair with no second half after it; the UTF-8
    // document below gets a lone second half, U+DC00. Between them both kinds of unpaired
    // surrogate and both encodings are covered.
    typeAtEnd(*broken, QString(QChar(0xD800)));
    auto brokenUtf8 = open.document(QStringLiteral("half pair"), RecoveryEncoding::utf8);
    typeAtEnd(*brokenUtf8, QString(QChar(0xDC00)));
    // This destination exists beforehand while broken.txt does not, so the surrogate refusals are
    // checked both for overwriting a file and for creating one.
    put(open.file("broken-utf8.txt"), "earlier");
    const struct
    {
        const char *name;
        std::shared_ptr<RecoveryBuffer> buffer;
        std::optional<QString> destination;
        QString message;
        // The file whose bytes must be the same before and after; empty when the case names no
        // destination.
        QString untouched;
    } cases[] = {
        {"Save without a file", buffer, std::nullopt, kNoLocation, {}},
        {"Save As over another document's file", buffer, open.file("taken.txt"),
            "Shopping list is already open as another document. Choose a different filename.",
            open.file("taken.txt")},
        // Never the sentence about opening a file that is not text.
        {"Save As of UTF-16 text with an unpaired surrogate", broken, open.file("broken.txt"),
            kUnstorable, open.file("broken.txt")},
        {"Save As of UTF-8 text with an unpaired surrogate", brokenUtf8,
            open.file("broken-utf8.txt"), kUnstorable, open.file("broken-utf8.txt")},
        {"Save of text with an unpaired surrogate", brokenUtf8, std::nullopt, kUnstorable, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = c.untouched.isEmpty() ? QByteArray() : contents(c.untouched);
        const QString textBefore = c.buffer->text();
        EXPECT_EQ(
            failureMessageOf([&] { runFallible(registry.save(c.buffer->id(), c.destination)); }),
            c.message);
        EXPECT_FALSE(c.buffer->busy());
        EXPECT_EQ(c.buffer->text(), textBefore);
        EXPECT_FALSE(c.buffer->record().externalPath);
        if (!c.untouched.isEmpty()) {
            EXPECT_EQ(contents(c.untouched), before);
        }
    }
}

// A save overwrites a file only while its digest is the one on record. The refusal must keep the
// other program's bytes, keep the typed text open and stored, and mark the file as changed.
TEST(SaveToFile, AFileChangedOutsideIsRefusedAndTheBufferKeepsItsText)
{
    SavingRegistry open;
    auto buffer = open.document(QStringLiteral("mine"));
    const QString path = open.file("notes.txt");
    runFallible(open.registry->save(buffer->id(), path));

    // Replaces the bytes without the registry knowing, so the digest in the record no longer fits
    // the file.
    put(path, "written by another program");
    typeAtEnd(*buffer, QStringLiteral(" and more"));
    const QString failure
        = failureMessageOf([&] { runFallible(open.registry->save(buffer->id())); });
    EXPECT_EQ(failure, RecoveryError::externalChange().userMessage());
    EXPECT_EQ(contents(path), "written by another program");
    EXPECT_EQ(buffer->text(), "mine and more");
    EXPECT_EQ(buffer->error(), RecoveryError::externalChange().userMessage());
    EXPECT_EQ(buffer->originalAvailability(), OriginalFileAvailability::changed);
    EXPECT_FALSE(buffer->busy());
    // The typed text is in the library all the same.
    EXPECT_EQ(open.storedHeadText(buffer->id()), "mine and more");

    // Save As to its own file takes the record's digest, not the caller's.
    const QString recorded = *buffer->record().externalDigest;
    // Puts back exactly the bytes of the first save, so the file agrees with the recorded digest
    // again. The digest passed to the Save As below does not fit the file; the save can succeed
    // only because the record's digest is used for the document's own path.
    put(path, RecoveryEncoding::encode(QStringLiteral("mine"), RecoveryEncoding::utf8));
    ASSERT_EQ(sha256Hex(QByteArrayView(contents(path))), recorded);
    runFallible(open.registry->save(buffer->id(), path, QStringLiteral("0").repeated(64)));
    EXPECT_EQ(contents(path), "mine and more");
}

// The two requests differ when the store refuses commits. Save As still writes the file, so the
// user has the text somewhere, and reports the storage failure afterwards; Save has to store first
// and leaves the file alone when it cannot.
TEST(SaveToFile, SaveAsWritesWhenStoringFailsFirstAndSaveDoesNot)
{
    SavingRegistry open;
    auto buffer = open.document(QStringLiteral("kept"));
    CommitFailure failure(open.store());
    failure.set(true);
    typeAtEnd(*buffer, QStringLiteral(" typed"));

    // The message wraps the storage error's own words, so only its start and end are compared.
    const QString failed = failureMessageOf(
        [&] { runFallible(open.registry->save(buffer->id(), open.file("a.txt"))); });
    EXPECT_TRUE(failed.startsWith(
        "Your file was saved at " + open.file("a.txt") + ", but storing it in Vantrel failed: "))
        << failed.toStdString();
    EXPECT_TRUE(failed.endsWith(". Keep this document open and retry storing it."));
    // The file has the text; storing its record failed, which the buffer says.
    EXPECT_EQ(contents(open.file("a.txt")), "kept typed");
    // The new path is kept in memory although its record could not be stored. The later plain
    // saves depend on it, since they are given no destination.
    EXPECT_EQ(buffer->record().externalPath, open.file("a.txt"));
    EXPECT_EQ(buffer->retention(), DocumentRetention::failed);
    ASSERT_TRUE(buffer->error());
    EXPECT_TRUE(buffer->error()->contains(
        "Your file was saved at " + open.file("a.txt") + ", but storing it in Vantrel failed: "));
    EXPECT_TRUE(buffer->needsStoring());

    typeAtEnd(*buffer, QStringLiteral(" again"));
    // failureMessageOf answers "(no failure)" when nothing was thrown, so this asks for some
    // failure without fixing its wording.
    EXPECT_NE(failureMessageOf([&] { runFallible(open.registry->save(buffer->id())); }),
        QStringLiteral("(no failure)"));
    EXPECT_EQ(contents(open.file("a.txt")), "kept typed") << "Save writes nothing unstored";
    EXPECT_FALSE(buffer->busy());

    // Once commits pass again, one plain Save catches up on everything: it stores the text and the
    // path that had been only in memory, then writes the file.
    failure.set(false);
    runFallible(open.registry->save(buffer->id()));
    EXPECT_EQ(contents(open.file("a.txt")), "kept typed again");
    EXPECT_EQ(open.storedHeadText(buffer->id()), "kept typed again");
    EXPECT_EQ(open.stored(buffer->id())->externalPath, open.file("a.txt"));
}

// While one save runs, one more can wait. Equal requests join the waiting one, a different request
// is refused, and the waiting save must pick up what was typed after the first began.
TEST(SaveToFile, ASaveWhileBusyRunsOnceMoreAfterwardsSoNoEditIsLeftOut)
{
    SavingRegistry open;
    DocumentRegistry &registry = *open.registry;
    auto buffer = open.document(QString(200000, u'x'));
    runFallible(registry.save(buffer->id(), open.file("busy.txt")));

    // The call has already run up to its first suspension when it returns, so the buffer is busy
    // before anything is awaited. The text typed next therefore arrives during this save.
    auto first = registry.save(buffer->id());
    ASSERT_TRUE(buffer->busy());
    typeAtEnd(*buffer, QStringLiteral(" typed during the first save"));
    auto second = registry.save(buffer->id());
    // The same request as the second, so it joins the queued save. Both tasks must still complete,
    // which is why each is awaited below.
    auto third = registry.save(buffer->id());
    // A different request cannot share the queued one and says so.
    EXPECT_EQ(
        failureMessageOf([&] { runFallible(registry.save(buffer->id(), open.file("other.txt"))); }),
        "Another save of this document is waiting to run. Try again when it has finished.");
    // A reload meanwhile does nothing.
    const qsizetype headers = registry.headers().size();
    runFallible(registry.reloadOriginal(buffer->id()));
    EXPECT_EQ(registry.headers().size(), headers);

    runFallible(std::move(first));
    runFallible(std::move(second));
    runFallible(std::move(third));
    const QString expected = QString(200000, u'x') + " typed during the first save";
    EXPECT_EQ(contents(open.file("busy.txt")), expected.toUtf8());
    // The digest must belong to the last write. One left over from the first save would make the
    // next save look like a change from outside.
    EXPECT_EQ(buffer->record().externalDigest, sha256Hex(QByteArrayView(expected.toUtf8())));
    EXPECT_FALSE(buffer->busy());
    EXPECT_FALSE(QFile::exists(open.file("other.txt")));
}

// The file's text, read and indexed off the main thread, has its lines,
// and typing keeps them.
TEST(ReloadOriginal, AReloadedTextHasTheLinesOfTheFile)
{
    SavingRegistry open;
    DocumentRegistry &registry = *open.registry;
    auto buffer = open.document(QStringLiteral("one line"));
    const QString path = open.file("lines.txt");
    runFallible(registry.save(buffer->id(), path));
    // Five breaks, CR LF, LF, CR, LF and LF, make six lines, the fifth of them empty. Counting CR
    // LF as two breaks would give seven.
    put(path, QByteArray("first\r\nsecond\nthird\rfourth\n\nlast"));

    runFallible(registry.reloadOriginal(buffer->id()));
    EXPECT_EQ(buffer->text(), "first\r\nsecond\nthird\rfourth\n\nlast");
    EXPECT_EQ(buffer->lines().count(), 6);
    EXPECT_EQ(buffer->lines(), EditorLineIndex::build(buffer->text()));
    // Typing updates the index already held, so it is compared with one built afresh from the
    // whole text.
    typeAtEnd(*buffer, QStringLiteral("\nmore"));
    EXPECT_EQ(buffer->lines(), EditorLineIndex::build(buffer->text()));
}

// A reload replaces the text and clears undo, so the earlier text has to survive as a separate
// library document. The test checks that copy, the state the buffer takes from the file, and the
// two cases in which a reload must change nothing.
TEST(ReloadOriginal, KeepsTheReplacedTextAsALibraryDocument)
{
    SavingRegistry open;
    DocumentRegistry &registry = *open.registry;
    auto buffer = open.document(QStringLiteral("saved"));
    // The copy's title is made from this one: "Notes" becomes "Notes — before reload".
    buffer->setDisplayTitle(QStringLiteral("Notes"));
    const QString path = open.file("notes.txt");
    runFallible(registry.save(buffer->id(), path));
    typeAtEnd(*buffer, QStringLiteral(" then typed"));
    // The length is given because the bytes contain zeros: without it the array would end at the
    // first one, after 3 bytes. The 8 are the two-byte UTF-16LE mark and three two-byte letters.
    const QByteArray onDisk("\xFF\xFEn\0e\0w\0", 8);
    put(path, onDisk);

    runFallible(registry.reloadOriginal(buffer->id()));
    EXPECT_EQ(buffer->text(), "new");
    EXPECT_FALSE(buffer->undo().canUndo()) << "undo cannot bring back the earlier text";
    // The document began as UTF-8 and takes its encoding from the reloaded file, so that a later
    // Save writes the file back in the form it was found in.
    EXPECT_EQ(buffer->record().encoding, RecoveryEncoding::utf16LE);
    EXPECT_EQ(buffer->record().externalDigest, sha256Hex(QByteArrayView(onDisk)));
    EXPECT_EQ(open.storedHeadText(buffer->id()), "new");
    EXPECT_TRUE(buffer->fileMatchesSavedVersion());
    EXPECT_FALSE(buffer->busy());
    EXPECT_EQ(buffer->notice(),
        "Reloaded original · your earlier edits are kept in the Library as “Notes — before "
        "reload”.");

    const auto copy = std::find_if(registry.headers().cbegin(), registry.headers().cend(),
        [](const RecoveryDocument &header) { return header.title == "Notes — before reload"; });
    ASSERT_NE(copy, registry.headers().cend());
    EXPECT_EQ(copy->displayTitle, "Notes — before reload");
    // The copy names no file, so the path still belongs to one document and saving the copy cannot
    // overwrite the original.
    EXPECT_FALSE(copy->externalPath);
    EXPECT_EQ(open.storedHeadText(copy->id), "saved then typed");
    for (const RecoveryWindow &window : registry.windows()) {
        EXPECT_FALSE(window.documents.contains(copy->id)) << "the copy opens in no window";
    }

    // A file that cannot be read leaves a copy and the buffer as it was.
    typeAtEnd(*buffer, QStringLiteral("!"));
    // With the file gone the read fails. The text typed just before must still reach the store, as
    // the stored text below shows.
    QFile::remove(path);
    EXPECT_NE(failureMessageOf([&] { runFallible(registry.reloadOriginal(buffer->id())); }),
        QStringLiteral("(no failure)"));
    EXPECT_EQ(buffer->text(), "new!");
    EXPECT_EQ(open.storedHeadText(buffer->id()), "new!");
    EXPECT_FALSE(buffer->busy());

    // A document without a file: nothing happens.
    auto draft = open.document(QStringLiteral("draft"));
    const qsizetype headers = registry.headers().size();
    runFallible(registry.reloadOriginal(draft->id()));
    EXPECT_EQ(registry.headers().size(), headers);
    EXPECT_EQ(draft->text(), "draft");
}

// Discarding takes the document out of the windows and the registry's headers but keeps its
// record, marked as deleted, and its revisions in the store. Restoring clears the mark and brings
// the header back.
TEST(DiscardDocument, LeavesEveryWindowAndComesBackOnRestore)
{
    SavingRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow first = windowWithDocuments(open, 2);
    const QUuid id = first.documents[0];
    const RecoveryWindow second = windowWithDocuments(open, 1);
    // The document is now in two windows, so removing it from just the one it came from would fail
    // the test. The next line loads its buffer, so the discard meets a loaded document.
    runFallible(registry.openDocument(id, second));
    runTask(registry.buffer(id));

    runFallible(registry.setDiscarded(id, true));
    EXPECT_FALSE(liveWindow(registry, first.id)->documents.contains(id));
    EXPECT_FALSE(liveWindow(registry, second.id)->documents.contains(id));
    EXPECT_FALSE(registry.header(id));
    ASSERT_TRUE(open.stored(id));
    EXPECT_TRUE(open.stored(id)->deleted);
    EXPECT_EQ(open.storedHeadText(id), "text 0") << "its revisions stay";

    runFallible(registry.setDiscarded(id, false));
    EXPECT_FALSE(open.stored(id)->deleted);
    ASSERT_TRUE(registry.header(id));
    EXPECT_FALSE(registry.header(id)->deleted);
    EXPECT_EQ(open.storedHeadText(id), "text 0");

    // A fresh id names no document, and restoring it must fail instead of passing silently.
    const auto missing
        = recoveryErrorOf([&] { runFallible(registry.setDiscarded(QUuid::createUuid(), false)); });
    EXPECT_EQ(missing, RecoveryError::missingContent());
}

// A check that began on the old path must not decide what is shown for the new one. The order is
// fixed by hand: the read of the old file starts, the Save As finishes, and then the old read
// gives its answer.
TEST(SaveToFile, SaveAsDuringACheckOfTheOldFileShowsTheNewFile)
{
    SavingRegistry open;
    auto buffer = open.document(QStringLiteral("kept text\n"));
    const QString oldPath = open.file(QStringLiteral("old.txt"));
    const QString newPath = open.file(QStringLiteral("new.txt"));
    runFallible(open.registry->save(buffer->id(), oldPath));

    // The read of the old file is held until the Save As has finished; then
    // it answers as if that file had changed. Other reads are real.
    std::atomic<bool> oldReadStarted {false};
    std::atomic<bool> releaseOldRead {false};
    buffer->originalDigestReader = [&](const QString &path, const CancellationFlag &) {
        if (path != oldPath)
            return sha256Hex(QByteArrayView(contents(path)));
        oldReadStarted = true;
        while (!releaseOldRead)
            QThread::msleep(1);
        // Too short to equal any SHA-256 digest in hex, so the check of the old file finds a
        // change.
        return QStringLiteral("0000");
    };
    auto staleCheck = buffer->checkOriginalFile(true);
    // Waiting for the read to start makes sure that the check has already taken the old path. A
    // Save As before that point would leave nothing stale to test.
    ASSERT_TRUE(waitUntil([&] { return oldReadStarted.load(); }));

    runFallible(open.registry->save(buffer->id(), newPath));
    releaseOldRead = true;
    runTask(std::move(staleCheck));

    EXPECT_EQ(buffer->record().externalPath, newPath);
    EXPECT_EQ(buffer->originalAvailability(), OriginalFileAvailability::current);
    EXPECT_EQ(buffer->originalStatusText(), QStringLiteral("File saved"));
    // The reader holds references to this test's local variables, which are destroyed before the
    // registry and buffer, so it is removed while they still exist.
    buffer->originalDigestReader = {};
}

// ---- A kill right after a save.

const char *const kChildRoot = "VANTREL_SAVE_CHILD_ROOT";

// The child: saves ever new texts to one file until it is killed, reporting
// "F? <digest>" before and "F <digest>" after each save.
TEST(RegistrySaveChild, SavesUntilKilled)
{
    // The parent test sets this variable. In an ordinary run of the suite it is empty and the test
    // is skipped, since the loop below has no end.
    const QString root = qEnvironmentVariable(kChildRoot);
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the save crash test";
    const QString path = qEnvironmentVariable("VANTREL_SAVE_CHILD_FILE");
    // Opens the library in the root the parent passes in, because the library must outlive this
    // process for the next child to find it.
    DocumentRegistry registry;
    runTask(registry.openLibrary(RecoveryConfiguration {root, std::nullopt}));
    ASSERT_TRUE(registry.ready());
    std::optional<QUuid> id;
    for (const RecoveryDocument &header : registry.headers()) {
        if (header.externalPath == path)
            id = header.id;
    }
    // Nothing in the library names the file: either this is the first child, or an earlier one was
    // killed before its record was stored.
    if (!id) {
        RecoveryDocument record;
        record = commitText(*registry.store(), record, QString(), QDateTime::currentDateTimeUtc());
        registry.updateHeader(record);
        id = record.id;
    }
    // Shown in a window, so that the registry keeps its buffer loaded.
    RecoveryWindow window;
    window.documents = {*id};
    window.selected = *id;
    window.sessionID = registry.ensureActiveSession();
    window.normalizeTabIDs();
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
    const std::shared_ptr<RecoveryBuffer> buffer = runTask(registry.buffer(*id));
    if (buffer->record().externalPath) {
        // The last child may have been killed between writing the file and
        // storing its digest: take the file as it is now.
        runFallible(registry.reloadOriginal(*id));
    } else {
        // The file may exist although no record names it, when a child died between writing it and
        // storing its path. The digest of what is there is passed along so that the save can
        // replace it; without a file there is no digest to give.
        const std::optional<QString> existing = DurableFile::exists(path)
            ? std::optional<QString>(DurableFile::sha256HexOfFile(path))
            : std::nullopt;
        runFallible(registry.save(*id, path, existing));
    }
    // Seeded with the process id, so the children go through different sizes.
    std::mt19937 random(quint32(QCoreApplication::applicationPid()));
    for (int step = 0;; ++step) {
        // About one step in four writes 300000 characters, the others 0 to 1999. The letter moves
        // on with each step, from a to z and round again, so two non-empty texts in a row have
        // different digests.
        const qsizetype size = random() % 4 == 0 ? 300000 : qsizetype(random() % 2000);
        buffer->replaceAllText(QString(size, QChar(u'a' + step % 26)));
        // Taken over plain UTF-8 bytes without a mark, because the parent compares it with the
        // digest of the whole file.
        const QByteArray digest = sha256Hex(QByteArrayView(buffer->text().toUtf8())).toUtf8();
        std::printf("F? %s\n", digest.constData());
        // Output to a pipe is buffered and would be lost in the kill. This line must leave before
        // the save begins, or the parent could find a new file it was never told about.
        std::fflush(stdout);
        runFallible(registry.save(buffer->id()));
        std::printf("F %s\n", digest.constData());
        std::fflush(stdout);
    }
}

// After each kill the file must hold either the last text the child confirmed or the one it was
// just saving. The library and the file are kept from round to round, so each child also starts
// from what the last kill left.
TEST(SaveToFile, AKillDuringSavesLeavesTheOldOrTheNewFileNeverAMix)
{
    TemporaryDataRoot root;
    const QString folder = root.containerPath() + QStringLiteral("/user");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/notes.txt");
    // A fixed seed repeats the save counts and delays from run to run; where the kill lands still
    // varies with timing.
    std::mt19937 random(20261214);
    std::optional<QString> acknowledged;
    int killedMidway = 0;
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildRoot, root.path());
        environment.insert("VANTREL_SAVE_CHILD_FILE", path);
        child.setProcessEnvironment(environment);
        // Runs this executable again with a filter that selects just the child test. The test
        // framework prints to the same output, but its lines do not begin with "F " or "F? ".
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({"--gtest_filter=RegistrySaveChild.SavesUntilKilled"});
        child.start();
        ASSERT_TRUE(child.waitForStarted());
        // Killed after a few acknowledged saves, a little way into the next.
        const int saves = 1 + int(random() % 4);
        QByteArray output;
        // Counts confirmed saves; startsWith adds one if the output opens with such a line. "F?
        // ab", "F ab", "F? cd" on three lines count as 1, because "F?" lacks the space after the
        // F.
        while (output.count("\nF ") + output.startsWith("F ") < saves) {
            if (!child.waitForReadyRead(60000))
                break;
            output += child.readAllStandardOutput();
        }
        QThread::usleep(random() % 3000);
        child.kill();
        child.waitForFinished();
        // Collects what the child printed between the last read and its end. Without it a save
        // confirmed in that gap would be missed and the file would look wrong.
        output += child.readAllStandardOutput();
        ASSERT_TRUE(output.contains("F ")) << output.constData();

        std::optional<QString> inFlight;
        // Replays the lines in order. "F? ab", "F ab", "F? cd" ends with ab acknowledged and cd in
        // flight, so the file may hold either; a final "F cd" would leave cd alone.
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("F? ")) {
                inFlight = QString::fromUtf8(line.mid(3));
            } else if (line.startsWith("F ")) {
                acknowledged = QString::fromUtf8(line.mid(2));
                inFlight.reset();
            }
        }
        if (inFlight)
            ++killedMidway;
        const QString onDisk = DurableFile::sha256HexOfFile(path);
        // An empty optional equals no string, so with no save in flight just the acknowledged
        // digest is accepted.
        EXPECT_TRUE(onDisk == acknowledged || onDisk == inFlight)
            << "round " << round << ": the file holds neither the saved nor the new text\n"
            << onDisk.toStdString() << "\n"
            << output.right(300).constData();
    }
    // If each kill fell between saves, the rounds would have shown nothing about interrupted
    // writes, so at least one of the eight must land inside a save.
    EXPECT_GT(killedMidway, 0) << "no kill landed inside a save";
}

} // namespace
} // namespace vantrel
