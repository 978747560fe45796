#pragma once

#include "updates/Updater.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vantrel {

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
