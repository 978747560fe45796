#include "platform/PresentationDeferral.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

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
    auto gone = std::make_unique<QObject>();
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
        PresentationDeferral::runOnce(gone.get(), "status", [&] { order << "gone"; });
        // A gone owner's waiting work blocks nothing queued after it.
        const QObject *address = gone.get();
        gone.reset();
        PresentationDeferral::runOnce(address, "status", [&] { order << "after gone"; });
        EXPECT_TRUE(order.isEmpty());
    }
    EXPECT_EQ(order,
        (QStringList {"first status 3", "first state", "second status", "gone", "after gone"}));
    order.clear();
    PresentationDeferral::runOnce(&first, "status", [&] { order << "at once"; });
    EXPECT_EQ(order, QStringList {"at once"});
}
