#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

// What the application needs of a software updater: a started updater that
// says whether a user-initiated check may start now, and that runs its own
// check with its own windows. The updater for this platform (feed, signed
// download, installation) is its own component; until a build has one, no
// updater is made and Check for Updates… only beeps.
class Updater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Updater() override = default;

    virtual bool canCheckForUpdates() const = 0;
    // The updater's own check and its dialogs.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

// Decides once whether the application may use an updater at all: only with
// an update public key that is strict Base64 of exactly 32 bytes and an
// accepted https feed address. It then owns the updater and follows whether
// a check can start now.
class UpdateController : public QObject
{
    Q_OBJECT

public:
    // Reads the two update settings; when both pass, makes the updater with
    // `makeUpdater` (which may give none). Never fails.
    explicit UpdateController(
        const std::function<std::unique_ptr<Updater>()> &makeUpdater, QObject *parent = nullptr);
    ~UpdateController() override;

    // True while the updater says a check can start.
    bool canCheck() const { return m_canCheck; }
    Updater *controller() const { return m_controller.get(); }

    // The feed address test: a URL whose scheme is "https" exactly (as
    // written), with a host, no user, no password, no fragment.
    static bool isAcceptedUpdateURL(const QString &address);
    // Whether the settings would let an updater be made.
    static bool settingsAccepted();

signals:
    void canCheckChanged(bool canCheck);

private:
    void setCanCheck(bool canCheck);

    bool m_canCheck = false;
    std::unique_ptr<Updater> m_controller;
};

} // namespace vantrel
