#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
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
class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();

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

    void deliver(const Notification &notification);

    QMutex m_mutex;
    Token m_nextToken = 1;
    std::vector<Entry> m_entries;
};

} // namespace vantrel
