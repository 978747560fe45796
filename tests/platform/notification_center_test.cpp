#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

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
