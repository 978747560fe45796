#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;

TEST(NotificationCenter, DeliversByNameAndObjectFilter)
{
    NotificationCenter center;
    int a = 0, b = 0;
    QStringList order;
    const int senderA = 0, senderB = 0;
    center.addObserver("Vantrel.test", [&](const Notification &n) {
        order << "any";
        EXPECT_EQ(n.userInfo.value("k").toInt(), 7);
    });
    center.addObserver("Vantrel.test", [&](const Notification &) { ++a; order << "a"; }, &senderA);
    center.addObserver("Vantrel.other", [&](const Notification &) { ++b; });

    center.post("Vantrel.test", &senderA, {{"k", 7}});
    center.post("Vantrel.test", &senderB, {{"k", 7}});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(order, (QStringList{"any", "a", "any"}));
}

TEST(NotificationCenter, RemovalAndContextEndObservation)
{
    NotificationCenter center;
    int calls = 0;
    const auto token = center.addObserver("Vantrel.x", [&](const Notification &) { ++calls; });
    auto *context = new QObject;
    center.addObserver("Vantrel.x", [&](const Notification &) { ++calls; }, nullptr, context);
    center.post("Vantrel.x");
    EXPECT_EQ(calls, 2);
    center.removeObserver(token);
    delete context;
    center.post("Vantrel.x");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ObserverMayRemoveAnotherDuringDelivery)
{
    NotificationCenter center;
    int second = 0;
    NotificationCenter::Token secondToken = 0;
    center.addObserver("Vantrel.x", [&](const Notification &) { center.removeObserver(secondToken); });
    secondToken = center.addObserver("Vantrel.x", [&](const Notification &) { ++second; });
    center.post("Vantrel.x");
    EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, PostsFromOtherThreadsArriveOnMainThread)
{
    NotificationCenter center;
    QThread *deliveredOn = nullptr;
    QEventLoop loop;
    center.addObserver("Vantrel.bg", [&](const Notification &) {
        deliveredOn = QThread::currentThread();
        loop.quit();
    });
    QThread *worker = QThread::create([&] { center.post("Vantrel.bg"); });
    worker->start();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    worker->wait();
    delete worker;
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

TEST(NotificationCenter, NothingLeftBehindReachesACenterThatIsGone)
{
    // A post queued from another thread, and an observer's context that may
    // outlive the center: once the center is gone neither touches it.
    const struct
    {
        const char *name;
        bool centerEndsFirst;
        int delivered;
    } cases[] = {
        {"the center lives on", false, 2},
        {"the center ends first", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int delivered = 0;
        auto center = std::make_unique<NotificationCenter>();
        auto context = std::make_unique<QObject>();
        center->addObserver("Vantrel.bg", [&](const Notification &) { ++delivered; });
        center->addObserver(
            "Vantrel.bg", [&](const Notification &) { ++delivered; }, nullptr, context.get());
        QThread *worker = QThread::create([&] { center->post("Vantrel.bg"); });
        worker->start();
        worker->wait();
        delete worker;
        if (c.centerEndsFirst)
            center.reset();
        QCoreApplication::sendPostedEvents();
        context.reset();
        EXPECT_EQ(delivered, c.delivered);
    }
}

TEST(NotificationCenter, AnObserverMayEndTheCenterItIsCalledFrom)
{
    auto center = std::make_unique<NotificationCenter>();
    int later = 0;
    center->addObserver("Vantrel.end", [&](const Notification &) { center.reset(); });
    center->addObserver("Vantrel.end", [&](const Notification &) { ++later; });
    center->post("Vantrel.end");
    EXPECT_EQ(center, nullptr);
    EXPECT_EQ(later, 1) << "observers found before the end are still called";
}
