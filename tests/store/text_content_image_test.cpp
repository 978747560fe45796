// The kept image of a text's stored bytes: after any edit it holds exactly
// what encoding and cutting the whole text would, while hashing only from the
// first changed slice on.

#include "store/TextContentImage.h"

#include "records/RecoveryError.h"
#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr qsizetype kSlice = RecoveryStore::contentChunkSize;
constexpr qsizetype kStep = TextContentImage::unitStep;

// Replaces `length` units at `location` by `text`.
struct Edit
{
    qsizetype location;
    qsizetype length;
    QString text;
};

struct EditCase
{
    const char *name;
    QString start;
    std::vector<Edit> edits;

    friend void PrintTo(const EditCase &c, std::ostream *out) { *out << c.name; }
};

const QString kEmoji = QStringLiteral("\U0001F600");

class TextContentImageEdits : public ::testing::TestWithParam<EditCase>
{ };

TEST_P(TextContentImageEdits, HoldsTheBytesAndHashesOfTheWholeTextAfterEveryEdit)
{
    QString text = GetParam().start;
    TextContentImage image;
    ASSERT_TRUE(image.replaceSuffix(0, text));
    int step = 0;
    for (const Edit &edit : GetParam().edits) {
        ++step;
        text.replace(edit.location, edit.length, edit.text);
        const qsizetype from = TextContentImage::suffixStart(text, edit.location);
        ASSERT_LE(from, edit.location);
        ASSERT_TRUE(image.replaceSuffix(from, text.mid(from))) << "edit " << step;
        const QByteArray bytes = text.toUtf8();
        EXPECT_EQ(image.units(), text.size()) << "edit " << step;
        EXPECT_EQ(image.bytes(), bytes) << "edit " << step;
        EXPECT_EQ(image.contentHash(), sha256Hex(QByteArrayView(bytes))) << "edit " << step;
        EXPECT_EQ(image.chunkHashes(), sliceHashes(bytes)) << "edit " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, TextContentImageEdits,
    ::testing::Values(
        EditCase {"TypingAtTheEnd", varied(3 * kSlice + 10),
            {{3 * kSlice + 10, 0, "x"}, {3 * kSlice + 11, 0, "y"}, {3 * kSlice + 11, 1, ""}}},
        EditCase {"InsertAtTheStartShiftsEverySlice", varied(2 * kSlice), {{0, 0, "abc"}}},
        EditCase {"DeleteAcrossASliceBoundary", varied(3 * kSlice),
            {{kSlice - 5, 10, ""}, {2 * kSlice - 100, 0, "é"}}},
        // Two- and three-byte characters move the byte offsets of the later
        // unit steps away from their unit positions.
        EditCase {"WideCharactersBeforeTheEdit", QString(3 * kStep, QChar(u'é')) + varied(kSlice),
            {{3 * kStep + 7, 0, "€"}, {kStep, 1, "ab"}, {5 * kStep, 0, "z"}}},
        // A pair whose high half ends a unit step: the suffix starts a step
        // earlier, and an edit right after the pair keeps it whole.
        EditCase {"PairAcrossAUnitStep", varied(kStep - 1) + kEmoji + varied(kStep),
            {{kStep + 1, 0, "q"}, {kStep - 1, 2, ""}, {kStep - 1, 0, kEmoji}}},
        EditCase {"ShrinkToEmptyAndGrowAgain", varied(kSlice + 3),
            {{0, kSlice + 3, ""}, {0, 0, varied(kSlice * 2, u'c')}}},
        EditCase {"ExactlyOneSliceThenOneByteMore", varied(kSlice - 1),
            {{kSlice - 1, 0, "a"}, {kSlice, 0, "b"}, {kSlice, 1, ""}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextContentImage, TypingAtTheEndOfALargeTextHashesOnlyItsLastSlice)
{
    QString text = varied(40 * kSlice);
    TextContentImage image;
    ASSERT_TRUE(image.replaceSuffix(0, text));
    for (int key = 0; key < 5; ++key) {
        const qint64 before = image.hashedBytes();
        text.append(QChar(u'k'));
        const qsizetype from = TextContentImage::suffixStart(text, text.size() - 1);
        ASSERT_TRUE(image.replaceSuffix(from, text.mid(from)));
        // The content hash and the slice hash each read the last slice once.
        EXPECT_LE(image.hashedBytes() - before, 2 * kSlice) << "key " << key;
        EXPECT_EQ(image.contentHash(), sha256Hex(QByteArrayView(text.toUtf8())));
    }
}

TEST(TextContentImage, RefusesASuffixItCannotPlaceAndKeepsItsText)
{
    const QString text = varied(kStep - 1) + kEmoji + varied(10);
    TextContentImage image;
    ASSERT_TRUE(image.replaceSuffix(0, text));
    const QByteArray bytes = image.bytes();
    // Past its end, off a unit step, and after a pair's high half.
    EXPECT_FALSE(image.replaceSuffix(2 * kStep, "x"));
    EXPECT_FALSE(image.replaceSuffix(7, "x"));
    EXPECT_FALSE(image.replaceSuffix(kStep, "x"));
    // An unpaired surrogate is refused as the whole text's encoding refuses it.
    EXPECT_THROW(image.replaceSuffix(0, QString(QChar(u'\xD800'))), RecoveryError);
    EXPECT_EQ(image.bytes(), bytes);
    EXPECT_EQ(image.contentHash(), sha256Hex(QByteArrayView(bytes)));
    EXPECT_TRUE(image.replaceSuffix(0, "fresh"));
    EXPECT_EQ(image.bytes(), QByteArray("fresh"));
}

TEST(TextContentImage, CommittingAnImageStoresWhatCommittingItsTextStores)
{
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
    QString text = varied(3 * kSlice + 5);
    TextContentImage image;
    ASSERT_TRUE(image.replaceSuffix(0, text));
    RecoveryDocument document = store.transaction(
        [&] { return store.commitRevision(newDocument(), image, referenceTime(1)); });
    ASSERT_EQ(rowCount(store, "chunks"), 4);

    text.append(QStringLiteral("é"));
    const qsizetype from = TextContentImage::suffixStart(text, text.size() - 1);
    ASSERT_TRUE(image.replaceSuffix(from, text.mid(from)));
    document = store.transaction(
        [&] { return store.commitRevision(document, image, referenceTime(2)); });

    // Only the changed last slice is new; the text reads back whole.
    EXPECT_EQ(rowCount(store, "chunks"), 5);
    EXPECT_EQ(store.revisionContent(document), text);
    EXPECT_EQ(
        store.revision(*document.head)->contentHash, sha256Hex(QByteArrayView(text.toUtf8())));
    // The same text committed from a string lands on the same content row.
    const RecoveryDocument other = store.transaction(
        [&] { return store.commitRevision(newDocument(), text, referenceTime(3)); });
    EXPECT_EQ(
        store.revision(*other.head)->contentHash, store.revision(*document.head)->contentHash);
    EXPECT_EQ(rowCount(store, "content"), 2);
}

} // namespace
