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
    if (m_scrollToTop)
        m_calls.cancel(*m_scrollToTop);
}

void OrganizerState::presentationChanged()
{
    // A newer presentation replaces the waiting one.
    if (m_scrollToTop)
        m_calls.cancel(*m_scrollToTop);
    m_scrollToTop = m_calls.schedule(std::chrono::milliseconds(0), [this] {
        m_scrollToTop.reset();
        emit scrollToTopRequested();
    });
}

void OrganizerState::setNamingCheckpoint(bool naming)
{
    if (assignIfChanged(m_namingCheckpoint, naming))
        emit namingCheckpointChanged();
}

void OrganizerState::beginKeepingCheckpoint()
{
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
    if (!registry)
        co_return;
    if (checkpointID) {
        auto renaming = renameCheckpoint(*registry, *checkpointID, name);
        co_await std::move(renaming);
    } else {
        auto keeping = registry->keepCheckpoint(
            name.isEmpty() ? std::nullopt : std::optional<QString>(name), true);
        co_await std::move(keeping);
    }
    if (state)
        state->setNamingCheckpoint(false);
}

} // namespace

OrganizerState::Operation OrganizerState::checkpointSave(QPointer<DocumentRegistry> registry)
{
    return [state = QPointer<OrganizerState>(this), registry, checkpointID = m_checkpointID,
               name = checkpointName] {
        return saveCheckpointName(state, registry, checkpointID, name);
    };
}

void OrganizerState::loadStorageFields(const HistoryPolicy &policy)
{
    historyDays = policy.days;
    historyMiB = vantrel::historyMiB(policy.softBytes);
}

} // namespace vantrel
