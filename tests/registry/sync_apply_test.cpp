// Received sync changes reaching the registry: when it refuses, when nothing
// waits, and that editing comes back on every way out.

#include "registry/DocumentRegistry.h"

#include "syncmodel/SyncFailure.h"

#include "registry/RegistryTestSupport.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// A library with one open document and the shell's editing hooks counted.
struct ApplyHarness
{
    // Must stay the first member: the document and its buffer are made from it, and members are
    // initialised in the order they are declared.
    OpenRegistry open;
    RecoveryDocument document = open.listedDocument(QStringLiteral("before"));
    std::shared_ptr<RecoveryBuffer> buffer = open.openInWindow(document.id);
    int suspensions = 0;
    int resumptions = 0;
    // Whether editing was suspended, and given back, while the registry was
    // transitioning: an editor is read-only for the transition itself, so
    // only the transition's end may decide its flag last.
    bool suspendedWhileTransitioning = false;
    bool resumedWhileTransitioning = false;

    ApplyHarness()
    {
        // The hooks capture this harness by address, so it must stay where it was built. The
        // returned function is what the registry calls to give editing back, which lets the two
        // counters show whether every suspension was ended.
        open.registry->suspendEditing = [this] {
            ++suspensions;
            suspendedWhileTransitioning = open.registry->transitioning();
            return std::function<void()>([this] {
                ++resumptions;
                resumedWhileTransitioning = open.registry->transitioning();
            });
        };
    }

    // "ok", or the sentence the apply failed with.
    QString apply()
    {
        // Turning the failure into text lets one comparison cover success, a known refusal and an
        // open-ended failure.
        try {
            runFallible(open.registry->applySyncChanges(std::nullopt, true));
            return QStringLiteral("ok");
        } catch (const std::exception &error) {
            return DocumentRegistry::describe(error);
        }
    }

    // Puts a payload straight into the inbox table, as if it had been received. It commits a
    // transaction of its own, so it has to run before a test makes commits fail.
    void receive(const QString &id, const QByteArray &payload)
    {
        open.store().transaction([&] {
            open.store().execute(
                QStringLiteral("INSERT INTO sync_inbox(id, payload) VALUES (?, ?)"), {id}, payload);
        });
    }
};

const QString kBusy = SyncFailure::busy().errorDescription();

// With nothing waiting, the apply must succeed without suspending editing, announcing a change or
// storing the buffer's unsaved typing.
TEST(SyncApply, AnEmptyInboxTouchesNothing)
{
    ApplyHarness h;
    typeAtEnd(*h.buffer, QStringLiteral(" typed"));
    const qint64 revisions = h.open.revisionCount(h.document.id);
    int published = 0;
    // Connected after the typing, so that only announcements made during the apply are counted.
    QObject::connect(h.open.registry.get(), &DocumentRegistry::willChange, [&] { ++published; });

    EXPECT_EQ(h.apply(), QStringLiteral("ok"));
    EXPECT_EQ(h.suspensions, 0);
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(h.buffer->needsStoring()) << "the typing was not stored by the apply";
    EXPECT_EQ(h.open.revisionCount(h.document.id), revisions);
}

// Either a saving buffer or a running transition is enough for refusal, and the refusal must come
// before editing is suspended.
TEST(SyncApply, RefusedAsBusyBeforeAnythingChanges)
{
    struct Case
    {
        const char *name;
        std::function<void(ApplyHarness &)> arrange;
        std::function<void(ApplyHarness &)> undo;
    };
    const Case cases[] {
        {"a buffer saves", [](ApplyHarness &h) { h.buffer->setBusy(true); },
            [](ApplyHarness &h) { h.buffer->setBusy(false); }},
        {"the registry transitions",
            [](ApplyHarness &h) { h.open.registry->setTransitioning(true); },
            [](ApplyHarness &h) { h.open.registry->setTransitioning(false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApplyHarness h;
        // Something has to be waiting, because with an empty inbox the apply returns "ok" without
        // doing anything.
        h.receive(QStringLiteral("view:A"), QByteArray("{}"));
        c.arrange(h);
        const bool transitioning = h.open.registry->transitioning();
        EXPECT_EQ(h.apply(), kBusy);
        EXPECT_EQ(h.suspensions, 0);
        // In the transition case the flag was already true and must stay so: a refused apply may
        // not end a transition it did not begin.
        EXPECT_EQ(h.open.registry->transitioning(), transitioning);
        c.undo(h);
    }

    // A registry that never opened a library is refused as busy too. The failure is caught by its
    // type here, so its kind can be checked and not just its sentence.
    DocumentRegistry unopened;
    try {
        runFallible(unopened.applySyncChanges(std::nullopt, false));
        ADD_FAILURE() << "an apply without a library ran";
    } catch (const SyncFailure &failure) {
        EXPECT_EQ(failure.kind(), SyncFailure::Kind::busy);
    }
}

// A failure of storing the buffers, or of the store's apply, ends with every
// view editable again and the registry idle; the editor keeps its text.
TEST(SyncApply, EditingComesBackOnEveryWayOut)
{
    {
        SCOPED_TRACE("storing the buffers fails");
        ApplyHarness h;
        h.receive(QStringLiteral("view:A"), QByteArray("{}"));
        CommitFailure commits(h.open.store());
        typeAtEnd(*h.buffer, QStringLiteral(" typed"));
        // Switched on only after the harness, the inbox row and the typing are in place, so that
        // the failing commits are those of the apply.
        commits.set(true);
        EXPECT_NE(h.apply(), QStringLiteral("ok"));
        commits.set(false);
        EXPECT_EQ(h.suspensions, 1);
        EXPECT_TRUE(h.suspendedWhileTransitioning);
        EXPECT_EQ(h.resumptions, 1);
        // Editing has to come back before the transition ends, because the transition's end sets
        // the editor's read-only flag last.
        EXPECT_TRUE(h.resumedWhileTransitioning);
        EXPECT_FALSE(h.open.registry->transitioning());
        // The typing could not be stored, so the buffer is its only copy and must survive the
        // failure.
        EXPECT_EQ(h.buffer->text(), QStringLiteral("before typed"));
    }
    {
        SCOPED_TRACE("the received object does not decode: it is set aside");
        ApplyHarness h;
        h.receive(QStringLiteral("view:A"), QByteArray("not json"));
        // An unreadable payload counts as handled, not as a failure: it leaves the inbox and its
        // id is recorded as set aside, so it does not block later applies.
        EXPECT_EQ(h.apply(), QStringLiteral("ok"));
        EXPECT_EQ(h.resumptions, 1);
        EXPECT_FALSE(h.open.registry->transitioning());
        EXPECT_EQ(h.buffer->text(), QStringLiteral("before"));
        const auto lock = h.open.store().lock();
        EXPECT_TRUE(
            h.open.store().query(QStringLiteral("SELECT payload FROM sync_inbox")).isEmpty());
        EXPECT_TRUE(h.open.store().syncObjectSetAside(QStringLiteral("view:A")));
    }
    {
        SCOPED_TRACE("setting the received object aside cannot be stored");
        ApplyHarness h;
        h.receive(QStringLiteral("view:A"), QByteArray("not json"));
        CommitFailure commits(h.open.store());
        // Here nothing was typed, so the commit that fails is the one for setting the object
        // aside.
        commits.set(true);
        EXPECT_NE(h.apply(), QStringLiteral("ok"));
        commits.set(false);
        EXPECT_EQ(h.resumptions, 1);
        EXPECT_TRUE(h.resumedWhileTransitioning);
        EXPECT_FALSE(h.open.registry->transitioning());
        EXPECT_EQ(h.buffer->text(), QStringLiteral("before"));
        const auto lock = h.open.store().lock();
        // The removal from the inbox was rolled back with the failed commit, so the payload is not
        // lost and a later apply will find it again.
        EXPECT_EQ(h.open.store().query(QStringLiteral("SELECT payload FROM sync_inbox")),
            QList<QByteArray> {QByteArray("not json")})
            << "the inbox is as it was";
    }
}

} // namespace
} // namespace vantrel::test
