#pragma once

#include "organizer/model/OrganizerNavigation.h"

#include "library/model/HistoryPolicy.h"
#include "library/model/VantrelSession.h"
#include "platform/DelayedCalls.h"
#include "platform/RevealHighlight.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

class DocumentRegistry;

// The state the organizer's view keeps while its window lives (never
// stored): the session rename or move sheet's fields, the checkpoint naming
// sheet's fields, the storage section's
// fields and the highlight of a revealed workspace, plus the reactions to
// its navigation's requests: a new presentation scrolls the detail to its
// top after one yield, a new revealed workspace starts a highlight. The
// sections of the organizer read and write it.
class OrganizerState : public QObject
{
    Q_OBJECT

public:
    using Operation = std::function<QCoro::Task<void>()>;

    OrganizerState(OrganizerNavigation &navigation, DelayedCalls &calls = DelayedCalls::timers(),
        QObject *parent = nullptr);
    ~OrganizerState() override;

    OrganizerNavigation &navigation() { return m_navigation; }
    RevealHighlight &reveal() { return m_reveal; }
    const std::optional<QUuid> &highlightedWorkspaceID() const
    {
        return m_reveal.highlightedWorkspaceID();
    }

    // ---- The session rename or move sheet: shown while renameID is present.
    const std::optional<QUuid> &renameID() const { return m_renameID; }
    // Absent closes the sheet (Cancel, Escape, a dismissal, a stored save).
    void setRenameID(const std::optional<QUuid> &sessionID);
    // The name field and the picker's parent (absent: the top level).
    QString name;
    std::optional<QUuid> parent;
    // The sheet moves the session rather than renaming it.
    bool movingSession = false;
    // "Rename…" or "Move into Session…" on a card: the fields in this order,
    // the sheet opening with renameID: not moving, the session's name (empty
    // when it has none), its parent only when moving, the session, moving.
    void beginRename(const VantrelSession &session, bool moving);
    QString sessionSheetTitle() const;
    // The save, to run through the guarded command runner; none without a
    // session to edit. The fields are read when it runs, not now; only a
    // stored rename or move closes the sheet, so a failure keeps it open
    // with what was entered.
    Operation sessionSheetSave(QPointer<DocumentRegistry> registry);

    // ---- The checkpoint naming sheet: shown while namingCheckpoint.
    bool namingCheckpoint() const { return m_namingCheckpoint; }
    void setNamingCheckpoint(bool naming);
    // Absent: the sheet keeps a new checkpoint; present: it renames that one.
    const std::optional<QUuid> &checkpointID() const { return m_checkpointID; }
    QString checkpointName;
    // "Keep Checkpoint…": a new checkpoint, no name yet.
    void beginKeepingCheckpoint();
    // "Rename…" on a checkpoint: its name, the empty text when it has none.
    void beginRenamingCheckpoint(const QUuid &checkpointID, const QString &name);
    QString checkpointSheetTitle() const;
    // The save, to run through the guarded command runner: keeps a pinned
    // checkpoint (named when the field holds anything, as typed) or renames
    // the checkpoint to the text as typed, and closes the sheet only when
    // that returned. A failure leaves the sheet open with the typed name.
    Operation checkpointSave(QPointer<DocumentRegistry> registry);

    // ---- The storage section's fields, loaded from the library's policy
    // each time the view appears.
    qint64 historyDays = 90;
    qint64 historyMiB = 1024;
    void loadStorageFields(const HistoryPolicy &policy);

signals:
    void renameIDChanged();
    void namingCheckpointChanged();
    // The storage fields were loaded from the library's policy.
    void storageFieldsLoaded();
    // The detail pane goes to its top: one yield after a new presentation.
    void scrollToTopRequested();

private:
    void presentationChanged();

    OrganizerNavigation &m_navigation;
    DelayedCalls &m_calls;
    RevealHighlight m_reveal;
    std::optional<QUuid> m_renameID;
    bool m_namingCheckpoint = false;
    std::optional<QUuid> m_checkpointID;
    std::optional<quint64> m_scrollToTop;
};

} // namespace vantrel
