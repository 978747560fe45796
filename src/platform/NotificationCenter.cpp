#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace vantrel {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(
    const QString &name, Observer observer, const void *object, QObject *context)
{
    QMutexLocker lock(&m_mutex);
    const Token token = m_nextToken++;
    m_entries.push_back(Entry {
        token, name, object, context != nullptr, QPointer<QObject>(context), std::move(observer)});
    if (context) {
        QObject::connect(
            context, &QObject::destroyed, QCoreApplication::instance(),
            [this, token] { removeObserver(token); }, Qt::DirectConnection);
    }
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_entries, [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::post(const QString &name, const void *object, const QVariantMap &userInfo)
{
    Notification notification {name, object, userInfo};
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
        return;
    }
    deliver(notification);
}

void NotificationCenter::deliver(const Notification &notification)
{
    // Observers may add or remove observers while being called, so deliver to
    // a snapshot and skip any entry removed in the meantime.
    std::vector<std::pair<Token, Observer>> targets;
    {
        QMutexLocker lock(&m_mutex);
        for (const Entry &e : m_entries) {
            if (e.name != notification.name)
                continue;
            if (e.object && e.object != notification.object)
                continue;
            if (e.hasContext && !e.context)
                continue;
            targets.emplace_back(e.token, e.observer);
        }
    }
    for (auto &[token, observer] : targets) {
        bool stillObserving;
        {
            QMutexLocker lock(&m_mutex);
            stillObserving = std::any_of(m_entries.begin(), m_entries.end(),
                [token = token](const Entry &e) { return e.token == token; });
        }
        if (stillObserving)
            observer(notification);
    }
}

} // namespace vantrel
