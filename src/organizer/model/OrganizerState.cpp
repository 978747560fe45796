/*
 * Holds the working state of the organizer's sheets and storage fields, and turns navigation
 * changes into scroll and reveal work. A begin method fills the fields and opens a sheet; the
 * matching save method returns an operation that awaits the registry and then closes the sheet.
 * Those operations hold guarded pointers, since the state or registry may be destroyed before they
 * run or while they wait.
 */
#include "organizer/model/OrganizerState.h"

#include "organizer/model/OrganizerSections.h"

#include "history/service/DocumentHistory.h"
#include "platform/ChangedValue.h"
#include "registry/DocumentRegistry.h"

namespace vantrel {

OrganizerState::OrganizerState(
    OrganizerNavigation &navigation, DelayedCalls &calls, QObject *parent)
    : QObject(parent)
    , m_navigation(navigation)
    , m_calls(calls)
    , m_reveal(calls)
{
    connect(&navigation, &OrganizerNavigation::presentationIDChanged, this,
        &OrganizerState::presentationChanged);
    connect(&navigation, &OrganizerNavigation::revealedWorkspaceIDChanged, this,
        [this] { m_reveal.setRevealedWorkspaceID(m_navigation.revealedWorkspaceID()); });
}

OrganizerState::~OrganizerState()
{
    // The waiting call captures this, so it must not outlive the object.
    if (m_scrollToTop)
        m_calls.cancel(*m_scrollToTop);
}

void OrganizerState::presentationChanged()
{
    // A newer presentation replaces the waiting one.
    if (m_scrollToTop)
        m_calls.cancel(*m_scrollToTop);
    // Even a zero delay puts the request off to a later call, and with the cancel above, several
    // presentations in a row lead to one scroll.
    m_scrollToTop = m_calls.schedule(std::chrono::milliseconds(0), [this] {
        // Cleared before the signal, because a slot may bring about a new presentation; clearing
        // afterwards would lose the id of that newly scheduled call.
        m_scrollToTop.reset();
        emit scrollToTopRequested();
    });
}

void OrganizerState::setRenameID(const std::optional<QUuid> &sessionID)
{
    if (assignIfChanged(m_renameID, sessionID))
        emit renameIDChanged();
}

void OrganizerState::beginRename(const VantrelSession &session, bool moving)
{
    // Slots run directly by renameIDChanged see the name and parent already filled but
    // movingSession still false; the real mode is set only after the signal.
    movingSession = false;
    name = session.name.value_or(QString());
    parent = moving ? session.parentID : std::nullopt;
    setRenameID(session.id);
    movingSession = moving;
}

QString OrganizerState::sessionSheetTitle() const
{
    return movingSession ? QStringLiteral("Move into Session") : QStringLiteral("Rename Session");
}

void OrganizerState::setNamingCheckpoint(bool naming)
{
    if (assignIfChanged(m_namingCheckpoint, naming))
        emit namingCheckpointChanged();
}

void OrganizerState::beginKeepingCheckpoint()
{
    // No id means that a new checkpoint is being kept. It is settled before the sheet opens, since
    // the sheet's title and save both depend on it.
    m_checkpointID.reset();
    checkpointName.clear();
    setNamingCheckpoint(true);
}

void OrganizerState::beginRenamingCheckpoint(const QUuid &checkpointID, const QString &name)
{
    m_checkpointID = checkpointID;
    checkpointName = name;
    setNamingCheckpoint(true);
}

QString OrganizerState::checkpointSheetTitle() const
{
    return m_checkpointID ? QStringLiteral("Name Checkpoint") : QStringLiteral("Keep Checkpoint");
}

namespace {

// Keeps or renames, then closes the sheet; a throw leaves it open.
QCoro::Task<void> saveCheckpointName(QPointer<OrganizerState> state,
    QPointer<DocumentRegistry> registry, std::optional<QUuid> checkpointID, QString name)
{
    // With the registry gone nothing is saved and the sheet is not closed.
    if (!registry)
        co_return;
    if (checkpointID) {
        auto renaming = renameCheckpoint(*registry, *checkpointID, name);
        co_await std::move(renaming);
    } else {
        // An empty name is passed as none when keeping, whereas a rename above passes the text as
        // it is.
        auto keeping = registry->keepCheckpoint(
            name.isEmpty() ? std::nullopt : std::optional<QString>(name), true);
        co_await std::move(keeping);
    }
    // Checked only after the wait, during which the state may have been destroyed.
    if (state)
        state->setNamingCheckpoint(false);
}

} // namespace

namespace {

// Renames or moves as the sheet's fields say when it runs, then closes the
// sheet; a throw leaves it open.
QCoro::Task<void> saveSessionSheet(
    QPointer<OrganizerState> state, QPointer<DocumentRegistry> registry, QUuid sessionID)
{
    // The parameters are taken by value so that they live in the coroutine's frame across the
    // wait. The state is needed at the start too, as the fields are read from it.
    if (!state || !registry)
        co_return;
    if (state->movingSession) {
        auto moving = registry->moveSession(sessionID, state->parent);
        co_await std::move(moving);
    } else {
        auto renaming = registry->renameSession(state->name, sessionID);
        co_await std::move(renaming);
    }
    if (state)
        state->setRenameID(std::nullopt);
}

} // namespace

OrganizerState::Operation OrganizerState::sessionSheetSave(QPointer<DocumentRegistry> registry)
{
    if (!m_renameID)
        return {};
    // Only the session id is fixed now; mode, name and parent are read when the operation runs.
    return [state = QPointer<OrganizerState>(this), registry, sessionID = *m_renameID] {
        return saveSessionSheet(state, registry, sessionID);
    };
}

OrganizerState::Operation OrganizerState::checkpointSave(QPointer<DocumentRegistry> registry)
{
    // Unlike the session sheet, the id and name are copied here, so later edits to the fields do
    // not alter this save.
    return [state = QPointer<OrganizerState>(this), registry, checkpointID = m_checkpointID,
               name = checkpointName] {
        return saveCheckpointName(state, registry, checkpointID, name);
    };
}

void OrganizerState::loadStorageFields(const HistoryPolicy &policy)
{
    historyDays = policy.days;
    // The qualified name is needed because the member historyMiB hides the function. Sent on every
    // load, the signal below also follows when the values are unchanged.
    historyMiB = vantrel::historyMiB(policy.softBytes);
    emit storageFieldsLoaded();
}

} // namespace vantrel
