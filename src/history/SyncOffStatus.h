#pragma once

#include "history/CloudSyncStatus.h"

namespace vantrel {

// The sync controller's stand-in while there is none: sync is off, every
// document's state is `off`, no cycle runs and none fails.
class SyncOffStatus : public CloudSyncStatus
{
    Q_OBJECT

public:
    using CloudSyncStatus::CloudSyncStatus;

    // One instance for the whole application.
    static SyncOffStatus &shared();

    DocumentCloudState cloudState(const RecoveryBuffer &) const override
    {
        return DocumentCloudState::off;
    }
    bool enabled() const override { return false; }
    bool running() const override { return false; }
    std::optional<QString> lastError() const override { return std::nullopt; }
    void setRetryAfter(const QDateTime &) override { }
    void runCycleIfDue() override { }
    QCoro::Task<void> refreshDocumentEvidence() override { co_return; }
};

} // namespace vantrel
