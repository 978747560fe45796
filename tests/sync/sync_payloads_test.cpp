// The payloads sync stores and sends (settings, manifests, snapshot
// references, snapshots, tabs) and the sentence of every sync failure.

#include "store/SyncSettings.h"
#include "store/SyncSnapshot.h"
#include "syncmodel/SyncFailure.h"
#include "syncmodel/SyncManifest.h"
#include "syncmodel/SyncSnapshotReference.h"
#include "syncmodel/SyncTab.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/SyncFixtures.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Pins the wording of sync failures and the JSON form of the values that sync passes around. The
// payload tests follow one path: build a value, encode it with encodeCanonicalJSON, compare the
// bytes or their opening with a literal, decode them with decodeJsonDocument and compare with ==,
// then feed in malformed JSON and expect JsonError. The byte literals catch a changed key or key
// order, which a round trip alone would miss if encoder and decoder changed together. The tests
// share no state, so they can run in any order.
TEST(SyncFailureSentences, EveryCaseReadsItsSentence)
{
    // invalid and retry read back the text they were given; the other cases have fixed sentences.
    // The delay of 30 passed to retry must not show up in its sentence.
    const std::pair<SyncFailure, QString> cases[] = {
        {SyncFailure::invalid(QStringLiteral("Some text.")), QStringLiteral("Some text.")},
        {SyncFailure::retry(QStringLiteral("Wait a little."), 30),
            QStringLiteral("Wait a little.")},
        {SyncFailure::accountUnavailable(),
            QStringLiteral("The sync server is unavailable. Check this computer’s sync connection "
                           "(\"vantrel-sync\") to sync. Local editing is still available.")},
        {SyncFailure::accountChanged(),
            QStringLiteral("The sync account changed. Sync is paused so this library is not "
                           "uploaded to a different account.")},
        {SyncFailure::zoneReset(),
            QStringLiteral("Vantrel’s copy on the sync server was removed or reset. The local "
                           "library has not been erased. Review and rebuild the copy on the sync "
                           "server to continue.")},
        {SyncFailure::busy(), QStringLiteral("Sync is busy. Vantrel will retry shortly.")},
        {SyncFailure::tokenExpired(),
            QStringLiteral(
                "Refreshing the sync server’s change history. Local changes are preserved.")},
        {SyncFailure::conflict(),
            QStringLiteral("The sync server changed during this transfer. Local changes are "
                           "queued for retry.")},
        {SyncFailure::offline(),
            QStringLiteral("Offline — Sync will retry when the connection returns.")},
        {SyncFailure::quota(),
            QStringLiteral("The sync server’s storage is full. Local saving still works. Free "
                           "space on the sync server, then retry.")},
    };
    for (const auto &[failure, sentence] : cases) {
        EXPECT_EQ(failure.errorDescription(), sentence);
        EXPECT_EQ(failure.userMessage(), sentence);
        // what() yields bytes, and several sentences hold curly apostrophes or a dash outside
        // ASCII, so they match only if those bytes are UTF-8.
        EXPECT_EQ(QString::fromUtf8(failure.what()), sentence);
        // No sentence names the platform's own service.
        EXPECT_FALSE(sentence.contains(QStringLiteral("iCloud")));
    }
    // The fractional delay shows that retryAfter keeps 12.5 and does not round it to whole units.
    const SyncFailure retry = SyncFailure::retry(QStringLiteral("Later."), 12.5);
    EXPECT_EQ(retry.kind(), SyncFailure::Kind::retry);
    EXPECT_EQ(retry.retryAfter(), 12.5);
    EXPECT_EQ(retry.text(), QStringLiteral("Later."));
    // text() holds only what the caller supplied, so it is empty for busy even though
    // userMessage() returns a full sentence.
    EXPECT_EQ(SyncFailure::busy().text(), QString());
    EXPECT_FALSE(SyncFailure::busy() == SyncFailure::offline());
    EXPECT_TRUE(SyncFailure::quota() == SyncFailure::quota());
}

// ---- Settings.

TEST(SyncPayloads, SettingsLeaveOutAbsentOptionalsAndRequireTheRest)
{
    const SyncSettings defaults;
    const QByteArray written = encodeCanonicalJSON(defaults);
    // The unset account and selectedSessions are left out altogether, not written as null. The
    // keys come out in alphabetical order without spaces.
    EXPECT_EQ(written,
        QByteArray("{\"enabled\":false,\"excludedDocuments\":[],\"excludedViews\":[],"
                   "\"includeHistory\":true}"));
    EXPECT_EQ(decodeJsonDocument<SyncSettings>(written), defaults);

    // The flags differ from their defaults and the other fields are filled in, so a field lost on
    // the way would decode to its default and break the equality.
    SyncSettings full;
    full.enabled = true;
    full.account = QString(64, u'a');
    // Sets the field to a present but empty set, unlike the defaults above, where the key is
    // missing.
    full.selectedSessions = QSet<QUuid> {};
    full.excludedDocuments = {newUuid(), newUuid()};
    full.excludedViews = {newUuid()};
    full.includeHistory = false;
    EXPECT_EQ(decodeJsonDocument<SyncSettings>(encodeCanonicalJSON(full)), full);
    // An empty selection is a selection, not "every session".
    EXPECT_EQ(decodeJsonDocument<SyncSettings>(encodeCanonicalJSON(full)).selectedSessions,
        QSet<QUuid> {});

    // includeHistory is missing here. The decoder must throw and not fall back to the default of
    // true.
    EXPECT_THROW(decodeJsonDocument<SyncSettings>(
                     "{\"enabled\":true,\"excludedDocuments\":[],\"excludedViews\":[]}"),
        JsonError);
    // The number 1 does not pass for true; booleans are not converted from numbers.
    EXPECT_THROW(decodeJsonDocument<SyncSettings>(
                     "{\"enabled\":1,\"excludedDocuments\":[],\"excludedViews\":[],"
                     "\"includeHistory\":true}"),
        JsonError);
}

// ---- Manifests, snapshot references, tabs, snapshots.

TEST(SyncPayloads, ManifestKeysAndOrder)
{
    // The chunks are deliberately out of alphabetical order, b before a, so an encoder that sorted
    // them would fail the byte comparison.
    const SyncManifest manifest {{QString(64, u'b'), QString(64, u'a')}, {QString(64, u'c')}};
    const QByteArray bytes = encodeCanonicalJSON(manifest);
    EXPECT_EQ(bytes,
        "{\"chunks\":[\"" + QByteArray(64, 'b') + "\",\"" + QByteArray(64, 'a')
            + "\"],\"references\":[\"" + QByteArray(64, 'c') + "\"]}");
    EXPECT_EQ(decodeJsonDocument<SyncManifest>(bytes), manifest);
    // Order matters: a manifest lists chunks in content order.
    EXPECT_FALSE((SyncManifest {{"a", "b"}, {}} == SyncManifest {{"b", "a"}, {}}));
    // Both keys are required even when their lists would be empty, and the last case shows that a
    // chunk must be a string.
    EXPECT_THROW(decodeJsonDocument<SyncManifest>("{\"chunks\":[]}"), JsonError);
    EXPECT_THROW(decodeJsonDocument<SyncManifest>("{\"references\":[]}"), JsonError);
    EXPECT_THROW(decodeJsonDocument<SyncManifest>("{\"chunks\":[1],\"references\":[]}"), JsonError);
}

TEST(SyncPayloads, SnapshotReferenceComparesSessionsAsASet)
{
    const QUuid one = newUuid();
    const QUuid two = newUuid();
    // 978307200000 ms is the start of 2001 in UTC. Dates are written as seconds from that moment,
    // so the extra 1500 ms becomes the 1.5 expected below, fraction included.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(978307200000LL + 1500, Qt::UTC);
    const SyncSnapshotReference reference {QString(64, u'e'), date, {one, two}};
    const QByteArray bytes = encodeCanonicalJSON(reference);
    EXPECT_TRUE(bytes.startsWith("{\"createdAt\":1.5,\"hash\":"));
    EXPECT_EQ(decodeJsonDocument<SyncSnapshotReference>(bytes), reference);

    // The same set written in the other order reads as the same reference.
    const QByteArray reversed = "{\"createdAt\":1.5,\"hash\":\"" + QByteArray(64, 'e')
        + "\",\"sessionIDs\":[\"" + uuidString(two).toLatin1() + "\",\""
        + uuidString(one).toLatin1() + "\"]}";
    EXPECT_EQ(decodeJsonDocument<SyncSnapshotReference>(reversed), reference);
    // Each input drops one required key: sessionIDs here, createdAt in the next.
    EXPECT_THROW(
        decodeJsonDocument<SyncSnapshotReference>("{\"createdAt\":1.5,\"hash\":\"x\"}"), JsonError);
    EXPECT_THROW(
        decodeJsonDocument<SyncSnapshotReference>("{\"hash\":\"x\",\"sessionIDs\":[]}"), JsonError);
}

TEST(SyncPayloads, TabNeedsBothKeys)
{
    const SyncTab tab {newUuid(), 3};
    EXPECT_EQ(decodeJsonDocument<SyncTab>(encodeCanonicalJSON(tab)), tab);
    EXPECT_THROW(decodeJsonDocument<SyncTab>("{\"order\":1}"), JsonError);
    // Valid JSON that is not an object must also end in JsonError.
    EXPECT_THROW(decodeJsonDocument<SyncTab>("true"), JsonError);
    // The id is well formed, so the missing order is what makes this fail.
    EXPECT_THROW(
        decodeJsonDocument<SyncTab>("{\"id\":\"" + uuidString(newUuid()).toLatin1() + "\"}"),
        JsonError);
}

TEST(SyncPayloads, SnapshotCarriesItsCheckpointAndRevisions)
{
    SyncSnapshot snapshot;
    snapshot.checkpoint.id = newUuid();
    snapshot.checkpoint.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000LL, Qt::UTC);
    RecoveryRevision revision;
    revision.id = newUuid();
    revision.documentID = newUuid();
    revision.deviceID = newUuid();
    revision.contentHash = QString(64, u'f');
    // Reuses the checkpoint's date, a whole second, so no fraction is involved in this round trip.
    revision.createdAt = snapshot.checkpoint.createdAt;
    snapshot.revisions = {revision};
    const QByteArray bytes = encodeCanonicalJSON(snapshot);
    // Only the opening is compared, because the generated ids differ between runs; the round trip
    // covers the rest.
    EXPECT_TRUE(bytes.startsWith("{\"checkpoint\":{"));
    EXPECT_EQ(decodeJsonDocument<SyncSnapshot>(bytes), snapshot);
    // A snapshot without its checkpoint is rejected, even with an empty revision list.
    EXPECT_THROW(decodeJsonDocument<SyncSnapshot>("{\"revisions\":[]}"), JsonError);
}

} // namespace
