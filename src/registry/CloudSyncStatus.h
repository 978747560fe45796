#pragma once

#include "registry/CloudStateEvidence.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vantrel {

class RecoveryBuffer;

// What a document's safety indicator reads from the sync controller, and the
// two things it asks of it. The controller publishes a change of any value
// below through `changed`. Main thread only.
class CloudSyncStatus : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The document's state on the sync server as last decided from the
    // library's evidence.
    virtual DocumentCloudState cloudState(const RecoveryBuffer &buffer) const = 0;
    // Whether the user turned sync on.
    virtual bool enabled() const = 0;
    // Whether a sync cycle runs now.
    virtual bool running() const = 0;
    // The last cycle's failure as the user reads it.
    virtual std::optional<QString> lastError() const = 0;

    // The earliest time the next cycle may start after a failure.
    virtual void setRetryAfter(const QDateTime &time) = 0;
    // Starts a cycle when the controller's own conditions allow one.
    virtual void runCycleIfDue() = 0;
    // Decides every open document's state again from the library.
    virtual QCoro::Task<void> refreshDocumentEvidence() = 0;

signals:
    void changed();
};

} // namespace vantrel
