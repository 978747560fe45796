#pragma once

#include "history/BufferSafetyObserver.h"
#include "history/DocumentSafetyStatus.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QToolButton>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantrel {

class CloudSyncStatus;
class DocumentSafetyPopover;
class RecoveryBuffer;

// The status button that says whether a document's text is safe: stored in
// the library, in step with its original file, copied to the sync server. It shows
// "label · detail" when the room it is given holds that, else the label
// alone; warnings in orange with a warning sign. A click opens the details
// (DocumentSafetyPopover) and starts a fresh check of the original file and
// of the sync evidence. Redrawn whenever the buffer or the controller
// publishes a change. Main thread only.
class DocumentSafetyView : public QToolButton
{
    Q_OBJECT

public:
    using HistoryHandler = std::function<void(const QUuid &documentID)>;

    DocumentSafetyView(std::shared_ptr<RecoveryBuffer> buffer, CloudSyncStatus &cloud,
        HistoryHandler showDocumentHistory, QWidget *parent = nullptr);
    ~DocumentSafetyView() override;

    // Shows another document; the details stay open or closed.
    void setBuffer(std::shared_ptr<RecoveryBuffer> buffer);

    bool detailsShown() const { return m_details; }
    void setDetailsShown(bool shown);
    DocumentSafetyPopover *details() const { return m_popover; }

    // The long form at its natural size; at least the short form's. While
    // the text is being stored, at least what the state before it asked
    // for: that state comes back once stored, and the controls beside the
    // button stay where they are at every autosave while typing.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshText();
    QSize formSize(const QString &text) const;
    void showHistory();
    void syncNow();
    static QCoro::Task<void> checkAgain(
        QPointer<RecoveryBuffer> buffer, QPointer<CloudSyncStatus> cloud);

    std::shared_ptr<RecoveryBuffer> m_buffer;
    CloudSyncStatus &m_cloud;
    HistoryHandler m_showDocumentHistory;
    bool m_details = false;
    DocumentSafetyPopover *m_popover;
    DocumentSafetyStatus m_status;
    // The room the state before storing asked for, kept while storing.
    std::optional<std::pair<QSize, QSize>> m_heldRoom;
    // Measured forms by text, until the font, style or icon size changes: the
    // status changes with every autosave while typing, and measuring shapes
    // the text. Setting the icon size sends no event: the size measured with
    // is kept beside the forms.
    mutable QHash<QString, QSize> m_formSizes;
    mutable QSize m_formIconSize;
    QIcon m_warningIcon;
    QIcon m_infoIcon;
    BufferSafetyObserver m_observer;
};

} // namespace vantrel
