#pragma once

// A library, its sync controller on an engine whose cycles the test holds
// open, and what the sync panel sent.

#include "sync/controller/VantrelSyncController.h"

#include "registry/DocumentRegistry.h"
#include "registry/TaskCompletion.h"
#include "store/RecoveryStore.h"
#include "sync/ui/SyncPanel.h"
#include "syncmodel/SyncFailure.h"

#include "registry/RegistryTestSupport.h"
#include "support/ManualCalls.h"
#include "support/SyncFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {

// One settings copy the panel handed on.
struct SentSettings
{
    SyncSettings settings;
    bool useCurrentAccount = false;
    bool rebuild = false;
};

struct SyncPanelFixture
{
    OpenRegistry open;
    ManualCalls calls;
    // While set, a cycle waits for it.
    std::shared_ptr<TaskCompletion> gate;
    std::unique_ptr<VantrelSyncController> controller;
    QList<SentSettings> sent;

    SyncPanelFixture()
    {
        VantrelSyncController::Options options;
        options.serviceConfigured = [] { return true; };
        // Cycles here never reach a server.
        options.makeTransport = [](const QString &) { return std::shared_ptr<SyncTransport>(); };
        options.makeEngine = [this](
                                 std::shared_ptr<RecoveryStore>, std::shared_ptr<SyncTransport>) {
            return VantrelSyncController::CycleRunner(
                [this](VantrelSyncController::ApplyInbox, CancellationFlag) -> QCoro::Task<void> {
                    if (gate) {
                        auto waiting = TaskCompletion::wait(gate);
                        co_await std::move(waiting);
                    }
                });
        };
        options.calls = &calls;
        controller = std::make_unique<VantrelSyncController>(*open.registry, options);
    }
    ~SyncPanelFixture()
    {
        if (gate)
            gate->finish();
        waitUntil([&] { return !controller->running(); });
        controller.reset();
    }

    // A panel that records what it sends instead of sending it.
    std::unique_ptr<VantrelSyncPanel> recordingPanel()
    {
        return std::make_unique<VantrelSyncPanel>(*controller, *open.registry, nullptr,
            [this](SyncSettings settings, bool useCurrentAccount, bool rebuild) {
                sent.append({std::move(settings), useCurrentAccount, rebuild});
            });
    }

    // A stored document with this title, listed among the headers.
    RecoveryDocument titledDocument(const QString &title)
    {
        RecoveryDocument record;
        record.title = title;
        record = commitText(open.store(), record, title, QDateTime::currentDateTimeUtc());
        open.registry->updateHeader(record);
        return record;
    }

    void storeSettings(const SyncSettings &settings)
    {
        open.store().transaction(
            [&] { open.store().setMetadataValue(QStringLiteral("syncSettings"), settings); });
    }

    // Sync on, bound to an account, started, and its first cycle over.
    void startOn()
    {
        SyncSettings settings = boundSyncSettings();
        settings.enabled = true;
        storeSettings(settings);
        controller->start();
        ASSERT_TRUE(waitUntil([&] { return !controller->running(); }));
    }

    // A cycle that stays running until the gate opens.
    void holdACycle()
    {
        gate = std::make_shared<TaskCompletion>();
        controller->setRetryAfter(VantrelSyncController::distantPast());
        controller->runCycleIfDue();
        ASSERT_TRUE(controller->running());
    }
    void endTheCycle()
    {
        gate->finish();
        ASSERT_TRUE(waitUntil([&] { return !controller->running(); }));
        gate.reset();
    }

    void fail(const SyncFailure &failure)
    {
        controller->recordFailure(std::make_exception_ptr(failure));
    }
};

template <typename T> T *child(QWidget &root, const char *name)
{
    T *found = root.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace vantrel::test
