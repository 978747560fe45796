#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace vantrel {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter()
    : m_state(std::make_shared<State>())
{ }

// The queued deliveries and the contexts' ends hold the state weakly: once
// it goes with the center they find nothing to do.
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(
    const QString &name, Observer observer, const void *object, QObject *context)
{
    QMutexLocker lock(&m_state->mutex);
    const Token token = m_state->nextToken++;
    m_state->entries.push_back(Entry {
        token, name, object, context != nullptr, QPointer<QObject>(context), std::move(observer)});
    if (context) {
        QObject::connect(
            context, &QObject::destroyed, QCoreApplication::instance(),
            [state = std::weak_ptr<State>(m_state), token] {
                if (const std::shared_ptr<State> alive = state.lock())
                    alive->remove(token);
            },
            Qt::DirectConnection);
    }
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    m_state->remove(token);
}

void NotificationCenter::State::remove(Token token)
{
    QMutexLocker lock(&mutex);
    std::erase_if(entries, [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::post(const QString &name, const void *object, const QVariantMap &userInfo)
{
    Notification notification {name, object, userInfo};
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app,
            [state = std::weak_ptr<State>(m_state), notification] {
                if (const std::shared_ptr<State> alive = state.lock())
                    alive->deliver(notification);
            },
            Qt::QueuedConnection);
        return;
    }
    // An observer may end the center itself; the state lasts the delivery.
    const std::shared_ptr<State> state = m_state;
    state->deliver(notification);
}

void NotificationCenter::State::deliver(const Notification &notification)
{
    // Observers may add or remove observers while being called, so deliver to
    // a snapshot and skip any entry removed in the meantime.
    std::vector<std::pair<Token, Observer>> targets;
    {
        QMutexLocker lock(&mutex);
        for (const Entry &e : entries) {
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
            QMutexLocker lock(&mutex);
            stillObserving = std::any_of(entries.begin(), entries.end(),
                [token = token](const Entry &e) { return e.token == token; });
        }
        if (stillObserving)
            observer(notification);
    }
}

} // namespace vantrel
