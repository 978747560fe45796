#include "platform/PresentationDeferral.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <new>

using namespace vantrel;

TEST(PresentationDeferral, QueuedWorkRunsInOrderWhenTheOutermostScopeEnds)
{
    QStringList order;
    const auto note = [&order](const char *what) {
        return [&order, what] { order << QString::fromLatin1(what); };
    };
    PresentationDeferral::run(note("at once"));
    EXPECT_EQ(order, QStringList {"at once"});
    {
        const PresentationDeferral::Scope outer;
        PresentationDeferral::run(note("first"));
        {
            const PresentationDeferral::Scope inner;
            PresentationDeferral::run([&] {
                order << "second";
                // Work queued by queued work goes after what waits already.
                PresentationDeferral::run(note("fourth"));
            });
        }
        EXPECT_EQ(order.size(), 1) << "an inner scope runs nothing";
        PresentationDeferral::run(note("third"));
        order << "sent";
    }
    EXPECT_EQ(order, (QStringList {"at once", "sent", "first", "second", "third", "fourth"}));
    EXPECT_FALSE(PresentationDeferral::deferring());
}

TEST(PresentationDeferral, WorkQueuedOncePerOwnerAndTagRunsOnceAsThingsAreThen)
{
    QObject first;
    QObject second;
    // One place for two owners in turn, so the second has the first's address.
    alignas(QObject) unsigned char place[sizeof(QObject)];
    QObject *gone = new (place) QObject;
    QStringList order;
    int value = 0;
    {
        const PresentationDeferral::Scope scope;
        for (int k = 0; k < 3; ++k) {
            ++value;
            PresentationDeferral::runOnce(
                &first, "status", [&] { order << QStringLiteral("first status %1").arg(value); });
        }
        PresentationDeferral::runOnce(&first, "state", [&] { order << "first state"; });
        PresentationDeferral::runOnce(&second, "status", [&] { order << "second status"; });
        PresentationDeferral::runOnce(gone, "status", [&] { order << "gone"; });
        // A gone owner's waiting work blocks nothing a new owner at its
        // address queues after it.
        gone->~QObject();
        QObject *successor = new (place) QObject;
        ASSERT_EQ(static_cast<void *>(successor), static_cast<void *>(gone));
        PresentationDeferral::runOnce(successor, "status", [&] { order << "after gone"; });
        successor->~QObject();
        EXPECT_TRUE(order.isEmpty());
    }
    EXPECT_EQ(order,
        (QStringList {"first status 3", "first state", "second status", "gone", "after gone"}));
    order.clear();
    PresentationDeferral::runOnce(&first, "status", [&] { order << "at once"; });
    EXPECT_EQ(order, QStringList {"at once"});
}
