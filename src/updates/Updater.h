#pragma once

#include <QObject>
#include <QString>

namespace vantrel {

// What the application needs of a software updater: a started updater that
// says whether a user-initiated check may start now, and that runs its own
// check with its own windows.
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
    // An installed update asks to restart into `program`: the application
    // quits in its own way (storing its work first) and then starts it.
    void restartRequested(const QString &program);
};

} // namespace vantrel
