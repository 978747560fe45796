#pragma once

#include "history/service/DocumentDiff.h"
#include "history/service/DocumentHistory.h"

#include "platform/Async.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vantrel {

class DocumentRegistry;
class RecoveryBuffer;

// The model of one Document History window: the document's stored versions,
// loaded a page at a time, the selected one, and its comparison with the
// current text. Main thread only; store reads and the diff run on background
// tasks. Failures are shown through `error`, never thrown.
class DocumentHistoryController : public QObject
{
    Q_OBJECT

public:
    static constexpr int pageSize = 100;
    static constexpr qint64 textByteLimit = 262'144;

    DocumentHistoryController(std::shared_ptr<RecoveryBuffer> buffer, DocumentRegistry &registry,
        QObject *parent = nullptr);
    ~DocumentHistoryController() override;

    const QList<DocumentHistoryEntry> &entries() const { return m_entries; }
    const std::optional<QUuid> &selected() const { return m_selected; }
    void setSelected(const std::optional<QUuid> &revisionID);
    const std::optional<DocumentDiff> &diff() const { return m_diff; }
    bool hasMore() const { return m_hasMore; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QDateTime> &comparedAt() const { return m_comparedAt; }
    int previewSerial() const { return m_previewSerial; }

    RecoveryBuffer &buffer() const { return *m_buffer; }
    const std::shared_ptr<RecoveryBuffer> &sharedBuffer() const { return m_buffer; }
    DocumentRegistry *registry() const { return m_registry; }

    // Stores pending typing, then loads the newest page (`append` false) or
    // the next older one, and compares the selection again. Only one load
    // runs at a time; without an open library nothing changes.
    QCoro::Task<void> load(bool append);
    // Compares the selected version with the current text. Only the latest
    // comparison started is applied; one whose `cancellation` was cancelled
    // meanwhile is dropped.
    QCoro::Task<void> compare(std::optional<CancellationFlag> cancellation = std::nullopt);

signals:
    // Any published value changed.
    void changed();
    void selectedChanged();

private:
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);

    std::shared_ptr<RecoveryBuffer> m_buffer;
    QPointer<DocumentRegistry> m_registry;
    QList<DocumentHistoryEntry> m_entries;
    std::optional<QUuid> m_selected;
    std::optional<DocumentDiff> m_diff;
    bool m_hasMore = false;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QDateTime> m_comparedAt;
    int m_previewSerial = 0;
};

} // namespace vantrel
