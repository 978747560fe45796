#include "editor/ImmediatePresenter.h"

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>

namespace vantrel::test {
namespace {

TEST(ImmediatePresenter, PresentsOnlyUnscaledRowsInsideTheWindowThatFitASlot)
{
    const QSize window(1600, 1200);
    // A slot holds 4 MiB: 1024 x 1024 pixels of 4 bytes.
    const struct
    {
        const char *name;
        QRect rect;
        double ratio;
        bool presentable;
    } cases[] = {
        {"a row", QRect(0, 300, 800, 24), 1.0, true},
        {"a whole slot", QRect(0, 0, 1024, 1024), 1.0, true},
        {"one row more than a slot", QRect(0, 0, 1024, 1025), 1.0, false},
        {"a scaled window", QRect(0, 300, 800, 24), 2.0, false},
        {"partly below the window", QRect(0, 1190, 800, 24), 1.0, false},
        {"left of the window", QRect(-10, 300, 100, 24), 1.0, false},
        {"empty", QRect(10, 10, 0, 24), 1.0, false},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(ImmediatePresenter::presentable(testCase.rect, window, testCase.ratio),
            testCase.presentable);
    }
}

TEST(ImmediatePresenter, ReusesASlotOnlyOnceTheServerIsPastItsPut)
{
    ImmediatePresenter::Slots ring;
    std::set<unsigned> finished;
    QList<unsigned> asked;
    auto take = [&] {
        return ring.take([&](unsigned marker) {
            asked.append(marker);
            return finished.contains(marker);
        });
    };
    // Free slots go round in order.
    for (int slot = 0; slot < ImmediatePresenter::slotCount; ++slot) {
        ASSERT_EQ(take(), slot);
        ring.markBusy(slot, 100 + unsigned(slot));
    }
    EXPECT_TRUE(asked.isEmpty()) << "free slots need no answer from the server";
    // Every slot still read: nothing is presented.
    EXPECT_EQ(take(), std::nullopt);
    EXPECT_EQ(asked.size(), ImmediatePresenter::slotCount);
    // The second put is done: its slot comes back, and is not asked about again.
    finished.insert(101);
    asked.clear();
    EXPECT_EQ(take(), 1);
    ring.markBusy(1, 103);
    asked.clear();
    EXPECT_EQ(take(), std::nullopt);
    EXPECT_FALSE(asked.contains(101u));
    // The search goes on from the slot after the last one taken.
    finished.insert({100, 102, 103});
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(take(), 0);
    EXPECT_EQ(take(), 1);
}

TEST(ImmediatePresenter, RendersRowsWithWhatLiesOverThem)
{
    const auto filled = [](QWidget *widget, QColor colour, QRect geometry) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, colour);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
        widget->setGeometry(geometry);
    };
    QWidget window;
    window.resize(300, 200);
    auto *text = new QWidget(&window);
    filled(text, Qt::white, QRect(0, 0, 300, 200));
    // A widget stacked over part of the text.
    filled(new QWidget(&window), Qt::red, QRect(100, 50, 50, 50));
    window.show();
    const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QRect rows : {QRect(0, 60, 300, 20), QRect(0, 150, 300, 20)}) {
        QImage image(rows.size(), QImage::Format_ARGB32_Premultiplied);
        ImmediatePresenter::render(text, rows, image);
        EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32) == whole.copy(rows)) << rows.y();
    }
}

TEST(ImmediatePresenter, LeavesEverythingToTheRepaintOffX11)
{
    // The tests run on the offscreen platform: nothing is presented there.
    QWidget window;
    window.resize(300, 200);
    window.show();
    ImmediatePresenter::shared().prepare();
    EXPECT_FALSE(ImmediatePresenter::shared().present(&window, QRect(0, 10, 300, 20)));
    EXPECT_FALSE(ImmediatePresenter::shared().scroll(&window, QRect(0, 0, 300, 200), -20));
}

} // namespace
} // namespace vantrel::test
