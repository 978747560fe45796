#pragma once

// Libraries syncing through one in-process zone with the real engine, each
// with its own controller.

#include "sync/controller/VantrelSyncController.h"

#include "registry/DocumentRegistry.h"
#include "sync/transport/CloudTransport.h"
#include "sync/transport/InProcessCloudDatabase.h"
#include "syncmodel/SyncFailure.h"

#include "registry/RegistryTestSupport.h"
#include "support/ManualCalls.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace vantrel::test {

// One computer: a library with its controller on the shared zone.
struct Computer
{
    OpenRegistry open;
    ManualCalls calls;
    std::unique_ptr<VantrelSyncController> controller;

    explicit Computer(const std::shared_ptr<CloudDatabase> &server)
    {
        VantrelSyncController::Options options;
        options.serviceConfigured = [] { return true; };
        options.makeTransport = [server](const QString &zone) -> std::shared_ptr<SyncTransport> {
            return std::make_shared<CloudTransport>(server, zone);
        };
        options.calls = &calls;
        controller = std::make_unique<VantrelSyncController>(*open.registry, options);
        controller->start();
        runFallible(controller->updateSettings(switchedOn()));
        EXPECT_TRUE(controller->enabled()) << controller->message().toStdString();
    }
    ~Computer() { controller.reset(); }

    // Sync on, bound to no account yet: switching on binds the current one.
    // Out of line, where GCC's look into the optional account misreads it.
    [[gnu::noinline]] static SyncSettings switchedOn()
    {
        SyncSettings on;
        on.enabled = true;
        return on;
    }

    // One whole cycle, asked for as "Sync Now" asks. While another
    // computer's cycle holds the zone's lease this one ends busy, and one
    // whose upload met another computer's newer change ends in conflict;
    // either is asked again, as the controller's retry would.
    void sync()
    {
        const QDeadlineTimer deadline(std::chrono::seconds(120));
        for (;;) {
            controller->setRetryAfter(VantrelSyncController::distantPast());
            controller->runCycleIfDue();
            ASSERT_TRUE(controller->running());
            ASSERT_TRUE(
                waitUntil([&] { return !controller->running(); }, std::chrono::seconds(120)));
            const std::optional<QString> error = controller->lastError();
            const bool passing = error == SyncFailure::busy().errorDescription()
                || error == SyncFailure::conflict().errorDescription();
            if (!passing || deadline.hasExpired())
                break;
        }
        EXPECT_FALSE(controller->lastError()) << controller->lastError()->toStdString();
    }

    // Types `text` in place of the buffer's text and stores it.
    void typeAndStore(RecoveryBuffer &buffer, const QString &text)
    {
        buffer.storage().replaceCharacters(TextRange {0, buffer.storage().length()}, text);
        runFallible(open.registry->storeBuffer(open.registry->loadedBuffer(buffer.id())));
    }
};

// Two computers on one zone.
struct TwoComputers
{
    std::shared_ptr<InProcessCloudDatabase> server = std::make_shared<InProcessCloudDatabase>();
    Computer here {server};
    Computer there {server};

    // A document written there (its record as `prepare` leaves it), synced
    // to here and open on both.
    std::pair<std::shared_ptr<RecoveryBuffer>, std::shared_ptr<RecoveryBuffer>> shared(
        const QString &text, const std::function<void(RecoveryDocument &)> &prepare = {})
    {
        RecoveryDocument document = newDocument();
        if (prepare)
            prepare(document);
        document = commitText(there.open.store(), document, text, QDateTime::currentDateTimeUtc());
        there.open.registry->updateHeader(document);
        std::shared_ptr<RecoveryBuffer> theirs = there.open.openInWindow(document.id);
        there.sync();
        here.sync();
        EXPECT_TRUE(here.open.registry->header(document.id)) << "the document arrived";
        std::shared_ptr<RecoveryBuffer> mine = here.open.openInWindow(document.id);
        EXPECT_EQ(mine->text(), text);
        return {std::move(mine), std::move(theirs)};
    }
};

} // namespace vantrel::test
