#include "editor/ImmediatePresenter.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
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
    // Slots still read are passed over, in order.
    for (int slot = 0; slot < ImmediatePresenter::slotCount; ++slot) {
        ASSERT_EQ(take(), slot);
        ring.markBusy(slot, 100 + unsigned(slot));
    }
    // Every slot still read: nothing is presented.
    asked.clear();
    EXPECT_EQ(take(), std::nullopt);
    EXPECT_EQ(asked.size(), ImmediatePresenter::slotCount);
    // The second put is done: its slot comes back, and is not asked about again.
    finished.insert(101);
    EXPECT_EQ(take(), 1);
    ring.markBusy(1, 103);
    asked.clear();
    EXPECT_EQ(take(), std::nullopt);
    EXPECT_FALSE(asked.contains(101u));
    // Once the server is done, keystrokes keep drawing into the first slot,
    // whose memory is made already, however many slots were used before.
    finished.insert({100, 102, 103});
    for (int key = 0; key < 3; ++key) {
        EXPECT_EQ(take(), 0);
        ring.markBusy(0, 200 + unsigned(key));
        finished.insert(200 + unsigned(key));
    }
    // A second put while the first is read goes to the next slot.
    ring.markBusy(0, 300);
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

// Draws with its painter as it starts: the text and line take its pen and
// font. Its rows can be drawn without a paint event.
struct SelfDrawn : QWidget
{
    explicit SelfDrawn(QWidget *parent)
        : QWidget(parent)
    {
        QPalette colours = palette();
        colours.setColor(QPalette::Base, QColor(250, 245, 230));
        colours.setColor(QPalette::Text, QColor(20, 60, 200));
        setPalette(colours);
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
        QFont large = font();
        large.setPointSize(17);
        setFont(large);
        ImmediatePresenter::setPainting(
            this, [this](QPainter &painter, const QRect &area) { draw(painter, area); });
    }
    void draw(QPainter &painter, const QRect &area) const
    {
        painter.fillRect(area, palette().base());
        painter.drawText(QPointF(6, 40), QStringLiteral("Rows drawn alone"));
        painter.drawLine(0, 52, width(), 47);
    }
    void paintEvent(QPaintEvent *event) override
    {
        ++paintEvents;
        QPainter painter(this);
        draw(painter, event->rect());
    }
    int paintEvents = 0;
};

TEST(ImmediatePresenter, AWidgetDrawsItsRowsAloneAsItsRepaintDoes)
{
    QWidget window;
    window.resize(300, 200);
    auto *drawn = new SelfDrawn(&window);
    drawn->setGeometry(0, 0, 300, 200);
    window.show();
    const QRect rows(0, 20, 300, 40);
    const auto matches = [&] {
        const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage image(rows.size(), QImage::Format_ARGB32_Premultiplied);
        drawn->paintEvents = 0;
        ImmediatePresenter::render(drawn, rows, image);
        return image.convertToFormat(QImage::Format_RGB32) == whole.copy(rows);
    };
    EXPECT_TRUE(matches());
    EXPECT_EQ(drawn->paintEvents, 0) << "drawn through a paint event";
    // A child over the rows is drawn too, by the widget's repaint.
    auto *child = new QWidget(drawn);
    child->setAutoFillBackground(true);
    child->setGeometry(40, 30, 30, 20);
    child->show();
    EXPECT_TRUE(matches());
    EXPECT_EQ(drawn->paintEvents, 1);
    // Without its drawing, the widget's repaint draws it all the same.
    delete child;
    ImmediatePresenter::setPainting(drawn, {});
    EXPECT_TRUE(matches());
    EXPECT_EQ(drawn->paintEvents, 1);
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
