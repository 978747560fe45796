/*
 * Creates an updater only if the configured key and feed address both pass, then mirrors whether
 * it can check for updates, signalling only real changes. If a setting is refused or the factory
 * is empty or returns null, construction ends early with no updater connected.
 */
#include "app/UpdateController.h"

#include "installer/model/SetupTrust.h"
#include "platform/AppInfo.h"
#include "updates/model/UpdateFeed.h"

#include <QByteArray>

namespace vantrel {

namespace {

// The key as the updater reads it: anything else (a line break, a missing
// padding) makes it unreadable.
bool isUpdateKey(const QString &text)
{
    return SetupTrust::decodePublicKey(text).size() == 32;
}

} // namespace

bool UpdateController::settingsAccepted()
{
    bool keyIsString = false;
    const QString key
        = AppInfo::string(QString::fromLatin1(AppInfo::kUpdatePublicKey), &keyIsString);
    if (!keyIsString || !isUpdateKey(key))
        return false;
    bool feedIsString = false;
    const QString feed
        = AppInfo::string(QString::fromLatin1(AppInfo::kUpdateFeedURL), &feedIsString);
    if (!feedIsString)
        return false;
    return isAcceptedUpdateURL(feed);
}

UpdateController::UpdateController(
    const std::function<std::unique_ptr<Updater>()> &makeUpdater, QObject *parent)
    : QObject(parent)
{
    // Settings are tested first, so the factory never runs with a refused key or feed.
    if (!settingsAccepted() || !makeUpdater)
        return;
    m_controller = makeUpdater();
    if (!m_controller)
        return;
    // Connected before the current value is read, so a change in between is not lost; setCanCheck
    // drops a repeated value.
    connect(m_controller.get(), &Updater::canCheckForUpdatesChanged, this,
        &UpdateController::setCanCheck);
    // A signal emitted here has no listeners yet, so an owner must read the state once after
    // construction.
    setCanCheck(m_controller->canCheckForUpdates());
}

UpdateController::~UpdateController() = default;

void UpdateController::setCanCheck(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    // Stored before the signal, so a slot that reads the state back sees the new value.
    m_canCheck = canCheck;
    emit canCheckChanged(canCheck);
}

} // namespace vantrel
