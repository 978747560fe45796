// The sync engine's cycle and its receiving side on the in-process server:
// refusal while busy, the quiet end with sync off, joining and checking the
// zone's generation, pages with their tokens and the token reset, the two
// content passes around the two applies, and stopping when sync is switched
// off or the cycle is cancelled.

#include "SyncEngineFixture.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The two cases that count chunk reads hand this text to StatementCount, so their numbers hold
// only while the store looks a chunk up with this same statement.
const QString kChunkRead = QStringLiteral("SELECT body FROM chunks WHERE hash=?");

// One row of the table below. A row runs in a world of its own: arrange first, then act or a plain
// cycle, whose outcome and logged requests are compared, and check last.
struct CycleCase
{
    const char *name;
    // Sets the world up; its requests are not logged.
    std::function<void(EngineWorld &)> arrange;
    QString outcome;
    // Requests of the cycle, the apply calls among them ("*": checked by
    // the case itself).
    QStringList requests;
    // Runs after the outcome and the log were compared, so it is free to clear the log and run
    // further cycles.
    std::function<void(EngineWorld &)> check = {};
    // The cycle itself, when it is not a plain one.
    std::function<QString(EngineWorld &)> act = {};
};

// engineOutcome turns the run into text, "ok" or the name of the failure, so a case can expect a
// failure the same way as a success.
QString plainCycle(EngineWorld &world)
{
    return engineOutcome([&] { world.library.cycle(); });
}

// Taken before and after a cycle and compared whole, which shows a write to any row it covers
// without naming the table.
QStringList snapshotOf(EngineWorld &world)
{
    return everyRow(*world.library.store);
}

// Each object gets a fresh id, so count objects are count separate records and none merge. Their
// atoms carry the other device's name, as changes from elsewhere do.
void putObjects(EngineWorld &world, int count)
{
    for (int i = 0; i < count; ++i)
        world.putObject(objectOf(QStringLiteral("view"), newUuid(),
            {{QStringLiteral("name"),
                {atomOf(valueOf(QStringLiteral("View")), 1, otherDevice())}}}));
}

// The apply used by a plain cycle only notes its call, so pulled objects are still in the inbox
// when the cycle is over and can be counted here.
qint64 inboxRows(EngineWorld &world)
{
    return rowCount(*world.library.store, QStringLiteral("sync_inbox"));
}

// Empty on purpose: a quiet cycle does not even reach "prepare", nor either apply.
QStringList quietRequests()
{
    return {};
}

// The log of a cycle whose pull fits one request and that fetches no content. The word after
// "apply" is the checkpoints argument, false in the first apply and true in the second.
QStringList pullAndApply()
{
    return {"prepare", "changes", "apply false", "apply true"};
}

// The lambdas capture the locals below by reference, and those outlive the single cases. A case
// therefore has to set a value itself before its check reads it.
TEST(SyncEngineCycle, EdgeCases)
{
    // Snapshots and values a case's arrange hands to its check.
    QStringList before;
    // Holds whatever text a case compares later: the inner cycle's result, a generation or a
    // token.
    QString kept;
    qint64 count = 0;

    const CycleCase cases[] = {
        {"a second cycle while one is suspended is refused", {}, "ok", pullAndApply(),
            [&](EngineWorld &world) {
                // "busy" is how the inner cycle ended, and "running" is what the engine said right
                // after that, while the outer cycle was still suspended.
                EXPECT_EQ(kept, QStringLiteral("busy running"));
                EXPECT_FALSE(world.library.running());
            },
            [&](EngineWorld &world) {
                // A coroutine that captures by reference, so the lambda and the locals it uses
                // must live until the cycle is done. runTask below finishes before they go out of
                // scope.
                auto apply = [&](bool checkpoints) -> QCoro::Task<void> {
                    world.library.log->note(
                        QStringLiteral("apply %1").arg(checkpoints ? "true" : "false"));
                    // The inner cycle is tried from the first apply only; the second call just
                    // logs itself.
                    if (checkpoints)
                        co_return;
                    try {
                        // Starts while the outer cycle waits inside its own apply. Had it got in,
                        // its requests would stand in the log too, but the expected list holds
                        // those of one cycle.
                        co_await world.library.engine->runCycle(world.library.noting());
                        kept = QStringLiteral("ok");
                    } catch (const SyncFailure &failure) {
                        kept = syncFailureName(failure);
                    }
                    // Asked after the refusal, to show that the refused call did not clear the
                    // running state of the cycle that holds it.
                    kept += (co_await world.library.engine->running()) ? " running" : " idle";
                };
                return engineOutcome([&] { runTask(world.library.engine->runCycle(apply)); });
            }},
        {"sync switched off: no request, nothing written",
            [&](EngineWorld &world) {
                world.library.setEnabled(false);
                // Taken after the switch, because changing the settings is itself a write and
                // would otherwise show up as a difference.
                before = snapshotOf(world);
            },
            "ok", quietRequests(),
            [&](EngineWorld &world) {
                EXPECT_EQ(snapshotOf(world), before);
                EXPECT_FALSE(world.library.running());
            }},
        {"no account: no request, nothing written",
            [&](EngineWorld &world) {
                world.library.configure(SyncSettings {true, std::nullopt, {}, {}, {}, true});
                before = snapshotOf(world);
            },
            "ok", quietRequests(),
            [&](EngineWorld &world) { EXPECT_EQ(snapshotOf(world), before); }},
        {"no settings: no request, nothing written",
            [&](EngineWorld &world) {
                // Removes the whole row, so the engine meets a store without settings and not one
                // whose settings say off.
                world.library.store->execute(
                    QStringLiteral("DELETE FROM metadata WHERE key='syncSettings'"));
                before = snapshotOf(world);
            },
            "ok", quietRequests(),
            [&](EngineWorld &world) { EXPECT_EQ(snapshotOf(world), before); }},
        {"a new library joins the zone's generation",
            [&](EngineWorld &world) {
                world.put(QStringLiteral("library"), QStringLiteral("library"), "GEN-1");
            },
            "ok", pullAndApply(),
            [&](EngineWorld &world) {
                // The metadata value is JSON text, so the quotation marks are part of what is
                // compared.
                EXPECT_EQ(
                    world.library.metadataText("syncGeneration"), QStringLiteral("\"GEN-1\""));
                EXPECT_TRUE(world.library.metadataText("syncLastSuccess").has_value());
                EXPECT_FALSE(world.library.running());
            }},
        {"another generation: zoneReset before any page, generation kept",
            [&](EngineWorld &world) {
                // The first cycle gives the library a generation of its own; only then is the
                // zone's replaced by GEN-2, which makes the two differ.
                world.library.cycle();
                kept = *world.library.metadataText("syncGeneration");
                world.put(QStringLiteral("library"), QStringLiteral("library"), "GEN-2");
                putObjects(world, 2);
            },
            "zoneReset", {"prepare"},
            [&](EngineWorld &world) {
                EXPECT_EQ(world.library.metadataText("syncGeneration"), kept);
                // Without this the comparison above would also pass if the library had held GEN-2
                // from the start.
                EXPECT_NE(kept, QStringLiteral("\"GEN-2\""));
                // Two objects were waiting in the zone, so an empty inbox shows that no page was
                // stored before the cycle ended.
                EXPECT_EQ(inboxRows(world), 0);
            }},
        {"an expired token: journal of the zone emptied, the pull starts over",
            [&](EngineWorld &world) {
                putObjects(world, 3);
                // Leaves three journal rows and a token to expire. The log is cleared after
                // arrange, so this cycle's requests are not among the expected ones.
                world.library.cycle();
                kept = *world.library.metadataText("syncToken");
                world.server->expireTokens();
            },
            "ok", {"prepare", "changes", "changes", "apply false", "apply true"},
            [&](EngineWorld &world) {
                // The first "changes" is refused for its token and the second starts from the
                // beginning, which brings the same three objects back into the emptied journal.
                EXPECT_EQ(rowCount(*world.library.store, QStringLiteral("sync_remote")), 3);
                EXPECT_NE(world.library.metadataText("syncToken"), kept);
            }},
        {"a second expiry in one pull ends the cycle",
            [&](EngineWorld &world) {
                putObjects(world, 3);
                world.library.cycle();
                // From here call numbers count "changes" requests alone, so done + 1 and done + 2
                // are the next two pulls whatever else the cycle asks for.
                world.faults->countOnly({QStringLiteral("changes")});
                const CloudError expired(CloudError::changeTokenExpired, "expired");
                const int done = world.faults->calls();
                world.faults->failCall(done + 1, expired);
                world.faults->failCall(done + 2, expired);
            },
            "tokenExpired", {"prepare", "changes", "changes"},
            [&](EngineWorld &world) {
                // The first expiry empties the journal and drops the token; the second comes
                // before a page has refilled either, so both are still gone.
                EXPECT_EQ(rowCount(*world.library.store, QStringLiteral("sync_remote")), 0);
                EXPECT_FALSE(world.library.metadataText("syncToken").has_value());
                EXPECT_FALSE(world.library.running());
            }},
        {"pages are stored one by one with their token; a later cycle resumes",
            [&](EngineWorld &world) {
                putObjects(world, 250);
                world.faults->countOnly({QStringLiteral("changes")});
                // The third page request fails, after two pages have been stored.
                world.faults->failCall(3, CloudError(CloudError::networkFailure, "down"));
            },
            "offline", {"prepare", "changes", "changes", "changes"},
            [&](EngineWorld &world) {
                // Two pages (the lease and library records among them) kept.
                count = inboxRows(world);
                // Two pages make 200 records, and at most two of them are the lease and library
                // records, so at least 200 - 2 = 198 objects are in.
                EXPECT_GE(count, 198);
                EXPECT_LT(count, 250);
                world.library.log->clear();
                world.library.cycle();
                // A single "changes" is enough because the pull goes on from the token stored with
                // the second page. Starting over would take three.
                EXPECT_EQ(world.library.log->entries(), pullAndApply());
                EXPECT_EQ(inboxRows(world), 250);
            }},
        {"an empty inbox still gets both applies", {}, "ok", pullAndApply()},
        {"checkpoints feed only the second content pass",
            [&](EngineWorld &world) {
                // Each content is one chunk, so the log shows one fetch ahead of each apply: the
                // document's text before the first, the checkpoint's snapshot before the second.
                world.putObject(checkpointObjectOf(newUuid(), world.putContent("snapshot")));
                world.putObject(documentObjectOf(newUuid(), {world.putContent("text")}));
            },
            "ok",
            {"prepare", "changes", "records chunk:1", "apply false", "records chunk:1",
                "apply true"},
            [&](EngineWorld &world) {
                EXPECT_EQ(world.library.store->syncContentData(hashOf("snapshot")), "snapshot");
                EXPECT_EQ(world.library.store->syncContentData(hashOf("text")), "text");
            }},
        {"deleted and out-of-scope objects need no content",
            [&](EngineWorld &world) {
                // The excluded document's manifest and chunk are left on the server: the cycle
                // deletes 2 records, not 4.
                const QUuid excluded = newUuid();
                SyncSettings settings = world.library.settings();
                settings.excludedDocuments.insert(excluded);
                world.library.configure(settings);
                world.library.clearJournal();
                world.putObject(documentObjectOf(excluded, {world.putContent("excluded")}));
                world.putObject(documentObjectOf(newUuid(), {world.putContent("gone")}, false));
            },
            // What only the deleted document reached: its manifest and chunk.
            "ok", {"prepare", "changes", "apply false", "apply true", "delete 2"}},
        {"17 missing chunks come as 16 and 1 and are read back once",
            [&](EngineWorld &world) {
                // The bytes vary so that the 17 chunks have 17 different hashes; equal chunks
                // would share a hash and be fetched as one.
                world.putObject(documentObjectOf(newUuid(),
                    {world.putContent(variedBytes(17 * RecoveryStore::contentChunkSize))}));
            },
            "ok",
            {"prepare", "changes", "records chunk:16", "records chunk:1", "apply false",
                "apply true"},
            [&](EngineWorld &world) {
                // One look for each missing chunk, then one read of each.
                EXPECT_EQ(world.library.store->syncContentData(
                              hashOf(variedBytes(17 * RecoveryStore::contentChunkSize))),
                    variedBytes(17 * RecoveryStore::contentChunkSize));
            },
            [&](EngineWorld &world) {
                // Has to exist before the cycle starts, since it counts only the statements run
                // during its life.
                StatementCount reads(*world.library.store, kChunkRead);
                const QString outcome = plainCycle(world);
                EXPECT_EQ(reads.count(), 17 + 17);
                return outcome;
            }},
        {"content all local is neither fetched nor read",
            [&](EngineWorld &world) {
                const QByteArray bytes = variedBytes(17 * RecoveryStore::contentChunkSize);
                world.library.addContent(bytes);
                world.putObject(documentObjectOf(newUuid(), {world.putContent(bytes)}));
            },
            "ok", pullAndApply(), {},
            [&](EngineWorld &world) {
                StatementCount reads(*world.library.store, kChunkRead);
                const QString outcome = plainCycle(world);
                // One look for each of the 17 chunks finds it present, and with nothing received
                // there is no second read to prove the content.
                EXPECT_EQ(reads.count(), 17);
                return outcome;
            }},
        {"content shared by objects and manifests is handled once per pass",
            [&](EngineWorld &world) {
                // Three documents lead to x, and both x and z refer to shared, so a pass that did
                // not remember what it had handled would meet x and shared repeatedly.
                const QString shared = world.putContent("shared");
                const QString x = world.putContent("x", {shared});
                const QString z = world.putContent("z", {shared});
                world.putObject(documentObjectOf(newUuid(), {x}));
                world.putObject(documentObjectOf(newUuid(), {z, x}));
                world.putObject(documentObjectOf(newUuid(), {x}));
            },
            "ok", {"*"},
            [&](EngineWorld &world) {
                const QStringList entries = world.library.log->entries();
                // Manifests come with the pages.
                EXPECT_EQ(entries.count(QStringLiteral("records manifest:1")), 0);
                // One fetch each for x, z and shared. The requests are counted instead of listed,
                // so their order is left open.
                EXPECT_EQ(entries.count(QStringLiteral("records chunk:1")), 3);
                EXPECT_EQ(world.library.store->syncContentData(hashOf("shared")), "shared");
            }},
        {"a chunk the zone lacks ends the cycle after the earlier slices",
            [&](EngineWorld &world) {
                world.putObject(documentObjectOf(newUuid(),
                    {world.putContent(variedBytes(20 * RecoveryStore::contentChunkSize), {}, 17)}));
            },
            "missingContent", {"prepare", "changes", "records chunk:16", "records chunk:4"},
            [&](EngineWorld &world) {
                // The 20 chunks are asked for as 16 and 4. The absent one is in the second slice,
                // of which nothing is stored, while the first slice stays.
                EXPECT_EQ(rowCount(*world.library.store, QStringLiteral("chunks")), 16);
                EXPECT_FALSE(world.library.running());
            }},
        {"sync switched off mid-pull: cancelled at the next page, lease released",
            [&](EngineWorld &world) {
                putObjects(world, 150);
                // 150 objects need more than one page, so switching off after the first "changes"
                // leaves a next page at which the cycle can notice it.
                world.library.log->afterRequest = [&world](const QString &request) {
                    if (request == u"changes")
                        world.library.setEnabled(false);
                };
            },
            "cancelled", {"prepare", "changes"},
            [&](EngineWorld &world) {
                // An end before the current time means the lease was given up, so another library
                // need not wait for it to run out.
                EXPECT_LT(world.leaseUntil(), world.clock());
                EXPECT_FALSE(world.library.running());
            }},
        {"a cancelled cycle stops at its next page and leaves the lease to expire",
            [&](EngineWorld &world) { putObjects(world, 150); }, "cancelled",
            {"prepare", "changes"},
            [&](EngineWorld &world) {
                // The lease still has its full 180 seconds, unlike the case above, where switching
                // sync off releases it.
                EXPECT_EQ(world.leaseUntil(), world.clock().addSecs(180));
                EXPECT_FALSE(world.library.running());
            },
            [&](EngineWorld &world) {
                CancellationFlag cancellation;
                // The flag is captured by value because the hook stays installed after this
                // function returns. Copies share one state, so cancelling this one reaches the
                // running cycle.
                world.library.log->afterRequest = [cancellation](const QString &request) {
                    if (request == u"changes")
                        cancellation.cancel();
                };
                return engineOutcome([&] {
                    runTask(world.library.engine->runCycle(world.library.noting(), cancellation));
                });
            }},
    };

    for (const CycleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no records, tokens or planned faults carry over from the
        // case before.
        EngineWorld world;
        if (c.arrange)
            c.arrange(world);
        // Drops what arrange caused, including whole cycles run there, so that only the cycle
        // under test is compared.
        world.library.log->clear();
        EXPECT_EQ(c.act ? c.act(world) : plainCycle(world), c.outcome);
        if (c.requests != QStringList {"*"}) {
            EXPECT_EQ(world.library.log->entries(), c.requests);
        }
        if (c.check)
            c.check(world);
        // Hooks may hold a reference to this world, so they are removed while it still exists.
        world.library.log->afterRequest = nullptr;
    }
}

} // namespace

namespace {

// The first content pass on its own, after a pull of what the zone holds.
void pullThenFetch(EngineWorld &world)
{
    // The order matters: the content pass works from the inbox that the pull fills. The first
    // failure ends the sequence, and false leaves checkpoint contents out.
    world.prepare();
    runTask(world.library.engine->pullChanges());
    runTask(world.library.engine->fetchMissingContent(false));
}

} // namespace

// Received contents are stored many to a commit: the commits of a content
// pass grow with the chunks read back, not with every content received.
TEST(SyncEngineCycle, ContentPassCommitsFewTimes)
{
    const struct
    {
        // Forty contents share one commit just as a single one does, and 300 need only a second.
        int contents;
        int commits;
    } cases[] = {{1, 1}, {40, 1}, {300, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contents);
        EngineWorld world;
        QList<QByteArray> texts;
        for (int i = 0; i < c.contents; ++i) {
            // The number makes every text different, so each has its own hash and is received as a
            // content of its own.
            texts.append(QByteArray("A note from elsewhere, number ") + QByteArray::number(i));
            world.putObject(documentObjectOf(newUuid(), {world.putContent(texts.last())}));
        }
        world.prepare();
        runTask(world.library.engine->pullChanges());
        // Starts after the pull, whose own commits would otherwise be added to those of the
        // content pass.
        StatementCount commits(*world.library.store, QStringLiteral("COMMIT"));
        runTask(world.library.engine->fetchMissingContent(false));
        EXPECT_EQ(commits.count(), c.commits);
        for (const QByteArray &text : std::as_const(texts))
            EXPECT_EQ(world.library.store->syncContentData(hashOf(text)), text);
    }
}

// A content whose chunks do not make up its hash ends the pass; what came
// before it in the same commit is still kept, as is what the bad one
// received, exactly as when each is stored on arrival.
TEST(SyncEngineCycle, ContentFailingItsProofKeepsEarlierContent)
{
    EngineWorld world;
    const QByteArray bad("bytes that are not the named content");
    // The manifest is stored under this hash but lists a chunk holding other bytes. The chunk
    // matches its own hash, so the mismatch shows only once the whole content is put together.
    const QString claimed = hashOf("the named content");
    world.put(QStringLiteral("chunk:") + hashOf(bad), QStringLiteral("chunk"), lzfse::compress(bad));
    world.put(QStringLiteral("manifest:") + claimed, QStringLiteral("manifest"),
        encodeCanonicalJSON(SyncManifest {{hashOf(bad)}, {}}));
    // The good content refers to the bad one, so it is met first.
    const QString good = world.putContent("good", {claimed});
    // The document names only the good content; the bad one is reached through the reference in
    // the good one's manifest.
    world.putObject(documentObjectOf(newUuid(), {good}));

    EXPECT_EQ(engineOutcome([&] { pullThenFetch(world); }), QStringLiteral("missingContent"));
    EXPECT_EQ(world.library.store->syncContentData(good), "good");
    // One chunk of the good content and one of the bad: a received chunk is kept even when the
    // content it was meant for fails.
    EXPECT_EQ(rowCount(*world.library.store, QStringLiteral("chunks")), 2);
    // Having the chunk locally does not make the content readable; asking the store for it fails
    // under the same name as the pass did.
    EXPECT_EQ(engineOutcome([&] { world.library.store->syncContentData(claimed); }),
        QStringLiteral("missingContent"));
}
