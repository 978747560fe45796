#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

// One posted notification: a "Vantrel.…" name, the object that posted it
// (compared by identity only, never dereferenced) and its user info.
struct Notification
{
    QString name;
    const void *object = nullptr;
    QVariantMap userInfo;
};

// Named notifications between subsystems. Observers always run on the main
// thread: a post from the main thread is delivered before `post` returns, in
// the order observers were added; a post from another thread is queued to the
// main thread.
//
// A program's services own its center and hand it down with the pools; the
// posters and observers it reaches must not outlive it. Posts still queued
// from other threads and the ends of observers' contexts that come after the
// center is gone do nothing.
class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification &)>;
    using Token = quint64;

    // The process's own center, for what is made without a program (tests,
    // benchmarks); a program's services own theirs and hand it down. It
    // never stands in for a program's, which ends with its program.
    static NotificationCenter &defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Observes `name`. With an `object`, only posts from that object are
    // delivered. With a `context`, the observation ends when it is destroyed.
    Token addObserver(const QString &name, Observer observer, const void *object = nullptr,
        QObject *context = nullptr);
    void removeObserver(Token token);

    void post(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = {});

private:
    struct Entry
    {
        Token token;
        QString name;
        const void *object;
        bool hasContext;
        QPointer<QObject> context;
        Observer observer;
    };
    struct State
    {
        QMutex mutex;
        Token nextToken = 1;
        std::vector<Entry> entries;

        void remove(Token token);
        void deliver(const Notification &notification);
    };

    // Held weakly by the deliveries queued from other threads and by the
    // contexts' ends, so that neither reaches a center that is gone.
    std::shared_ptr<State> m_state;
};

} // namespace vantrel
