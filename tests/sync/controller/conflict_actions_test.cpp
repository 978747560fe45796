// The actions behind each alternative of a conflict: previews, keeping one
// version (here and, once synced, on the other computer), and recovering a
// version as a new document while the conflict stays.

#include "sync/controller/SyncComputers.h"

#include "store/SyncDocumentVersion.h"
#include "syncmodel/SyncFailure.h"

#include "support/SyncFixtures.h"

namespace vantrel::test {
namespace {

// Wraps a value in an otherwise plain atom with a fresh id and the current time. Passing
// std::nullopt makes a removed value, which is different from an empty one.
SyncAtom atomHolding(std::optional<QByteArray> value)
{
    SyncAtom atom;
    atom.id = QUuid::createUuid();
    atom.value = std::move(value);
    atom.createdAt = QDateTime::currentDateTimeUtc();
    return atom;
}

// QUuid::toString gives lower case digits, while object ids and previews carry them in upper case,
// so a direct comparison would fail without this.
QString upperUuid(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The one conflict of the computer's summary on the document's text.
std::optional<SyncConflict> textConflict(const Computer &computer, const QUuid &documentID)
{
    // A conflict belongs to one field of one object, so both are compared. A conflict on another
    // field of the same document is passed over, and no match gives std::nullopt.
    const QString objectID = QStringLiteral("document:") + upperUuid(documentID);
    for (const SyncConflict &conflict : computer.controller->summary().conflicts)
        if (conflict.objectID == objectID && conflict.field == u"revision")
            return conflict;
    return std::nullopt;
}

// Both computers store their own text of one shared document before either
// sees the other's; after here, there and here sync, both list the conflict.
// With `third`, a third computer holds the shared text, not yet edited.
struct ConcurrentEdit
{
    // Members are destroyed in reverse order, so the third computer's buffer goes before the
    // computer whose registry opened it, and both go before the first two computers.
    TwoComputers computers;
    std::unique_ptr<Computer> elsewhere;
    std::shared_ptr<RecoveryBuffer> elsewhereBuffer;
    QUuid documentID;
    // The conflict as here listed it at the end of the constructor. Later syncs do not update it,
    // so a test can also use it as an outdated view.
    SyncConflict conflict;

    explicit ConcurrentEdit(bool third = false)
    {
        Computer &here = computers.here;
        Computer &there = computers.there;
        const auto [mine, theirs] = computers.shared(QStringLiteral("Notes\nshared"));
        documentID = mine->id();
        // The third computer has to fetch the document before the two edits below reach the zone.
        // Its own later edit then starts from the shared text and is concurrent with both.
        if (third) {
            elsewhere = std::make_unique<Computer>(computers.server);
            elsewhere->sync();
            elsewhereBuffer = elsewhere->open.openInWindow(documentID);
        }
        here.typeAndStore(*mine, QStringLiteral("Notes\nmine"));
        there.typeAndStore(*theirs, QStringLiteral("Notes\ntheirs"));
        // The first sync puts mine into the zone, the second lets there meet it and add theirs,
        // and only the third brings theirs back to here.
        here.sync();
        there.sync();
        here.sync();
        const std::optional<SyncConflict> found = textConflict(here, documentID);
        EXPECT_TRUE(found) << "the concurrent texts conflict";
        EXPECT_TRUE(textConflict(there, documentID));
        // A constructor cannot use the ASSERT macros, which return. An empty conflict stands in
        // when none was found, so the test goes on to fail at its own checks instead of reading an
        // empty optional.
        conflict = found.value_or(SyncConflict());
    }

    // The alternative holding `text` (compared by its preview).
    SyncAtom alternativeWith(const QString &text)
    {
        // The order of the alternatives is not relied on. Each one is previewed through here's
        // controller as a document version, which turns its value into the document's text.
        for (const SyncAtom &atom : conflict.alternatives)
            if (runFallible(computers.here.controller->conflictPreview(atom, conflict.field, true))
                == text)
                return atom;
        ADD_FAILURE() << "no alternative holds " << text.toStdString();
        return SyncAtom();
    }
};

TEST(SyncConflictPreview, EachKindOfValueGivesItsText)
{
    OpenRegistry open;
    // This controller is never started: previews work from the registry and its store alone,
    // without a cycle or a server.
    VantrelSyncController controller(*open.registry);
    RecoveryDocument note;
    note.title = QStringLiteral("Plans");
    note = commitText(
        open.store(), note, QStringLiteral("Plans\nfor May"), QDateTime::currentDateTimeUtc());
    // Makes the note known to the registry, so that the first return note case names a document
    // this computer has, while `unknown` names one it does not.
    open.registry->updateHeader(note);
    const QUuid unknown = QUuid::createUuid();

    SyncDocumentVersion stored;
    stored.document.title = QStringLiteral("Draft");
    stored.revision.createdAt = QDateTime::currentDateTimeUtc();
    // The content is stored on its own and the version refers to it by the hash returned here,
    // which is how the preview finds "draft text".
    stored.revision.contentHash = open.store().transaction(
        [&] { return open.store().storeSyncContent(QByteArray("draft text"), {}); });
    // Differs from `stored` only in its hash, under which nothing was stored. The version itself
    // still decodes, so the preview has to report the content as missing.
    SyncDocumentVersion missing = stored;
    missing.revision.contentHash = QString(64, u'e');

    struct Case
    {
        const char *name;
        std::optional<QByteArray> value;
        QString field;
        // Passed on as the last argument of conflictPreview. With the field "revision", true shows
        // the content the version refers to, and false shows the value's own JSON.
        bool documentVersion;
        QString expected;
    };
    // Values that do not decode as expected fall back to their plain text, as "not an id" and
    // "plain words" do. The last case has no such text, since the bytes FF and FE cannot occur in
    // UTF-8.
    const Case cases[] = {
        {"removed", std::nullopt, QStringLiteral("revision"), true, QStringLiteral("Removed")},
        {"return note of a document here", valueOf(note.id), QStringLiteral("returnNote"), false,
            QStringLiteral("Plans\n") + upperUuid(note.id)},
        {"return note of a document elsewhere", valueOf(unknown), QStringLiteral("returnNote"),
            false,
            QStringLiteral("Document not available on this computer\n") + upperUuid(unknown)},
        {"return note that is no id", valueOf(QStringLiteral("not an id")),
            QStringLiteral("returnNote"), false, QStringLiteral("not an id")},
        {"document version", encodeJsonDocument(stored), QStringLiteral("revision"), true,
            QStringLiteral("draft text")},
        {"document version without content", encodeJsonDocument(missing),
            QStringLiteral("revision"), true, QStringLiteral("Content unavailable")},
        {"version shown as a value elsewhere", QByteArray("{\"a\":1}"), QStringLiteral("revision"),
            false, QStringLiteral("{\"a\":1}")},
        {"document title", valueOf(QStringLiteral("Plans")), QStringLiteral("title"), true,
            QStringLiteral("Plans")},
        {"a number", QByteArray("42"), QStringLiteral("pinned"), false, QStringLiteral("42")},
        {"not JSON", QByteArray("plain words"), QStringLiteral("name"), false,
            QStringLiteral("plain words")},
        {"not UTF-8", QByteArray("\xFF\xFE"), QStringLiteral("name"), false,
            QStringLiteral("Unavailable")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runFallible(
                      controller.conflictPreview(atomHolding(c.value), c.field, c.documentVersion)),
            c.expected);
    }
}

TEST(SyncConflictActions, KeepingAVersionResolvesItHereAndOnTheOtherComputer)
{
    ConcurrentEdit edit;
    Computer &here = edit.computers.here;
    Computer &there = edit.computers.there;
    ASSERT_EQ(edit.conflict.alternatives.size(), 2);
    // The other computer's text is chosen because here's stored text is "mine": keeping it has to
    // change the document here, which the stored head shows below.
    const SyncAtom theirs = edit.alternativeWith(QStringLiteral("Notes\ntheirs"));

    // While a cycle runs, keeping does nothing.
    here.controller->setRetryAfter(VantrelSyncController::distantPast());
    // The retry time was set to the distant past, so this call starts a cycle at once, and it is
    // still running when the keep is asked for.
    here.controller->runCycleIfDue();
    ASSERT_TRUE(here.controller->running());
    runFallible(here.controller->keepConflictVersion(edit.conflict, theirs.id));
    ASSERT_TRUE(waitUntil([&] { return !here.controller->running(); }));
    EXPECT_TRUE(textConflict(here, edit.documentID));

    // During a back-off, keeping uploads the choice at once.
    here.controller->setRetryAfter(QDateTime::currentDateTimeUtc().addSecs(3600));
    // The retry time lies an hour ahead, so an ordinary cycle would not be due. One that runs
    // right after this call can only come from the keep.
    runFallible(here.controller->keepConflictVersion(edit.conflict, theirs.id));
    // Read before waiting for the cycle, so the conflict must already be gone from the summary
    // through the local change alone.
    EXPECT_FALSE(textConflict(here, edit.documentID)) << "published before the upload";
    EXPECT_TRUE(here.controller->running()) << "a cycle started at once";
    ASSERT_TRUE(waitUntil([&] { return !here.controller->running(); }));
    EXPECT_FALSE(here.controller->lastError());
    EXPECT_EQ(here.open.storedHeadText(edit.documentID), QStringLiteral("Notes\ntheirs"));

    // The other computer held both versions and made no choice itself. It learns of the resolution
    // only by fetching it from the zone.
    there.sync();
    EXPECT_FALSE(textConflict(there, edit.documentID));
    EXPECT_EQ(there.open.storedHeadText(edit.documentID), QStringLiteral("Notes\ntheirs"));
}

TEST(SyncConflictActions, AVersionAddedMeanwhileRefusesTheKeepAndShowsTheConflictAsItNowStands)
{
    ConcurrentEdit edit(true);
    Computer &here = edit.computers.here;
    // The third computer edits the shared text without seeing either version.
    ASSERT_EQ(edit.elsewhereBuffer->text(), QStringLiteral("Notes\nshared"));
    // Made on top of the shared text, this edit replaces neither of the two versions, so it joins
    // them as a third alternative.
    edit.elsewhere->typeAndStore(*edit.elsewhereBuffer, QStringLiteral("Notes\nelsewhere"));
    edit.elsewhere->sync();

    // What a user would still have on screen: two alternatives, while the sync below brings a
    // third into the store.
    const SyncConflict shown = edit.conflict;
    here.sync();
    const std::optional<SyncConflict> now = textConflict(here, edit.documentID);
    ASSERT_TRUE(now);
    ASSERT_EQ(now->alternatives.size(), 3);

    // The id is taken from the outdated conflict. The keep is refused because the alternatives
    // have changed since, so a version the user never saw is not dropped unnoticed.
    runFallible(here.controller->keepConflictVersion(shown, shown.alternatives.first().id));
    EXPECT_EQ(here.controller->message(),
        QStringLiteral(
            "The sync server changed during this transfer. Local changes are queued for retry."));
    EXPECT_EQ(textConflict(here, edit.documentID), now) << "the conflict as it now stands";
    EXPECT_FALSE(here.controller->running());
}

TEST(SyncConflictActions, RecoveringAVersionOpensItAsANewDocumentAndKeepsTheConflict)
{
    ConcurrentEdit edit;
    Computer &here = edit.computers.here;
    SyncAtom theirs = edit.alternativeWith(QStringLiteral("Notes\ntheirs"));
    // The version as the other computer describes its document.
    SyncDocumentVersion version = decodeJsonDocument<SyncDocumentVersion>(*theirs.value);
    // These two values are set only in this copy of the atom, not in any store. If the recovered
    // document has them, they were read from the version handed in, not from the local document.
    version.document.languageName = QStringLiteral("Markdown");
    version.document.encoding = RecoveryEncoding::utf8BOM;
    theirs.value = encodeJsonDocument(version);
    const qsizetype windowsBefore = here.open.registry->windows().size();
    QList<QUuid> presented;
    QObject::connect(here.controller.get(), &VantrelSyncController::recoveredVersionOpened,
        [&](QUuid windowID) { presented.append(windowID); });

    runFallible(here.controller->recoverVersionAsDocument(theirs));
    EXPECT_FALSE(here.controller->lastError());
    const QList<RecoveryDocument> &headers = here.open.registry->headers();
    // The new document is looked up by its title, whose suffix tells it apart from the original
    // "Notes" that stays in the list.
    const auto recovered = std::find_if(headers.cbegin(), headers.cend(),
        [](const RecoveryDocument &each) { return each.title == u"Notes — recovered version"; });
    ASSERT_NE(recovered, headers.cend());
    EXPECT_EQ(recovered->languageName, QStringLiteral("Markdown"));
    EXPECT_EQ(recovered->encoding, RecoveryEncoding::utf8BOM);
    EXPECT_EQ(here.open.storedHeadText(recovered->id), QStringLiteral("Notes\ntheirs"));
    ASSERT_EQ(here.open.registry->windows().size(), windowsBefore + 1);
    EXPECT_EQ(here.open.registry->windows().constLast().selected, recovered->id);
    EXPECT_EQ(presented, QList<QUuid>{here.open.registry->windows().constLast().id})
        << "the new window is handed on to be brought forward";
    EXPECT_EQ(textConflict(here, edit.documentID), edit.conflict) << "the conflict stays";

    // Nothing to recover from a removed value, and an undecodable one is
    // reported.
    runFallible(here.controller->recoverVersionAsDocument(atomHolding(std::nullopt)));
    EXPECT_FALSE(here.controller->lastError());
    // The bytes are valid JSON, but a string and not an object, so they cannot be decoded as a
    // document version. Unlike a removed value, this has to set the error.
    runFallible(here.controller->recoverVersionAsDocument(atomHolding(QByteArray("\"x\""))));
    EXPECT_TRUE(here.controller->lastError());
    EXPECT_EQ(here.open.registry->windows().size(), windowsBefore + 1);
    EXPECT_EQ(presented.size(), 1) << "nothing opened, nothing brought forward";
}

} // namespace
} // namespace vantrel::test
