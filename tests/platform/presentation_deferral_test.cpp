#include "platform/PresentationDeferral.h"

#include <QStringList>

#include <gtest/gtest.h>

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
