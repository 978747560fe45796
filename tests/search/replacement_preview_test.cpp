/*
 * Checks how search hits become a replacement preview, and when that is refused. Hits come from
 * matching a known text, or are built by hand, and go through the fixture's preview call with a
 * rule and a replacement template. What comes back is either a preview, with one change per source
 * that holds the edits, or a failure whose user message is compared word for word. Tests of
 * changed sources take the hits first and alter the text afterwards, because the refusal depends
 * on that order. The first test needs no service and works on the preview records alone.
 */
#include "search/ReplacementTestSupport.h"

#include "records/RecoveryEncoding.h"
#include "registry/LibraryNotOpen.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Builds a change over 100 dots with a three-character edit at each location. Locations must stay
// at or below 97 and must not overlap. Each replacement is the location in digits, so the output
// shows which edits were applied: 50 turns "..." into "50" and shortens the text by one character.
TextReplacementChange changeWithEditsAt(const QList<qsizetype> &locations)
{
    TextReplacementChange change;
    change.source.kind = TextSearchSourceKind::file;
    change.source.path = QStringLiteral("/notes/a.txt");
    change.before = QString(100, u'.');
    for (const qsizetype location : locations) {
        TextReplacementEdit edit;
        edit.range = TextRange {location, 3};
        edit.before = QStringLiteral("...");
        edit.after = QString::number(location);
        change.edits.append(edit);
    }
    return change;
}

TEST(ReplacementPreviewRecords, SwitchesEditsAndBuildsTheOutputOfTheIncludedOnes)
{
    TextReplacementPreview preview;
    preview.changes = {changeWithEditsAt({10, 50, 90})};
    const QString key = QStringLiteral("file:/notes/a.txt");
    // An edit's id is its location and its length in the original text, so location 50 with length
    // 3 gives "50:3". It does not depend on which other edits are included.
    EXPECT_EQ(preview.changes.first().edits.at(1).id(), QStringLiteral("50:3"));

    preview.setIncluded(false, QStringLiteral("50:3"), key);
    const TextReplacementChange &change = preview.changes.first();
    // Edits start out included, so switching one of three off leaves two.
    EXPECT_EQ(change.selectedCount(), 2);
    QString expected = change.before;
    // The expected text is built from back to front. Replacing at 10 first would shorten the text
    // by one character, and offset 90 would then point one character too far.
    expected.replace(90, 3, QStringLiteral("90")).replace(10, 3, QStringLiteral("10"));
    EXPECT_EQ(change.output(), expected);

    // Without an edit id the switch applies to all edits of the change. With none included, the
    // output is the original text again.
    preview.setIncluded(false, std::nullopt, key);
    EXPECT_EQ(preview.changes.first().selectedCount(), 0);
    EXPECT_EQ(preview.changes.first().output(), preview.changes.first().before);

    // A key without a change, and an id without an edit, change nothing.
    const TextReplacementPreview before = preview;
    preview.setIncluded(true, std::nullopt, QStringLiteral("file:/elsewhere.txt"));
    // The location exists but the length does not match, so "50:4" names no edit.
    preview.setIncluded(true, QStringLiteral("50:4"), key);
    EXPECT_EQ(preview, before);
}

TEST(ReplacementPreview, RefusesWhatCannotBeReplacedSafely)
{
    ReplacementFixture fixture;
    const RecoveryDocument document = fixture.addDocument(QStringLiteral("alpha beta"));
    // These hits are valid matches in a current document. The refusals below therefore come from
    // the rule or the replacement text, and not from the hits.
    const QList<TextSearchHit> hits
        = hitsFor(documentSource(document, QStringLiteral("alpha beta")),
            QStringLiteral("alpha beta"), literalRule(QStringLiteral("beta")));

    TextSearchRule normalized = literalRule(QStringLiteral("beta"));
    normalized.mode = TextMatchMode::normalized;
    TextSearchRule typo = normalized;
    typo.mode = TextMatchMode::typo;
    TextSearchRule checkpoint = literalRule(QStringLiteral("beta"));
    // Only the rule's scope is historical here; the hits still belong to a current document. The
    // scope alone is enough for a refusal.
    checkpoint.scope = TextSearchScope {TextScopeKind::checkpoint, QUuid::createUuid()};
    TextSearchRule history = literalRule(QStringLiteral("beta"));
    history.scope = TextSearchScope {TextScopeKind::history, std::nullopt};
    const QString modes = QStringLiteral("Replacement requires literal or regex matching.");
    const QString historical
        = QStringLiteral("Historical text is read-only. Recover it before replacing.");

    struct Case
    {
        TextSearchRule rule;
        QString replacement;
        QString sentence;
    };
    const QList<Case> cases {
        {normalized, QStringLiteral("x"), modes},
        {typo, QStringLiteral("x"), modes},
        {checkpoint, QStringLiteral("x"), historical},
        {history, QStringLiteral("x"), historical},
        // One byte over the limit in UTF-8; "é" is two bytes.
        {literalRule(QStringLiteral("beta")),
            QString(ReplacementFixture::limit / 2 - 1, u'é') + QStringLiteral("abc"),
            QStringLiteral("Replacement text exceeds the 20 MiB preview limit.")},
    };
    for (const Case &refused : cases)
        EXPECT_EQ(failureOf([&] { fixture.preview(hits, refused.rule, refused.replacement); }),
            refused.sentence)
            << refused.sentence.toStdString();

    // Exactly the limit is allowed, in a text that the replacement leaves at the limit.
    const QString limit = QString(ReplacementFixture::limit / 2 - 1, u'é') + QStringLiteral("ab");
    const RecoveryDocument beta = fixture.addDocument(QStringLiteral("beta"));
    // The matched text is "beta" and nothing else, so the output is the replacement alone. That
    // puts both the replacement and the output exactly at the limit: at 20 MiB, 10,485,759
    // two-byte characters plus "ab" make 20,971,520 bytes.
    const TextReplacementPreview largest
        = fixture.preview(hitsFor(documentSource(beta, QStringLiteral("beta")),
                              QStringLiteral("beta"), literalRule(QStringLiteral("beta"))),
            literalRule(QStringLiteral("beta")), limit);
    EXPECT_EQ(largest.changes.first().output(), limit);

    // Without a library the operation says so.
    DocumentRegistry closed;
    // The hits and the rule passed below are the ones a working registry would accept, which
    // leaves the closed library as the reason for the failure.
    TextReplacementService service(closed, countingReplacementSupport());
    EXPECT_EQ(failureOf([&] {
        runFallible(service.previewReplacements(hits, literalRule(QStringLiteral("beta")), {}));
    }),
        libraryNotOpen().userMessage());
}

// The template swaps the two captures, so "name=ann" becomes "ann:name". The hits are passed in a
// mixed order to show that the preview sorts them itself.
TEST(ReplacementPreview, ListsEditsInTextOrderPerSourceInKeyOrder)
{
    ReplacementFixture fixture;
    const QString text = QStringLiteral("name=ann\nage=3\nname=bob\n");
    const RecoveryDocument first = fixture.addDocument(text);
    const RecoveryDocument second = fixture.addDocument(QStringLiteral("name=cy"));
    const TextSearchRule rule = regexRule(QStringLiteral("(\\w+)=(\\w+)"));

    QList<TextSearchHit> hits = hitsFor(documentSource(first, text), text, rule);
    // Reversed, the hits of the first text arrive as bob, 3, ann. The edits must still come out by
    // their position in the text.
    std::reverse(hits.begin(), hits.end());
    hits += hitsFor(
        documentSource(second, QStringLiteral("name=cy")), QStringLiteral("name=cy"), rule);
    // Matches of names and of historical text are left alone.
    TextSearchHit pathHit = hits.first();
    // Both extra hits are copies of a real one, so the path flag or the historical kind is what
    // gets them skipped.
    pathHit.isPath = true;
    pathHit.range = TextRange {0, 1};
    TextSearchHit historicalHit = hits.first();
    historicalHit.source.edit().kind = TextSearchSourceKind::historical;
    // One ignored hit goes to the front and one to the end, so skipping them can't depend on where
    // they stand in the list.
    hits.prepend(pathHit);
    hits.append(historicalHit);

    const TextReplacementPreview preview = fixture.preview(hits, rule, QStringLiteral("$2:$1"));
    ASSERT_EQ(preview.changes.size(), 2);
    // Changes are ordered by source key, and which of the two documents has the smaller key is not
    // fixed. The test compares the keys to find the change it wants to look at.
    const bool firstKeyFirst = documentSource(first, text).key() < documentSource(second, {}).key();
    const TextReplacementChange &change = preview.changes.at(firstKeyFirst ? 0 : 1);
    EXPECT_EQ(change.key(), documentSource(first, text).key());
    EXPECT_EQ(change.before, text);
    ASSERT_EQ(change.edits.size(), 3);
    const QList<QString> afters {
        QStringLiteral("ann:name"), QStringLiteral("3:age"), QStringLiteral("bob:name")};
    // Lines are counted from 1, and each of the three matches stands on its own line.
    const QList<qint64> lines {1, 2, 3};
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(change.edits.at(i).after, afters.at(i));
        EXPECT_EQ(change.edits.at(i).line, lines.at(i));
        EXPECT_TRUE(change.edits.at(i).included);
        EXPECT_EQ(change.edits.at(i).before,
            text.mid(change.edits.at(i).range.location, change.edits.at(i).range.length));
    }
    EXPECT_EQ(change.output(), QStringLiteral("ann:name\n3:age\nbob:name\n"));

    // Only path and historical hits: nothing to preview.
    EXPECT_TRUE(
        fixture.preview({pathHit, historicalHit}, rule, QStringLiteral("x")).changes.isEmpty());
    // A replacement that equals every match changes nothing in that text.
    EXPECT_TRUE(fixture.preview(hits, rule, QStringLiteral("$0")).changes.isEmpty());
}

TEST(ReplacementPreview, FailsWhenATextMovedOnSinceTheSearch)
{
    ReplacementFixture fixture;
    const TextSearchRule rule = literalRule(QStringLiteral("cat"));
    const QString text = QStringLiteral("cat and cat");

    // Stored elsewhere since the search.
    const RecoveryDocument stored = fixture.addDocument(text);
    const QList<TextSearchHit> storedHits = hitsFor(documentSource(stored, text), text, rule);
    // Stores a new text under the same record. The first "cat" is still at its place, yet the
    // whole preview is refused: one changed source is enough, and no partial preview is made.
    fixture.addDocument(QStringLiteral("cat and dog"), stored);
    EXPECT_EQ(failureOf([&] { fixture.preview(storedHits, rule, QStringLiteral("x")); }),
        changedSentence);

    // Typed into an open editor since the search.
    const RecoveryDocument open = fixture.addDocument(text);
    const auto buffer = fixture.openInWindow(open.id);
    // The buffer's generation goes into the source, so the hits are tied to the state of the
    // editor at the time of the search.
    const QList<TextSearchHit> openHits
        = hitsFor(documentSource(open, text, buffer->generation()), text, rule);
    // The same hits work before anything is typed, so the failure that follows is due to the
    // typing.
    EXPECT_EQ(fixture.preview(openHits, rule, QStringLiteral("x")).changes.size(), 1);
    // Typing at the end leaves both matches where they were. Checking only the text at the hit
    // ranges would miss this change.
    typeAtEnd(*buffer, QStringLiteral("!"));
    EXPECT_EQ(
        failureOf([&] { fixture.preview(openHits, rule, QStringLiteral("x")); }), changedSentence);
    // The same edit is caught by its fingerprint when the search had no generation.
    EXPECT_EQ(failureOf([&] {
        fixture.preview(hitsFor(documentSource(open, text), text, rule), rule, QStringLiteral("x"));
    }),
        changedSentence);

    // A hit the text no longer has at its place.
    const RecoveryDocument other = fixture.addDocument(text);
    QList<TextSearchHit> shifted = hitsFor(documentSource(other, text), text, rule);
    // The text itself is unchanged here. Moved from 0 to 1, the range covers "at " and no longer
    // lines up with a match of "cat".
    shifted.first().range.location += 1;
    EXPECT_EQ(
        failureOf([&] { fixture.preview(shifted, rule, QStringLiteral("x")); }), changedSentence);

    // A document hit without its record.
    QList<TextSearchHit> recordless = hitsFor(documentSource(other, text), text, rule);
    // Without the record there is no stored text to compare with, so the failure is the one for
    // missing content instead of the one for a changed text.
    recordless.first().source.edit().record.reset();
    EXPECT_EQ(failureOf([&] { fixture.preview(recordless, rule, QStringLiteral("x")); }),
        RecoveryError::missingContent().userMessage());
}

TEST(ReplacementPreview, ReadsProjectFilesWithTheirEncodingAndNoticesChangedBytes)
{
    ReplacementFixture fixture;
    const TextSearchRule rule = literalRule(QStringLiteral("tea"));
    const QString text = QStringLiteral("tea for two, tea for me");
    // The bytes on disk are UTF-16, while the hits below use positions in the decoded text. The
    // preview has to decode the file the same way for the ranges to fit.
    const QString path = fixture.projectFile(
        QStringLiteral("menu.txt"), RecoveryEncoding::encode(text, RecoveryEncoding::utf16LE));
    const QList<TextSearchHit> hits = hitsFor(fileSource(path), text, rule);

    const TextReplacementPreview preview = fixture.preview(hits, rule, QStringLiteral("coffee"));
    ASSERT_EQ(preview.changes.size(), 1);
    EXPECT_EQ(preview.changes.first().encoding, RecoveryEncoding::utf16LE);
    EXPECT_EQ(preview.changes.first().before, text);
    EXPECT_EQ(preview.changes.first().output(), QStringLiteral("coffee for two, coffee for me"));
    // Both hits are in one file, and that file is read once, not once per hit.
    EXPECT_EQ(fixture.reader.reads->load(), 1);

    // The added full stop comes after both matches, so their ranges still hold "tea". The preview
    // fails because the file's content differs from what was searched.
    put(path, RecoveryEncoding::encode(text + u'.', RecoveryEncoding::utf16LE));
    EXPECT_EQ(
        failureOf([&] { fixture.preview(hits, rule, QStringLiteral("coffee")); }), changedSentence);
}

TEST(ReplacementPreview, BoundsTheTextItReadsAndTheTextItWouldWrite)
{
    ReplacementFixture fixture;
    const TextSearchRule rule = literalRule(QStringLiteral("a"));

    // Two texts of just over half the limit: the second passes it.
    const QByteArray large(ReplacementFixture::limit / 2 + 1024, 'a');
    // These hits are made by hand, one per file, since one is enough to have a file read. At 20
    // MiB each file has 10,486,784 bytes, so the two together are 2,048 bytes over the limit.
    QList<TextSearchHit> hits;
    for (const QString &name : {QStringLiteral("one.txt"), QStringLiteral("two.txt")}) {
        const QString path = fixture.projectFile(name, large);
        TextSearchHit hit;
        hit.source = fileSource(path);
        hit.range = TextRange {0, 1};
        hits.append(hit);
    }
    EXPECT_EQ(failureOf([&] { fixture.preview(hits, rule, QStringLiteral("b")); }),
        QStringLiteral("Limit a replacement preview to 20 MiB of text. Narrow the scope."));

    // A template of exactly the limit fits once in a one-byte text, not twice.
    const QString longest(ReplacementFixture::limit, u'b');
    const QString once = fixture.projectFile(QStringLiteral("once.txt"), "a");
    const QString twice = fixture.projectFile(QStringLiteral("twice.txt"), "aa");
    // The output is checked apart from the text that is read. One match gives exactly 20 MiB,
    // while two matches give 40 MiB from a source of only two bytes.
    EXPECT_EQ(fixture.preview(hitsFor(fileSource(once), QStringLiteral("a"), rule), rule, longest)
                  .changes.size(),
        1);
    EXPECT_EQ(failureOf([&] {
        fixture.preview(hitsFor(fileSource(twice), QStringLiteral("aa"), rule), rule, longest);
    }),
        QStringLiteral("Replacement output exceeds 20 MiB. Narrow the scope."));
}

} // namespace
} // namespace vantrel::test
