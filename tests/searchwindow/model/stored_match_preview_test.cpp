/*
 * Checks matchPreview, which gets the text behind a hit and builds the excerpt shown for it. The
 * text comes from a project file, a stored revision or an open buffer, and is checked against the
 * fingerprint or generation in the hit; a mismatch fails instead of showing lines at the wrong
 * place. Past readLimit the preview falls back to the snippet the hit brought along. The helpers
 * build such hits, and failureOf gives the user's sentence for a failed preview.
 */
#include "searchwindow/model/MatchPreview.h"

#include "registry/RegistryTestSupport.h"

#include "platform/Sha256.h"
#include "records/RecoveryError.h"
#include "searchmodel/TextSearchError.h"

#include "support/QtPrinting.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::OpenRegistry;
using test::runFallible;

const QString kChanged = TextSearchError::changed().userMessage();
const QString kMissing = RecoveryError::missingContent().userMessage();

// The snippet is a text that none of the test documents contains. A preview showing "snippet text"
// therefore got it from the hit and not from the document.
TextSearchHit documentHit(const RecoveryDocument &record, const QString &text, TextRange range,
    qint64 line = 1, TextSearchSourceKind kind = TextSearchSourceKind::document)
{
    TextSearchHit hit;
    hit.source.edit().kind = kind;
    hit.source.edit().record = record;
    hit.source.edit().fingerprint = sha256Hex(QByteArrayView(text.toUtf8()));
    hit.range = range;
    hit.line = line;
    hit.snippet = QStringLiteral("snippet text");
    hit.snippetRange = TextRange {0, 7};
    return hit;
}

// Takes bytes, not a QString, so that content that is not text can be fingerprinted exactly as it
// is on disk.
TextSearchHit fileHit(const QString &path, const QByteArray &bytes, TextRange range)
{
    TextSearchHit hit;
    hit.source.edit().kind = TextSearchSourceKind::file;
    hit.source.edit().path = path;
    hit.source.edit().fingerprint = sha256Hex(QByteArrayView(bytes));
    hit.range = range;
    hit.line = 1;
    hit.snippet = QStringLiteral("snippet text");
    hit.snippetRange = TextRange {0, 7};
    return hit;
}

QString failureOf(DocumentRegistry &registry, const TextSearchHit &hit)
{
    try {
        runFallible(matchPreview(registry, hit));
    } catch (const std::exception &error) {
        return DocumentRegistry::describe(error);
    }
    return QStringLiteral("(no failure)");
}

class MatchPreviewTest : public ::testing::Test
{
protected:
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    QTemporaryDir folder;
};

TEST_F(MatchPreviewTest, PathHitShowsOnlyTheSourceTitle)
{
    // The path does not exist, so a preview that tried to read the file would fail instead of
    // giving the title.
    TextSearchHit hit = fileHit(QStringLiteral("/nowhere/notes.md"), {}, TextRange {10, 5});
    hit.isPath = true;
    const SearchMatchPreview preview = runFallible(matchPreview(registry, hit));
    EXPECT_TRUE(preview.lines.isEmpty());
    EXPECT_EQ(preview.note, QStringLiteral("/nowhere/notes.md"));
}

TEST_F(MatchPreviewTest, WithoutALibraryItFailsAsNotOpen)
{
    DocumentRegistry closed;
    const TextSearchHit hit = fileHit(QStringLiteral("/x"), {}, TextRange {0, 1});
    EXPECT_EQ(failureOf(closed, hit),
        RecoveryError::storage(QStringLiteral("The library is not open.")).userMessage());
}

TEST_F(MatchPreviewTest, ProjectFilesUpToTheLimitAreReadAndCheckedAgainstTheSearch)
{
    const QString path = folder.filePath(QStringLiteral("big.txt"));
    // The two lines take 6 and 13 bytes, 19 together, which makes the file exactly readLimit bytes
    // long: the largest one still read.
    QByteArray bytes
        = QByteArray("first\nsecond match\n") + QByteArray(SearchMatchPreview::readLimit - 19, 'x');
    test::put(path, bytes);
    const TextSearchHit hit = fileHit(path, bytes, TextRange {13, 5});
    const SearchMatchPreview preview = runFallible(matchPreview(registry, hit));
    ASSERT_GE(preview.lines.size(), 2);
    EXPECT_EQ(preview.lines[1].text, QStringLiteral("second match"));
    // 13 in the file is 7 in the second line, which starts at 6.
    EXPECT_EQ(preview.lines[1].match, (TextRange {7, 5}));

    // One byte more: the search's own snapshot, without opening the file.
    bytes.append('x');
    test::put(path, bytes);
    const SearchMatchPreview snapshot
        = runFallible(matchPreview(registry, fileHit(path, bytes, TextRange {13, 5})));
    // The fingerprint was taken from the longer bytes, so the snippet is shown because of the size
    // and not because of a mismatch.
    ASSERT_EQ(snapshot.lines.size(), 1);
    EXPECT_EQ(snapshot.lines[0].text, QStringLiteral("snippet text"));
    EXPECT_EQ(snapshot.lines[0].match, (TextRange {0, 7}));
    EXPECT_EQ(snapshot.note,
        QStringLiteral("Search snapshot. Open the match for full context; file previews are "
                       "limited to 4 MiB."));

    // Edited on disk after the search; gone; not text.
    test::put(path, "changed");
    // hit still has the fingerprint of the first content. The file is small again, so it is read
    // and found to differ.
    EXPECT_EQ(failureOf(registry, hit), kChanged);
    const QString missing = folder.filePath(QStringLiteral("missing.txt"));
    // Asks for some failure without fixing its wording.
    EXPECT_NE(failureOf(registry, fileHit(missing, {}, TextRange {0, 1})),
        QStringLiteral("(no failure)"));
    // The byte 0xff never occurs in UTF-8. The hit's fingerprint is made from these same bytes, so
    // the refusal is about the content not being text, not about a change.
    const QByteArray binary("\xff\xfe\xfd", 3);
    test::put(path, binary);
    EXPECT_EQ(failureOf(registry, fileHit(path, binary, TextRange {0, 1})),
        RecoveryError::unsupportedText().userMessage());
}

TEST_F(MatchPreviewTest, StoredDocumentsArePreviewedFromTheirHeadAndRefusedOnceItMoved)
{
    const QString text = QStringLiteral("alpha\nbeta gamma\ndelta");
    const RecoveryDocument record = open.storedDocument(text);
    // "alpha" and its break take 6 units and "beta " 5, so "gamma" is at 11 in the text and at 5
    // in its line.
    const TextSearchHit hit = documentHit(record, text, TextRange {11, 5}, 2);
    const SearchMatchPreview preview = runFallible(matchPreview(registry, hit));
    ASSERT_EQ(preview.lines.size(), 3);
    EXPECT_EQ(preview.lines[1].number, 2);
    EXPECT_EQ(preview.lines[1].match, (TextRange {5, 5}));

    // The returned record is dropped, so record and the hits made from it go on naming the earlier
    // head.
    test::commitText(open.store(), record, QStringLiteral("rewritten"));
    EXPECT_EQ(failureOf(registry, hit), kChanged);

    // A historical hit reads the revision it names, even after the head moved.
    const TextSearchHit historical
        = documentHit(record, text, TextRange {11, 5}, 2, TextSearchSourceKind::historical);
    // Compares the whole preview with the one taken before the rewrite: lines, marks and note.
    EXPECT_EQ(runFallible(matchPreview(registry, historical)), preview);
}

TEST_F(MatchPreviewTest, MissingRecordsHeadsAndRevisionsAreMissingContent)
{
    const RecoveryDocument record = open.storedDocument(QStringLiteral("text"));
    TextSearchHit noRecord = documentHit(record, QStringLiteral("text"), TextRange {0, 4});
    noRecord.source.edit().record.reset();
    EXPECT_EQ(failureOf(registry, noRecord), kMissing);

    RecoveryDocument removed = record;
    // No revision has this id. With a historical hit the head named in the hit is what gets read,
    // so the lookup itself has to fail.
    removed.head = QUuid::createUuid();
    EXPECT_EQ(failureOf(registry,
                  documentHit(removed, QStringLiteral("text"), TextRange {0, 4}, 1,
                      TextSearchSourceKind::historical)),
        kMissing);
}

TEST_F(MatchPreviewTest, LongStoredDocumentsArePreviewedUpToTheLimit)
{
    // 4 MiB and a few bytes more: the text read is cut at the limit.
    const QString text = QStringLiteral("head match\n")
        + (QString(99, u'y') + u'\n').repeated(SearchMatchPreview::readLimit / 100)
        + QStringLiteral("tail match");
    const RecoveryDocument record = open.storedDocument(text);

    const SearchMatchPreview early
        = runFallible(matchPreview(registry, documentHit(record, text, TextRange {5, 5})));
    ASSERT_FALSE(early.lines.isEmpty());
    EXPECT_EQ(early.lines[0].text, QStringLiteral("head match"));
    // The stored text was cut at the limit, but that alone brings no note, as the lines around
    // this match are complete.
    EXPECT_FALSE(early.note);

    // Before the tail come 11 units and 41943 rows of 100, 4194311 in all. The limit of 4 MiB is
    // 4194304, so the match lies wholly in the part not read.
    const SearchMatchPreview late = runFallible(
        matchPreview(registry, documentHit(record, text, TextRange {text.size() - 5, 5}, 2)));
    ASSERT_EQ(late.lines.size(), 1);
    EXPECT_EQ(late.lines[0].text, QStringLiteral("snippet text"));
    EXPECT_EQ(late.note,
        QStringLiteral("Search snapshot. Open the match for full context; document previews are "
                       "limited to 4 MiB."));
}

TEST_F(MatchPreviewTest, OpenBuffersAnswerFromTheirLiveTextWhileItIsTheSearchedOne)
{
    const QString text = QStringLiteral("one\ntwo three\nfour");
    const RecoveryDocument record = open.storedDocument(text);
    const std::shared_ptr<RecoveryBuffer> buffer = open.openInWindow(record.id);
    // "three" is at 8: 4 units for the first line with its break, 4 for "two ".
    const TextSearchHit stored = documentHit(record, text, TextRange {8, 5}, 2);
    EXPECT_EQ(
        runFallible(matchPreview(registry, stored)).lines[1].text, QStringLiteral("two three"));

    // An edit elsewhere that is not stored yet: the stored text the search read
    // is no longer what the editor holds.
    test::typeAtEnd(*buffer, QStringLiteral("!"));
    // The match's own line is untouched and the range would still fit, yet the text as a whole has
    // to be the searched one.
    EXPECT_EQ(failureOf(registry, stored), kChanged);

    // A hit from the unsaved text matches by generation.
    TextSearchHit live = stored;
    // The fingerprint in live is still that of the stored text, so it is the generation that lets
    // this hit through.
    live.source.edit().generation = buffer->generation();
    EXPECT_EQ(runFallible(matchPreview(registry, live)).lines[2].text, QStringLiteral("four!"));
    // One generation back is refused; the number has to be equal, not merely set.
    live.source.edit().generation = buffer->generation() - 1;
    EXPECT_EQ(failureOf(registry, live), kChanged);
}

TEST_F(MatchPreviewTest, APreviewChangesNothingStored)
{
    const QString text = QStringLiteral("stable text");
    const RecoveryDocument record = open.storedDocument(text);
    const QStringList before = test::databaseSnapshot(open.store());
    runFallible(matchPreview(registry, documentHit(record, text, TextRange {0, 6})));
    RecoveryDocument moved = record;
    moved.head = QUuid::createUuid();
    // The head names no revision, so this is the path where reading goes wrong. The result is
    // ignored; what counts is that the store looks the same afterwards.
    failureOf(registry, documentHit(moved, text, TextRange {0, 6}));
    EXPECT_EQ(test::databaseSnapshot(open.store()), before);
}

} // namespace
} // namespace vantrel
